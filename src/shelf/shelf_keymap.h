#pragma once
// The shelf's keys: what a key pressed on the open shelf asks of it. Only
// the reading of the key; the shelf does what it is asked.

#include <QString>

class QKeyEvent;

// What the shelf is like when the key comes.
struct ShelfKeyContext {
    bool inSearch = false; // the search field has the focus
    bool searched = false; // something is typed in the search field
    bool deleting = false; // cards are fading away
    int cards = 0;         // how many cards there are
    int current = 0;       // the last selected card, 0 when none is
    int cardsPerPage = 1;  // how many cards the shelf shows side by side
};

struct ShelfKeyAction {
    enum class Kind {
        Ignore,  // not the shelf's key: the focused widget has it
        Swallow, // the shelf's key, with nothing to do now
        ClearSearch,
        Close, // and give the focus back to the app the user came from
        FocusSearch,
        FocusCards,
        Settings,
        Pause,
        NewText,
        PasteCard,     // the card at `card`; `plain` as plain text
        PasteSelected, // `plain` as plain text
        SelectAll,
        CopySelected,
        Edit,
        Rename,
        Open,
        Undo,
        Select, // move to `card`; with `extend`, the cards passed over join the selection
        Preview,
        Delete,
        Search, // start a new search of `text`
    };
    Kind kind = Kind::Ignore;
    int card = 0;
    bool plain = false;
    bool extend = false;
    QString text;
};

// What the key asks of a shelf in this context.
ShelfKeyAction ShelfKeyFor(const QKeyEvent& event, const ShelfKeyContext& context);
