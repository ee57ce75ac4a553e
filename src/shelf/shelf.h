#pragma once
// The shelf: the panel of cards that slides up from the bottom of the screen.
// This object is what the app talks to: it opens and closes the panel, keeps
// the cards (the model) to the history and the filters, holds the selection,
// and does what the panel's keys, clicks, menus and drags ask. The panel
// (ShelfPanel), the reading of keys (ShelfKeyFor), deleting with undo
// (ShelfDeletion) and the card's menu (CardMenu) are objects of their own.

#include "history/clip.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "shelf/card_menu.h"
#include "shelf/clip_index.h"
#include "shelf/shelf_filters.h"

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>

class Capture;
class CardMenu;
class CardView;
class ClipModel;
class History;
class Paster;
class QAbstractItemModel;
class QKeyEvent;
class QMimeData;
class ShelfDeletion;
class ShelfPanel;
struct ShelfKeyAction;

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
    const QString& notice() const { return noticeText_; }

    // The search, as if typed in the search field: the cards follow at once.
    void search(const QString& text);
    QString searchText() const { return filters_.search(); }
    // A choice of the type pop-up (ShelfFilters::typeTitles()), as the user makes it.
    void setTypeFilter(const QString& type);
    QString typeFilter() const { return ShelfFilters::typeTitles().at(filters_.type()); }
    // The sources pop-up's choices past "All Sources"; empty before the shelf was first shown.
    QList<SourceChoice> sourceChoices() const { return sourceChoices_; }
    // A source of sourceChoices(), or empty for all, as the user chooses it.
    void chooseSource(const QString& name);
    const QString& source() const { return filters_.source(); }

    // Where the panel is on the screen; empty before the shelf was first shown.
    QRect panelGeometry() const;
    // As the user's drag of its top edge does, and is remembered.
    void resizePanel(int height);

    // A click on the card at a position: paste it, or with Ctrl or Shift
    // change the selection.
    void cardClick(int row, Qt::KeyboardModifiers modifiers);
    // Selects the card whose menu is about to open; false while cards are being deleted.
    bool highlightCardForMenu(int row);
    // What the menu of the card at a position offers, and one of them done.
    QList<CardChoice> menuChoices(int row) const;
    void chooseFromMenu(int row, CardChoice choice);
    // Shows the card's menu at a point of the screen, as a right click does,
    // and returns once it closed.
    void showMenu(int row, const QPoint& at);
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
    bool isAnimatingDeletion() const;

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
    void buildPanel();
    bool pointerIsOverStatusButton() const;
    void resized(int height);
    // Does what a key asks; false when the key is not the shelf's after all.
    bool act(const ShelfKeyAction& action);

    void dragCard(int row);
    // The selection: only this card, every card, or these added to it.
    void selectOnly(int row);
    void selectRows(int first, int last, bool add);
    void toggleSelected(int row);
    // The deleted cards have gone: the card to select, none when none is left.
    void cardsGone(std::optional<int> selected, bool faded);
    // The search typed has not been looked for yet: it is now.
    void searchTypedAhead();

    History& history_;
    Capture& capture_;
    Paster& paster_;
    platform::Platform& platform_;
    Settings& defaults_;

    ClipModel* model_;
    ShelfDeletion* deletion_;
    CardMenu* cardMenu_;
    // Built the first time the shelf opens; it goes before the model it shows.
    std::unique_ptr<ShelfPanel> panel_;
    CardView* view_ = nullptr;
    QString noticeText_;

    ShelfFilters filters_;
    // Typing changes the search; the cards follow from the event loop, so
    // that the letter typed is drawn first, and keys that came together
    // are one search.
    QTimer searchSoon_;
    // While the shelf is open, its cards' "seconds ago" keep up with the clock.
    QTimer clock_;
    ClipIndex index_;
    QList<SourceChoice> sourceChoices_;
    std::optional<quint64> sourcesShown_; // the version of the sources in the pop-up
    bool open_ = false;
    // A refresh came while a card was busy; it runs when the card is done.
    bool refreshWaiting_ = false;
};
