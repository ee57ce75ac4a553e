#include "shelf/shelf_keymap.h"

#include <QKeyEvent>

#include <algorithm>
#include <optional>

namespace {

using Kind = ShelfKeyAction::Kind;

// The key's character as the key itself gives it (Ctrl does not change it),
// lower-cased: what the shortcuts below are written in.
QString keyCharacter(const QKeyEvent& event) {
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return QString(QChar(key)).toLower();
    return event.text().toLower();
}

ShelfKeyAction act(Kind kind) {
    ShelfKeyAction action;
    action.kind = kind;
    return action;
}

// Arrows move the selection by a card, the page keys by as many as the
// shelf shows, Home and End (or Ctrl and an arrow) to either end.
std::optional<int> movedTo(int code, bool ctrl, const ShelfKeyContext& context) {
    const int last = context.cards - 1, current = context.current;
    switch (code) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        return ctrl ? last : current + 1;
    case Qt::Key_Left:
    case Qt::Key_Up:
        return ctrl ? 0 : current - 1;
    case Qt::Key_PageDown:
        return current + context.cardsPerPage;
    case Qt::Key_PageUp:
        return current - context.cardsPerPage;
    case Qt::Key_End:
        return last;
    case Qt::Key_Home:
        return 0;
    default:
        return std::nullopt;
    }
}

} // namespace

ShelfKeyAction ShelfKeyFor(const QKeyEvent& event, const ShelfKeyContext& context) {
    // Keys with Super held are the desktop's; holding the shelf's own
    // shortcut repeats its letter with Super still down. None of them types.
    if (event.modifiers() & Qt::MetaModifier) return act(Kind::Swallow);
    const int code = event.key();
    // While cards are fading away, only Escape acts.
    if (context.deleting && code != Qt::Key_Escape) return act(Kind::Swallow);

    const QString k = keyCharacter(event);
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    const bool alt = event.modifiers() & Qt::AltModifier;

    // Keys that act wherever the focus is. Escape clears a search before it
    // closes the shelf.
    if (code == Qt::Key_Escape)
        return act(context.searched && !context.deleting ? Kind::ClearSearch : Kind::Close);
    if (code == Qt::Key_Tab || code == Qt::Key_Backtab)
        return act(context.inSearch ? Kind::FocusCards : Kind::FocusSearch);
    if (ctrl) {
        if (k == u"f") return act(Kind::FocusSearch);
        if (k == u",") return act(Kind::Settings);
        if (k == u"t") return act(Kind::Pause);
        if (k == u"n" && !shift) return act(Kind::NewText);
        // Ctrl+1 to Ctrl+9 paste that card; in the search field they are the field's.
        if (!context.inSearch && k.size() == 1 && k.at(0) >= u'1' && k.at(0) <= u'9') {
            const int position = k.at(0).digitValue() - 1;
            if (position >= context.cards) return act(Kind::Swallow);
            ShelfKeyAction paste = act(Kind::PasteCard);
            paste.card = position;
            paste.plain = shift;
            return paste;
        }
    }

    // Return pastes the selected cards; after a search, the first of them.
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
        ShelfKeyAction paste = act(Kind::PasteSelected);
        paste.plain = shift;
        return paste;
    }

    // The search field keeps its own keys, but Down goes back to the cards.
    if (context.inSearch) return act(code == Qt::Key_Down ? Kind::FocusCards : Kind::Ignore);

    // Commands on the selected cards.
    if (ctrl) {
        if (k == u"a") return act(Kind::SelectAll);
        if (k == u"c") return act(Kind::CopySelected);
        if (k == u"e") return act(Kind::Edit);
        if (k == u"r") return act(Kind::Rename);
        if (k == u"o") return act(Kind::Open);
        if (k == u"z") return act(Kind::Undo);
    }

    // With Shift the cards passed over join the selection.
    if (const std::optional<int> next = movedTo(code, ctrl, context)) {
        if (context.cards == 0) return act(Kind::Swallow);
        ShelfKeyAction select = act(Kind::Select);
        select.card = std::clamp(*next, 0, context.cards - 1);
        select.extend = shift;
        return select;
    }
    if (code == Qt::Key_Space) return act(Kind::Preview);
    if (code == Qt::Key_Backspace || code == Qt::Key_Delete) return act(Kind::Delete);

    // Anything else typed starts a new search.
    if (ctrl || alt) return act(Kind::Ignore);
    if (k.isEmpty() || k.at(0).category() == QChar::Other_Control) return act(Kind::Ignore);
    ShelfKeyAction search = act(Kind::Search);
    search.text = event.text().isEmpty() ? k : event.text();
    return search;
}
