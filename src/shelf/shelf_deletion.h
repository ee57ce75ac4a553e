#pragma once
// Deleting clips from the shelf: the question asked first, the cards that
// fade away while the others close up over them, and the one undo step that
// brings the clips back. Which card is selected afterwards is told with a
// signal; the shelf selects it.

#include "history/clip.h"

#include <QObject>

#include <optional>

class CardView;
class History;
class QUndoStack;

class ShelfDeletion : public QObject {
    Q_OBJECT
  public:
    explicit ShelfDeletion(History& history, QObject* parent = nullptr);

    // The view whose cards fade away; without one, cards go at once.
    void setView(CardView* view);
    // Asks, then deletes the clips (a viewer's and a pinboard's never) shown
    // on the cards `shown`, with one undo step; the cards fade when `animate`.
    void remove(const ClipList& clips, const ClipList& shown, bool animate);
    bool isAnimating() const { return animating_; }
    void undo();
    // Drops the undo step: the clips it would restore belong to a history that is gone.
    void forgetUndo();

  signals:
    // The deleted cards have gone: the card to select now, none when none is
    // left. Without the animation it comes before the history changes, so
    // that the selection is there for the new rows; after it, `faded` says
    // that the rows must be made again.
    void cardsGone(std::optional<int> selected, bool faded);

  private:
    History& history_;
    CardView* view_ = nullptr;
    QUndoStack* undo_;
    bool animating_ = false;
    std::optional<int> selectedAfter_;
};
