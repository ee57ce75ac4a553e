#include "shelf/card_strip.h"

#include "shelf/paste_card.h"

#include <algorithm>

CardStrip::CardStrip(const StripGeometry& geometry, qsizetype count, Factory factory)
    : geometry_(geometry), count_(count), factory_(std::move(factory)) {}

void CardStrip::setOffset(int offset) {
    if (offset == offset_) return;
    offset_ = offset;
    for (auto it = cards_.cbegin(); it != cards_.cend(); ++it)
        it.value()->move(geometry_.cardFrame(it.key()).topLeft() - QPoint(offset_, 0));
}

void CardStrip::keepCardsBetween(int left, int right) {
    const auto [first, last] = geometry_.cardsBetween(left, right, count_);
    for (auto it = cards_.begin(); it != cards_.end();) {
        if ((it.key() >= first && it.key() < last) || it.value()->isBusy()) {
            ++it;
            continue;
        }
        // Later: the card may be the one whose event scrolled the strip.
        it.value()->hide();
        it.value()->deleteLater();
        it = cards_.erase(it);
    }
    for (qsizetype i = first; i < last; ++i)
        card(i);
}

PasteCard* CardStrip::card(qsizetype index) {
    if (index < 0 || index >= count_) return nullptr;
    if (PasteCard* existing = cards_.value(index)) return existing;
    PasteCard* made = factory_(index, this);
    made->setParent(this);
    made->setGeometry(geometry_.cardFrame(index).translated(-offset_, 0));
    made->show();
    cards_.insert(index, made);
    return made;
}

bool CardStrip::isBusy() const {
    return std::any_of(cards_.begin(), cards_.end(),
                       [](const PasteCard* card) { return card->isBusy(); });
}
