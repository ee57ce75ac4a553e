#include "shelf/shelf.h"

#include "paste/paster.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/history_panel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QUndoStack>

namespace {

// The key's character as the key itself gives it (Ctrl does not change it),
// lower-cased: what the shortcuts below are written in.
QString keyCharacter(const QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return QString(QChar(key)).toLower();
    return event->text().toLower();
}

} // namespace

bool Shelf::key(QKeyEvent* event) {
    // Only the open shelf's keys, and none while a menu or pop-up list has them.
    if (!open_ || !panel_ || QApplication::activeWindow() != panel_) return false;
    if (QApplication::activePopupWidget()) return false;
    // Keys typed ahead of the cards act on the cards of the search typed.
    if (searchSoon_.isActive()) {
        searchSoon_.stop();
        controlTextDidChange();
    }
    // Keys with Super held are the desktop's; holding the shelf's own
    // shortcut repeats its letter with Super still down. None of them types.
    if (event->modifiers() & Qt::MetaModifier) return true;
    const int code = event->key();
    // While cards are animating away, only Escape acts.
    if (animatingDeletion_ && code != Qt::Key_Escape) return true;

    const QString k = keyCharacter(event);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    const bool inSearch = search_->hasFocus();

    // Keys that act wherever the focus is. Escape clears a search before it
    // closes the shelf.
    if (code == Qt::Key_Escape) {
        if (!search_->text().isEmpty() && !animatingDeletion_) {
            search_->clear();
            // The cards of no search are there for the next key.
            searchSoon_.stop();
            controlTextDidChange();
        } else
            dismissShelfRestoringFocus(true);
        return true;
    }
    if (code == Qt::Key_Tab || code == Qt::Key_Backtab) {
        if (inSearch)
            panel_->setFocus(Qt::TabFocusReason);
        else
            search_->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (ctrl) {
        if (k == u"f") {
            search_->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        if (k == u",") {
            emit settingsRequested();
            return true;
        }
        if (k == u"t") {
            emit pauseRequested();
            return true;
        }
        if (k == u"n" && !shift) {
            emit newTextRequested();
            return true;
        }
        // Ctrl+1 to Ctrl+9 paste that card; in the search field they are the field's.
        if (!inSearch && k.size() == 1 && k.at(0) >= u'1' && k.at(0) <= u'9') {
            const int position = k.at(0).digitValue() - 1;
            if (position < visible().size())
                paster_.writeClips({visible().at(position)}, shift, true);
            return true;
        }
    }

    // Return pastes the selected cards; after a search, the first of them.
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
        paster_.writeClips(selectedClips(), shift, true);
        return true;
    }

    // The search field keeps its own keys, but Down goes back to the cards.
    if (inSearch) {
        if (code == Qt::Key_Down) {
            panel_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }

    // Commands on the selected cards.
    const std::optional<Clip> clip = selectedClip();
    if (ctrl) {
        if (k == u"a") {
            selectRows(0, int(visible().size()) - 1, false);
            return true;
        }
        if (k == u"c") {
            paster_.writeClips(selectedClips(), false, false);
            return true;
        }
        if (k == u"e") {
            if (clip) emit editRequested(*clip);
            return true;
        }
        if (k == u"r") {
            emit renameRequested(clip);
            return true;
        }
        if (k == u"o") {
            emit openRequested(clip);
            return true;
        }
        if (k == u"z") {
            undo_->undo();
            return true;
        }
    }

    // Arrows move the selection by a card, the page keys by as many as the
    // shelf shows, Home and End (or Ctrl and an arrow) to either end; with
    // Shift the cards passed over join the selection.
    const int count = int(visible().size());
    const std::set<int> selected = selection();
    const int current = selected.empty() ? 0 : *selected.rbegin();
    const int page = view_->cardsPerPage();
    std::optional<int> next;
    switch (code) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        next = ctrl ? count - 1 : current + 1;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        next = ctrl ? 0 : current - 1;
        break;
    case Qt::Key_PageDown:
        next = current + page;
        break;
    case Qt::Key_PageUp:
        next = current - page;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    default:
        break;
    }
    if (next) {
        if (count == 0) return true;
        const int to = std::clamp(*next, 0, count - 1);
        if (shift)
            selectRows(current, to, true);
        else
            selectOnly(to);
        view_->scrollTo(model_->index(to));
        return true;
    }
    if (code == Qt::Key_Space) {
        emit previewRequested(clip);
        return true;
    }
    if (code == Qt::Key_Backspace || code == Qt::Key_Delete) {
        remove(selectedClips());
        return true;
    }

    // Anything else typed starts a new search.
    if (ctrl || alt) return false;
    if (k.isEmpty() || k.at(0).category() == QChar::Other_Control) return false;
    search_->setFocus(Qt::OtherFocusReason);
    {
        const QSignalBlocker once(search_); // one filter below, not one per change
        search_->setText(event->text().isEmpty() ? k : event->text());
    }
    search_->end(false);
    filter();
    return true;
}
