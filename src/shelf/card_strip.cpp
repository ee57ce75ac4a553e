#include "shelf/card_strip.h"

#include "shelf/paste_card.h"

#include <algorithm>

CardStrip::CardStrip(const StripGeometry& geometry, qsizetype count, int viewportWidth,
                     Factory factory)
    : geometry_(geometry), count_(count), factory_(std::move(factory)) {
    setFixedSize(geometry.stripWidth(count, viewportWidth), geometry.stripHeight);
}

void CardStrip::ensureCards(int left, int right) {
    const auto [first, last] = geometry_.cardsBetween(left, right, count_);
    for (qsizetype i = first; i < last; ++i)
        card(i);
}

PasteCard* CardStrip::card(qsizetype index) {
    if (index < 0 || index >= count_) return nullptr;
    if (PasteCard* existing = cards_.value(index)) return existing;
    PasteCard* made = factory_(index, this);
    made->setParent(this);
    made->setGeometry(geometry_.cardFrame(index));
    made->show();
    cards_.insert(index, made);
    return made;
}

bool CardStrip::isBusy() const {
    return std::any_of(cards_.begin(), cards_.end(),
                       [](const PasteCard* card) { return card->isBusy(); });
}
