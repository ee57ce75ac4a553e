#include "app/tavo.h"

#include "history/pasteboard.h"
#include "history/record.h"
#include "shelf/card_strip.h"
#include "shelf/history_panel.h"
#include "shelf/paste_card.h"
#include "shelf/shelf_scroll_view.h"

#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

void Tavo::cardClick(PasteCard* card, Qt::KeyboardModifiers modifiers) {
    const int i = card->tag();
    if (animatingDeletion || i < 0 || i >= visible.size()) return;
    if (modifiers & Qt::ControlModifier) {
        if (!selection.erase(i)) selection.insert(i);
        refresh();
    } else if (modifiers & Qt::ShiftModifier) {
        if (!selection.empty()) {
            const int first = *selection.begin();
            for (int p = std::min(first, i); p <= std::max(first, i); ++p)
                selection.insert(p);
        }
        refresh();
    } else {
        writeClips({visible.at(i)}, false, true);
    }
}

bool Tavo::highlightCardForMenu(PasteCard* card) {
    const int i = card->tag();
    if (animatingDeletion || i < 0 || i >= visible.size()) return false;
    selection = {i};
    panel->setFocus(Qt::OtherFocusReason);
    // Borders change in place: a refresh would replace the card the menu belongs to.
    if (CardStrip* s = strip())
        for (PasteCard* other : s->madeCards())
            other->setSelected(other->tag() == i);
    return true;
}

QMenu* Tavo::clipMenu(int index) {
    const QVariantMap clip = visible.at(index).toMap();
    auto* menu = new QMenu;
    QPointer<Tavo> self(this);
    auto add = [&](const QString& title, std::function<void(Tavo*)> action) {
        menu->addAction(title, menu, [self, action] {
            if (self) action(self);
        });
    };
    add(QStringLiteral("Paste"), [clip](Tavo* t) { t->writeClips({clip}, false, true); });
    add(QStringLiteral("Paste as Plain Text"),
        [clip](Tavo* t) { t->writeClips({clip}, true, true); });
    add(QStringLiteral("Copy"), [clip](Tavo* t) { t->writeClips({clip}, false, false); });
    add(QStringLiteral("Preview"), [clip](Tavo* t) { t->preview(clip); });
    if (StringValue(clip, Key::Type) == ClipType::Text)
        add(QStringLiteral("Edit"), [clip](Tavo* t) { t->edit(clip); });
    add(QStringLiteral("Delete"), [clip](Tavo* t) { t->remove({clip}); });
    return menu;
}

QVariantList Tavo::selectedClips() const {
    QVariantList clips;
    for (int p : selection)
        if (p >= 0 && p < visible.size()) clips.append(visible.at(p));
    return clips;
}

std::optional<QVariantMap> Tavo::selectedClip() const {
    const QVariantList clips = selectedClips();
    if (clips.isEmpty()) return std::nullopt;
    return clips.first().toMap();
}

QWidget* Tavo::anchorFor(const std::optional<QVariantMap>& clip) {
    if (clip && strip()) {
        const auto id = StringValue(*clip, Key::Id);
        for (qsizetype i = 0; i < visible.size(); ++i)
            if (StringValue(visible.at(i).toMap(), Key::Id) == id) return strip()->card(i);
    }
    return search;
}

QMimeData* Tavo::dragData(const QVariantList& formats) const {
    // A card's formats are one clip's items.
    const QList<platform::PasteboardItem> items =
        PasteboardItemsForClips({QVariantMap{{Key::Items, formats}}});
    if (items.isEmpty()) return nullptr;
    return platform.clipboard().mimeDataForItems(items);
}
