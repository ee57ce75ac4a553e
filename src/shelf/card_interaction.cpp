#include "shelf/shelf.h"

#include "forms/symbols.h"
#include "history/pasteboard.h"
#include "paste/paster.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/history_panel.h"

#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

void Shelf::cardClick(int row, Qt::KeyboardModifiers modifiers) {
    if (animatingDeletion_ || row < 0 || row >= visible().size()) return;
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
    if (animatingDeletion_ || row < 0 || row >= visible().size()) return false;
    selectOnly(row);
    panel_->setFocus(Qt::OtherFocusReason);
    return true;
}

void Shelf::showMenu(int row, const QPoint& at) {
    if (!highlightCardForMenu(row)) return;
    clipMenu(row)->exec(at);
}

std::unique_ptr<QMenu> Shelf::clipMenu(int row) {
    const Clip clip = visible().at(row);
    auto menu = std::make_unique<QMenu>();
    QPointer<Shelf> self(this);
    auto add = [&](const QString& title, std::function<void(Shelf*)> action) {
        menu->addAction(title, menu.get(), [self, action] {
            if (self) action(self);
        });
    };
    add(QStringLiteral("Paste"), [clip](Shelf* s) { s->paster_.writeClips({clip}, false, true); });
    add(QStringLiteral("Paste as Plain Text"),
        [clip](Shelf* s) { s->paster_.writeClips({clip}, true, true); });
    add(QStringLiteral("Copy"), [clip](Shelf* s) { s->paster_.writeClips({clip}, false, false); });
    add(QStringLiteral("Preview"), [clip](Shelf* s) { emit s->previewRequested(clip); });
    if (clip->type() == ClipType::Text)
        add(QStringLiteral("Edit"), [clip](Shelf* s) { emit s->editRequested(clip); });
    add(QStringLiteral("Delete"), [clip](Shelf* s) { s->remove({clip}); });
    return menu;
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
    if (!search_) return {};
    if (clip) {
        const auto& id = (*clip)->id;
        for (qsizetype i = 0; i < visible().size(); ++i)
            if (visible().at(i)->id == id) return cardRect(int(i));
    }
    return QRect(search_->mapToGlobal(QPoint(0, 0)), search_->size());
}

QMimeData* Shelf::dragData(const QList<ClipItem>& clipItems) const {
    const QList<platform::PasteboardItem> items = PasteboardItemsFor(clipItems);
    if (items.isEmpty()) return nullptr;
    return platform_.clipboard().mimeDataForItems(items);
}
