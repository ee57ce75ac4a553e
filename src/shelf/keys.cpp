#include "app/tavo.h"

#include "shelf/card_strip.h"
#include "shelf/history_panel.h"
#include "shelf/paste_card.h"
#include "shelf/shelf_scroll_view.h"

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

bool Tavo::key(QKeyEvent* event) {
    // 1-3: only the open shelf's keys; the editor takes all of its own.
    if (!shelfOpen || !panel || QApplication::activeWindow() != panel) return false;
    if (QApplication::activePopupWidget())
        return false; // an open menu or pop-up list takes its keys
    if (editor && editor->isVisible()) return false;
    const int code = event->key();
    if (animatingDeletion && code != Qt::Key_Escape) return true;

    // 4.
    const QString k = keyCharacter(event);
    const bool command = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool option = event->modifiers() & Qt::AltModifier;
    const bool inSearch = search->hasFocus();

    // 5-6.
    if (code == Qt::Key_Escape) {
        toggle();
        return true;
    }
    if (code == Qt::Key_Tab || code == Qt::Key_Backtab) {
        if (inSearch)
            panel->setFocus(Qt::TabFocusReason);
        else
            search->setFocus(Qt::TabFocusReason);
        return true;
    }

    // 7.
    if (command) {
        if (k == u"f") {
            search->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        if (k == u",") {
            settings();
            return true;
        }
        if (k == u"t") {
            pause();
            return true;
        }
        if (k == u"n" && !shift) {
            newText();
            return true;
        }
        if (!inSearch && k.size() == 1 && k.at(0) >= u'1' && k.at(0) <= u'9') {
            const int position = k.at(0).digitValue() - 1;
            if (position < visible.size()) writeClips({visible.at(position)}, shift, true);
            return true;
        }
    }

    // 8.
    if (inSearch) {
        if (code == Qt::Key_Down) {
            panel->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }

    // 9.
    const std::optional<QVariantMap> clip = selectedClip();
    if (command) {
        if (k == u"a") {
            for (int p = 0; p < visible.size(); ++p)
                selection.insert(p);
            refresh();
            return true;
        }
        if (k == u"c") {
            writeClips(selectedClips(), false, false);
            return true;
        }
        if (k == u"e") {
            if (clip) edit(clip);
            return true;
        }
        if (k == u"r") {
            rename(clip);
            return true;
        }
        if (k == u"o") {
            open(clip);
            return true;
        }
        if (k == u"z") {
            undo->undo();
            return true;
        }
    }

    // 10.
    const bool forward = code == Qt::Key_Right || code == Qt::Key_Down;
    if (forward || code == Qt::Key_Left || code == Qt::Key_Up) {
        const int count = int(visible.size());
        if (count == 0) return true;
        const int current = selection.empty() ? 0 : *selection.rbegin();
        int next = command ? (forward ? count - 1 : 0) : current + (forward ? 1 : -1);
        next = std::clamp(next, 0, count - 1);
        if (!shift) selection.clear();
        selection.insert(next);
        refresh();
        if (QWidget* card = anchorFor(visible.at(next).toMap()); card && card != search)
            scroll->ensureWidgetVisible(card, 0, 0);
        return true;
    }

    // 11-13.
    if (code == Qt::Key_Return || code == Qt::Key_Enter) {
        writeClips(selectedClips(), shift, true);
        return true;
    }
    if (code == Qt::Key_Space) {
        preview(clip);
        return true;
    }
    if (code == Qt::Key_Backspace || code == Qt::Key_Delete) {
        remove(selectedClips());
        return true;
    }

    // 14-16: anything else typed starts a new search.
    if (command || option) return false;
    if (k.isEmpty() || k.at(0).category() == QChar::Other_Control) return false;
    search->setFocus(Qt::OtherFocusReason);
    {
        const QSignalBlocker once(search); // one filter below, not one per change
        search->setText(event->text().isEmpty() ? k : event->text());
    }
    search->end(false);
    filter();
    return true;
}
