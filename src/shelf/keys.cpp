#include "shelf/shelf.h"

#include "paste/paster.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/shelf_deletion.h"
#include "shelf/shelf_keymap.h"
#include "shelf/shelf_panel.h"

#include <QApplication>
#include <QKeyEvent>

bool Shelf::key(QKeyEvent* event) {
    // Only the open shelf's keys, and none while a menu or pop-up list has them.
    if (!open_ || !panel_ || !panel_->isActive()) return false;
    if (QApplication::activePopupWidget()) return false;
    // Keys typed ahead of the cards act on the cards of the search typed.
    searchTypedAhead();

    const std::set<int> selected = selection();
    ShelfKeyContext context;
    context.inSearch = panel_->searchHasFocus();
    context.searched = !panel_->searchText().isEmpty();
    context.deleting = isAnimatingDeletion();
    context.cards = int(visible().size());
    context.current = selected.empty() ? 0 : *selected.rbegin();
    context.cardsPerPage = view_->cardsPerPage();
    return act(ShelfKeyFor(*event, context));
}

bool Shelf::act(const ShelfKeyAction& action) {
    using Kind = ShelfKeyAction::Kind;
    switch (action.kind) {
    case Kind::Ignore:
        return false;
    case Kind::Swallow:
        break;
    case Kind::ClearSearch:
        // The cards of no search are there for the next key.
        search(QString());
        break;
    case Kind::Close:
        dismissShelfRestoringFocus(true);
        break;
    case Kind::FocusSearch:
        panel_->focusSearch();
        break;
    case Kind::FocusCards:
        panel_->focusCards();
        break;
    case Kind::Settings:
        emit settingsRequested();
        break;
    case Kind::Pause:
        emit pauseRequested();
        break;
    case Kind::NewText:
        emit newTextRequested();
        break;
    case Kind::PasteCard:
        paster_.writeClips({visible().at(action.card)}, action.plain, true);
        break;
    case Kind::PasteSelected:
        paster_.writeClips(selectedClips(), action.plain, true);
        break;
    case Kind::SelectAll:
        selectRows(0, int(visible().size()) - 1, false);
        break;
    case Kind::CopySelected:
        paster_.writeClips(selectedClips(), false, false);
        break;
    case Kind::Edit:
        if (const std::optional<Clip> clip = selectedClip()) emit editRequested(*clip);
        break;
    case Kind::Rename:
        emit renameRequested(selectedClip());
        break;
    case Kind::Open:
        emit openRequested(selectedClip());
        break;
    case Kind::Undo:
        deletion_->undo();
        break;
    case Kind::Select: {
        const std::set<int> selected = selection();
        if (action.extend)
            selectRows(selected.empty() ? 0 : *selected.rbegin(), action.card, true);
        else
            selectOnly(action.card);
        view_->scrollTo(model_->index(action.card));
        break;
    }
    case Kind::Preview:
        emit previewRequested(selectedClip());
        break;
    case Kind::Delete:
        remove(selectedClips());
        break;
    case Kind::Search:
        panel_->focusSearch();
        search(action.text);
        break;
    }
    return true;
}
