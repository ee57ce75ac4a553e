#include "shelf/shelf.h"

#include "forms/symbols.h"
#include "history/pasteboard.h"
#include "paste/paster.h"
#include "shelf/card_menu.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/shelf_deletion.h"
#include "shelf/shelf_panel.h"

#include <QDrag>

void Shelf::cardClick(int row, Qt::KeyboardModifiers modifiers) {
    if (isAnimatingDeletion() || row < 0 || row >= visible().size()) return;
    if (modifiers & Qt::ControlModifier) {
        toggleSelected(row);
    } else if (modifiers & Qt::ShiftModifier) {
        const std::set<int> selected = selection();
        if (!selected.empty()) selectRows(*selected.begin(), row, true);
    } else {
        paster_.writeClips({visible().at(row)}, false, true);
    }
}

bool Shelf::highlightCardForMenu(int row) {
    if (isAnimatingDeletion() || row < 0 || row >= visible().size()) return false;
    selectOnly(row);
    panel_->focusCards();
    return true;
}

void Shelf::showMenu(int row, const QPoint& at) {
    if (!highlightCardForMenu(row)) return;
    cardMenu_->show(visible().at(row), at);
}

QList<CardChoice> Shelf::menuChoices(int row) const {
    if (row < 0 || row >= visible().size()) return {};
    return CardMenu::choicesFor(visible().at(row));
}

void Shelf::chooseFromMenu(int row, CardChoice choice) {
    if (row < 0 || row >= visible().size()) return;
    cardMenu_->choose(visible().at(row), choice);
}

void Shelf::remove(const ClipList& clips) {
    deletion_->remove(clips, visible(), open_ && !platform_.workspace().reduceMotion());
}

void Shelf::cardsGone(std::optional<int> selected, bool faded) {
    if (faded) refresh();
    if (selected)
        selectOnly(*selected);
    else if (view_)
        view_->selectionModel()->clearSelection();
}

void Shelf::forgetUndo() {
    deletion_->forgetUndo();
}

void Shelf::dragCard(int row) {
    if (row < 0 || row >= visible().size()) return;
    QMimeData* data = dragData(visible().at(row)->items.value_or(QList<ClipItem>()));
    if (!data) return;
    auto* drag = new QDrag(view_);
    drag->setMimeData(data);
    drag->setPixmap(
        SymbolIcon(Symbol::ClipboardFill, view_->palette().color(QPalette::Text)).pixmap(40, 40));
    drag->setHotSpot(QPoint(20, 20));
    drag->exec(Qt::CopyAction);
    drag->deleteLater();
}

ClipList Shelf::selectedClips() const {
    ClipList clips;
    for (int p : selection())
        if (p >= 0 && p < visible().size()) clips.append(visible().at(p));
    return clips;
}

std::optional<Clip> Shelf::selectedClip() const {
    const ClipList clips = selectedClips();
    if (clips.isEmpty()) return std::nullopt;
    return clips.first();
}

QRect Shelf::anchorFor(const std::optional<Clip>& clip) const {
    if (!panel_) return {};
    if (clip) {
        const auto& id = (*clip)->id;
        for (qsizetype i = 0; i < visible().size(); ++i)
            if (visible().at(i)->id == id) return cardRect(int(i));
    }
    return panel_->searchRect();
}

QMimeData* Shelf::dragData(const QList<ClipItem>& clipItems) const {
    const QList<platform::PasteboardItem> items = PasteboardItemsFor(clipItems);
    if (items.isEmpty()) return nullptr;
    return platform_.clipboard().mimeDataForItems(items);
}
