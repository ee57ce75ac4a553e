#pragma once
// The row of cards inside the shelf's scroll view. It stands for all the cards
// together, however many, but its widget spans only the view: a card is made
// when it comes near the visible part and let go once it is far from it, so a
// long history costs no more than a short one.

#include "shelf/card_layout.h"

#include <QMap>
#include <QWidget>

#include <functional>

class PasteCard;

class CardStrip : public QWidget {
    Q_OBJECT
  public:
    using Factory = std::function<PasteCard*(qsizetype index, CardStrip* strip)>;

    CardStrip(const StripGeometry& geometry, qsizetype count, Factory factory);

    const StripGeometry& geometry() const { return geometry_; }
    qsizetype count() const { return count_; }
    // Where the view's left edge is in the strip; the cards move with it.
    void setOffset(int offset);
    // Makes the cards that meet the span [left, right) of the strip and lets go
    // of the others, except one whose menu, drag or press is running.
    void keepCardsBetween(int left, int right);
    // The card at a position, made now if it was not yet.
    PasteCard* card(qsizetype index);
    // The cards made so far, by position.
    const QMap<qsizetype, PasteCard*>& madeCards() const { return cards_; }
    // Whether one of its cards has a menu open, is dragged or held.
    bool isBusy() const;

  private:
    StripGeometry geometry_;
    qsizetype count_;
    Factory factory_;
    int offset_ = 0;
    QMap<qsizetype, PasteCard*> cards_;
};
