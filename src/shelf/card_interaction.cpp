#include "shelf/shelf.h"

#include "history/pasteboard.h"
#include "history/record.h"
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
    const QVariantMap clip = visible_.at(index).toMap();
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
    if (StringValue(clip, Key::Type) == ClipType::Text)
        add(QStringLiteral("Edit"), [clip](Shelf* s) { emit s->editRequested(clip); });
    add(QStringLiteral("Delete"), [clip](Shelf* s) { s->remove({clip}); });
    return menu;
}

QVariantList Shelf::selectedClips() const {
    QVariantList clips;
    for (int p : selection_)
        if (p >= 0 && p < visible_.size()) clips.append(visible_.at(p));
    return clips;
}

std::optional<QVariantMap> Shelf::selectedClip() const {
    const QVariantList clips = selectedClips();
    if (clips.isEmpty()) return std::nullopt;
    return clips.first().toMap();
}

QWidget* Shelf::anchorFor(const std::optional<QVariantMap>& clip) {
    if (clip && strip()) {
        const auto id = StringValue(*clip, Key::Id);
        for (qsizetype i = 0; i < visible_.size(); ++i)
            if (StringValue(visible_.at(i).toMap(), Key::Id) == id) return strip()->card(i);
    }
    return search_;
}

QMimeData* Shelf::dragData(const QVariantList& formats) const {
    // A card's formats are one clip's items.
    const QList<platform::PasteboardItem> items =
        PasteboardItemsForClips({QVariantMap{{Key::Items, formats}}});
    if (items.isEmpty()) return nullptr;
    return platform_.clipboard().mimeDataForItems(items);
}
