#pragma once
// The shelf: the panel of cards that slides up from the bottom of the screen,
// with its toolbar, filters and search, the selection, the keys and mouse,
// thumbnails, and deleting clips with undo.

#include "history/clip.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "shelf/clip_index.h"
#include "shelf/thumbnails.h"

#include <QCache>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <optional>
#include <set>

class Capture;
class CardStrip;
class History;
class HistoryPanel;
class Paster;
class PasteCard;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QUndoStack;
class NoticeLabel;
class QWidget;
class ShelfScrollView;
struct FilterState;
struct StripGeometry;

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

    // Rebuilds the cards from the history, the filters and the selection.
    void refresh();
    // A filter changed: back to the first card.
    void filter();
    // The sources pop-up lists the apps and computers the history came from.
    void updateSources();
    // The status text at the right of the toolbar.
    void setNotice(const QString& text);

    // A click on a card: paste it, or with Ctrl or Shift change the selection.
    void cardClick(PasteCard* card, Qt::KeyboardModifiers modifiers);
    // Selects the card whose menu is about to open; false while cards are being deleted.
    bool highlightCardForMenu(PasteCard* card);
    ClipList selectedClips() const;
    std::optional<Clip> selectedClip() const;
    // The view to attach a popover for this clip to: its card, else the search field.
    QWidget* anchorFor(const std::optional<Clip>& clip);
    // What a drag of a card carries; nullptr when nothing can be dragged.
    QMimeData* dragData(const QList<ClipItem>& items) const;
    // Asks, then deletes the clips (a viewer's and a pinboard's never), with one undo step.
    void remove(const ClipList& clips);
    // Drops the undo step: the clips it would restore belong to a history that is gone.
    void forgetUndo();

    // The clips on the cards, in card order, and the selected positions.
    const ClipList& visible() const { return visible_; }
    const std::set<int>& selection() const { return selection_; }
    bool isAnimatingDeletion() const { return animatingDeletion_; }

    // The views, built the first time the shelf opens; nullptr before.
    HistoryPanel* panel() const { return panel_; }
    QLineEdit* searchField() const { return search_; }
    QComboBox* typesMenu() const { return types_; }
    QComboBox* sourcesMenu() const { return sources_; }
    ShelfScrollView* scrollView() const { return scroll_; }
    NoticeLabel* noticeLabel() const { return notice_; }
    CardStrip* strip() const;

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

    PasteCard* makeCard(qsizetype index, const StripGeometry& geometry);
    void showCardsInView();
    QMenu* clipMenu(int index);

    QComboBox* filterMenu(const QStringList& titles);
    FilterState filterState() const;
    std::optional<QIcon> applicationIconForBundle(const QString& bundleId);
    void controlTextDidChange();

    ClipPictures::Picture cardPicture(const Clip& clip, const StripGeometry& geometry);
    // Gives the cards of the clip the picture read for them.
    void cardPictureDecoded(const QString& clipId);
    void thumbnailViewportChanged();

    History& history_;
    Capture& capture_;
    Paster& paster_;
    platform::Platform& platform_;
    Settings& defaults_;

    HistoryPanel* panel_ = nullptr;
    QWidget* background_ = nullptr;
    ShelfScrollView* scroll_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* types_ = nullptr;
    QComboBox* sources_ = nullptr;
    QComboBox* dates_ = nullptr;
    NoticeLabel* notice_ = nullptr;
    QString noticeText_;

    QTimer searchSoon_;
    ClipIndex index_;
    std::optional<quint64> sourcesShown_; // the version of the sources in the pop-up
    ClipList visible_;
    std::set<int> selection_;
    bool open_ = false;
    bool animatingDeletion_ = false;
    // A refresh came while a card was busy; it runs when the card is done.
    bool refreshWaiting_ = false;
    // Only the latest slide may hide the panel.
    quint64 shelfTransition_ = 0;
    QUndoStack* undo_ = nullptr;

    QCache<QString, QImage> thumbnails_{80}; // a null image: the file has none
    QSet<QString> thumbnailRequests_;
    QCache<QString, QIcon> applicationIcons_{64};
    // File thumbnails are made off the main thread.
    QThreadPool thumbnailing_;
    // Card pictures, read once for all the refreshes that show them.
    ClipPictures pictures_{64 * 1024};
};
