#pragma once
// The shelf: the panel of cards that slides up from the bottom of the screen,
// with its toolbar, filters and search, the selection, the keys and mouse,
// thumbnails, and deleting clips with undo.

#include "history/clip.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "shelf/clip_index.h"

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>

class Capture;
class CardView;
class ClipModel;
class History;
class HistoryPanel;
class Paster;
class QAbstractItemModel;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QUndoStack;
class NoticeLabel;
class QWidget;
struct FilterState;

class Shelf : public QObject {
    Q_OBJECT
  public:
    Shelf(History& history, Capture& capture, Paster& paster, platform::Platform& platform,
          Settings& defaults, QObject* parent = nullptr);
    ~Shelf() override;

    bool isOpen() const { return open_; }
    // Slides the shelf up on the screen under the pointer, with every filter cleared.
    void showShelf();
    // Slides it away; restore gives the focus back to the app the user came from.
    void dismissShelfRestoringFocus(bool restore);
    // A press somewhere on the display: the shelf goes unless it was on Tavo's own windows.
    void dismissForOutsideClick();
    void applicationDidResignActive();
    // Handles a key pressed in one of Tavo's windows; false when it is not the shelf's.
    bool key(QKeyEvent* event);

    // Shows the clips of the history that pass the filters; the selection
    // keeps its positions.
    void refresh();
    // A filter changed: back to the first card.
    void filter();
    // The sources pop-up lists the apps and computers the history came from.
    void updateSources();
    // The status text at the right of the toolbar.
    void setNotice(const QString& text);

    // A click on the card at a position: paste it, or with Ctrl or Shift
    // change the selection.
    void cardClick(int row, Qt::KeyboardModifiers modifiers);
    // Selects the card whose menu is about to open; false while cards are being deleted.
    bool highlightCardForMenu(int row);
    // The menu of the card at a position, for the caller to show and let go of.
    std::unique_ptr<QMenu> clipMenu(int row);
    ClipList selectedClips() const;
    std::optional<Clip> selectedClip() const;
    // Where on the screen to attach a popover for this clip: its card, else
    // the search field; empty before the shelf was first shown.
    QRect anchorFor(const std::optional<Clip>& clip) const;
    // Where the card at a position is on the screen, as it is scrolled now;
    // empty when there is no such card.
    QRect cardRect(int row) const;
    // Where the cards can be seen on the screen.
    QRect cardsRect() const;
    // What a drag of a card carries; nullptr when nothing can be dragged.
    QMimeData* dragData(const QList<ClipItem>& items) const;
    // Asks, then deletes the clips (a viewer's and a pinboard's never), with one undo step.
    void remove(const ClipList& clips);
    // Drops the undo step: the clips it would restore belong to a history that is gone.
    void forgetUndo();

    // The clips on the cards, in card order, and the selected positions.
    const ClipList& visible() const;
    std::set<int> selection() const;
    // The cards, a row each: the clips shown and what their cards say.
    QAbstractItemModel& cards() const;
    bool isAnimatingDeletion() const { return animatingDeletion_; }

    // The views, built the first time the shelf opens; nullptr before.
    HistoryPanel* panel() const { return panel_; }
    QLineEdit* searchField() const { return search_; }
    QComboBox* typesMenu() const { return types_; }
    QComboBox* sourcesMenu() const { return sources_; }
    NoticeLabel* noticeLabel() const { return notice_; }

  signals:
    void opened();
    // The shelf went away; what was shown over it goes too.
    void closed();
    void settingsRequested();
    void pauseRequested();
    void newTextRequested();
    void accountRequested();
    // The toolbar's "more" button, with where its menu goes.
    void actionsRequested(const QPoint& at);
    void editRequested(const Clip& clip);
    void previewRequested(const std::optional<Clip>& clip);
    void openRequested(const std::optional<Clip>& clip);
    void renameRequested(const std::optional<Clip>& clip);

  private:
    // Whether clicks on the panel reach the windows beneath it instead.
    void letClicksThrough(bool through);
    void buildPanel();
    void animateShelfTo(const QRect& frame, bool visible);
    bool pointerIsOverStatusButton() const;
    void resized();

    void showMenu(int row, const QPoint& at);
    void dragCard(int row);
    // The selection: only this card, every card, or these added to it.
    void selectOnly(int row);
    void selectRows(int first, int last, bool add);
    void toggleSelected(int row);
    // The deleted cards have gone: the shelf shows the history as it is now.
    void deletionAnimated();

    QComboBox* filterMenu(const QStringList& titles);
    FilterState filterState() const;
    void controlTextDidChange();

    History& history_;
    Capture& capture_;
    Paster& paster_;
    platform::Platform& platform_;
    Settings& defaults_;

    ClipModel* model_;
    HistoryPanel* panel_ = nullptr;
    QWidget* background_ = nullptr;
    CardView* view_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* types_ = nullptr;
    QComboBox* sources_ = nullptr;
    QComboBox* dates_ = nullptr;
    NoticeLabel* notice_ = nullptr;
    QString noticeText_;

    QTimer searchSoon_;
    ClipIndex index_;
    std::optional<quint64> sourcesShown_; // the version of the sources in the pop-up
    bool open_ = false;
    bool animatingDeletion_ = false;
    // The card selected once the deleted ones have gone; none when none is left.
    std::optional<int> selectedAfterDeletion_;
    // A refresh came while a card was busy; it runs when the card is done.
    bool refreshWaiting_ = false;
    // Only the latest slide may hide the panel.
    quint64 shelfTransition_ = 0;
    QUndoStack* undo_ = nullptr;
};
