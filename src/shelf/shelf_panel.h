#pragma once
// The shelf's window as the user sees it: the dark panel along the bottom of
// the screen, its toolbar (the search field, the type, source and date
// pop-ups, the notice, the account and "more" buttons) and the row of cards
// under it. It draws and forwards: what the user does in it is told with a
// signal, and it shows what the shelf tells it to.

#include "shelf/shelf_filters.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

class CardView;
class FilterMenu;
class HistoryPanel;
class NoticeLabel;
class QAbstractItemModel;
class QLineEdit;
class QWidget;

namespace platform {
class Workspace;
}

class ShelfPanel : public QObject {
    Q_OBJECT
  public:
    ShelfPanel(QAbstractItemModel& cards, platform::Workspace& workspace,
               QObject* parent = nullptr);
    ~ShelfPanel() override;

    CardView& cardView() const { return *view_; }

    // Puts the window, see-through, just below where it is to stand, and
    // lays it out, so that the cards can be made for its size.
    void showBelow(const QRect& onScreen);
    // Brings it in front of every other window, with the keys, and slides it up.
    void slideIn(const QRect& onScreen);
    // Slides it down and away; clicks meanwhile go to the windows beneath it.
    void slideOut();
    // Whether the window has the keys.
    bool isActive() const;
    bool contains(const QPoint& globalPosition) const;
    QRect geometry() const;
    int height() const;
    // As the user's drag of the top edge does: the bottom edge stays.
    void setHeight(int height);
    // Lays the window out now: the cards' view has the size it will be drawn at.
    void layOut();

    QString searchText() const;
    // Writes the field's text; searchEdited() does not follow.
    void setSearchText(const QString& text);
    bool searchHasFocus() const;
    // The keys go to the search field, or to the cards.
    void focusSearch();
    void focusCards();
    // Where the search field is on the screen.
    QRect searchRect() const;

    // The pop-ups as the filters say.
    void showFilters(const ShelfFilters& filters);
    // The sources pop-up lists these, with `chosen` chosen; "All Sources" first.
    void setSources(const QList<SourceChoice>& choices, const QString& chosen);
    void setNotice(const QString& text);

  signals:
    void searchEdited(const QString& text);
    void typeChosen(int index);
    // Empty: all sources.
    void sourceChosen(const QString& name);
    void datesChosen(int index);
    void accountClicked();
    // The "more" button, with where its menu goes.
    void moreClicked(const QPoint& at);
    // The user finished resizing the window.
    void resized(int height);

  private:
    // Whether clicks on the window reach the windows beneath it instead.
    void letClicksThrough(bool through);
    void animateTo(const QRect& frame, bool visible);

    platform::Workspace& workspace_;
    HistoryPanel* window_;
    QWidget* background_;
    CardView* view_;
    QLineEdit* search_;
    FilterMenu* types_;
    FilterMenu* sources_;
    FilterMenu* dates_;
    NoticeLabel* notice_;
    // The shelf wrote the search field's text: not the user's edit.
    bool writingSearch_ = false;
    // Only the latest slide may hide the window.
    quint64 transition_ = 0;
};
