#include "shelf/shelf.h"

#include "history/pasteboard.h"
#include "paste/paster.h"
#include "shelf/card_strip.h"
#include "shelf/history_panel.h"
#include "shelf/paste_card.h"
#include "shelf/shelf_scroll_view.h"

#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

void Shelf::cardClick(PasteCard* card, Qt::KeyboardModifiers modifiers) {
    const int i = card->tag();
    if (animatingDeletion_ || i < 0 || i >= visible_.size()) return;
    if (modifiers & Qt::ControlModifier) {
        if (!selection_.erase(i)) selection_.insert(i);
        refresh();
    } else if (modifiers & Qt::ShiftModifier) {
        if (!selection_.empty()) {
            const int first = *selection_.begin();
            for (int p = std::min(first, i); p <= std::max(first, i); ++p)
                selection_.insert(p);
        }
        refresh();
    } else {
        paster_.writeClips({visible_.at(i)}, false, true);
    }
}

bool Shelf::highlightCardForMenu(PasteCard* card) {
    const int i = card->tag();
    if (animatingDeletion_ || i < 0 || i >= visible_.size()) return false;
    selection_ = {i};
    panel_->setFocus(Qt::OtherFocusReason);
    // Borders change in place: a refresh would replace the card the menu belongs to.
    if (CardStrip* s = strip())
        for (PasteCard* other : s->madeCards())
            other->setSelected(other->tag() == i);
    return true;
}

QMenu* Shelf::clipMenu(int index) {
    const Clip clip = visible_.at(index);
    auto* menu = new QMenu;
    QPointer<Shelf> self(this);
    auto add = [&](const QString& title, std::function<void(Shelf*)> action) {
        menu->addAction(title, menu, [self, action] {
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

ClipList Shelf::selectedClips() const {
    ClipList clips;
    for (int p : selection_)
        if (p >= 0 && p < visible_.size()) clips.append(visible_.at(p));
    return clips;
}

std::optional<Clip> Shelf::selectedClip() const {
    const ClipList clips = selectedClips();
    if (clips.isEmpty()) return std::nullopt;
    return clips.first();
}

QWidget* Shelf::anchorFor(const std::optional<Clip>& clip) {
    if (clip && strip()) {
        const auto& id = (*clip)->id;
        for (qsizetype i = 0; i < visible_.size(); ++i)
            if (visible_.at(i)->id == id) return strip()->card(i);
    }
    return search_;
}

QMimeData* Shelf::dragData(const QList<ClipItem>& clipItems) const {
    const QList<platform::PasteboardItem> items = PasteboardItemsFor(clipItems);
    if (items.isEmpty()) return nullptr;
    return platform_.clipboard().mimeDataForItems(items);
}
