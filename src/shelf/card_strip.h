#pragma once
// The row of cards inside the shelf's scroll view. It is as wide as all the
// cards together, but makes a card only when it comes near the visible part,
// so a long history costs no more than a short one.

#include "shelf/card_layout.h"

#include <QMap>
#include <QWidget>

#include <functional>

class PasteCard;

class CardStrip : public QWidget {
    Q_OBJECT
  public:
    using Factory = std::function<PasteCard*(qsizetype index, CardStrip* strip)>;

    CardStrip(const StripGeometry& geometry, qsizetype count, int viewportWidth, Factory factory);

    const StripGeometry& geometry() const { return geometry_; }
    qsizetype count() const { return count_; }
    // Makes the cards that meet the span [left, right) of the strip.
    void ensureCards(int left, int right);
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
    QMap<qsizetype, PasteCard*> cards_;
};
