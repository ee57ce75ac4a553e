#include "shelf/shelf.h"

#include "forms/tavo_form.h"
#include "history/history.h"
#include "shelf/card_strip.h"
#include "shelf/history_panel.h"
#include "shelf/paste_card.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSet>
#include <QUndoStack>

namespace {

// Undoing a deletion saves every deleted clip again; there is nothing to redo.
class RestoreClips : public QUndoCommand {
  public:
    RestoreClips(History* history, ClipList clips) : history_(history), clips_(std::move(clips)) {}
    void undo() override {
        if (history_) history_->saveClips(clips_);
    }
    void redo() override {}

  private:
    QPointer<History> history_;
    ClipList clips_;
};

bool isViewer(const Clip& clip) {
    return clip->role() == ClipRole::Viewer;
}

} // namespace

void Shelf::remove(const ClipList& clips) {
    if (animatingDeletion_) return;
    QSet<ClipId> candidates;
    for (const Clip& clip : clips) {
        if (clip->id && !isViewer(clip)) candidates.insert(*clip->id);
    }
    if (candidates.isEmpty()) return;

    const bool one = candidates.size() == 1;
    TavoForm form(one ? QStringLiteral("Delete clipboard item?")
                      : QStringLiteral("Delete clipboard items?"),
                  one ? QStringLiteral("This item will be removed from clipboard history.")
                      : QStringLiteral("%1 items will be removed from clipboard history.")
                            .arg(candidates.size()),
                  410);
    form.destructiveButtonTitle = QStringLiteral("Delete");
    if (form.runWithButtons({QStringLiteral("Cancel"), QStringLiteral("Delete")}) !=
        FormResultBase + 1)
        return;

    // The clips as they are now, not as the cards showed them.
    ClipList victims;
    for (const Clip& clip : history_.clips()) {
        if (clip->id && candidates.contains(*clip->id) &&
            clip->board().value_or(QString()).isEmpty() && !isViewer(clip))
            victims.append(clip);
    }
    if (victims.isEmpty()) return;

    // The cards as they are before the deletion: which ones go, and how many
    // before each (cards not made yet count too: each moves the later ones along).
    const int cards = int(visible_.size());
    std::vector<int> deletedBefore(size_t(cards) + 1, 0);
    for (int i = 0; i < cards; ++i) {
        const auto& id = visible_.at(i)->id;
        deletedBefore[size_t(i) + 1] =
            deletedBefore[size_t(i)] + (id && candidates.contains(*id) ? 1 : 0);
    }
    // The selection moves to the card that takes the first deleted one's place.
    int first = cards;
    for (int i = 0; i < cards && first == cards; ++i)
        if (deletedBefore[size_t(i) + 1] > deletedBefore[size_t(i)]) first = i;
    selection_.clear();
    if (cards > victims.size()) selection_.insert(std::min(first, cards - int(victims.size()) - 1));

    // Without the animation, the history's change rebuilds the cards at once;
    // with it, they are rebuilt once the deleted ones have faded.
    const bool animate = open_ && strip() && !platform_.workspace().reduceMotion();
    animatingDeletion_ = animate;
    undo_->push(new RestoreClips(&history_, victims));
    history_.deleteObjects(victims);
    if (!animate) return;

    auto* group = new QParallelAnimationGroup(this);
    for (PasteCard* card : strip()->madeCards()) {
        if (card->tag() < 0 || card->tag() >= cards) continue;
        const QRect frame = card->geometry();
        auto* move = new QPropertyAnimation(card, "geometry", group);
        move->setDuration(240);
        move->setEasingCurve(QEasingCurve::InOutQuad);
        const int before = deletedBefore[size_t(card->tag())];
        if (deletedBefore[size_t(card->tag()) + 1] > before) {
            const int dx = int(frame.width() * 0.06), dy = int(frame.height() * 0.06);
            move->setEndValue(frame.adjusted(dx, dy, -dx, -dy));
            auto* opacity = new QGraphicsOpacityEffect(card);
            card->setGraphicsEffect(opacity);
            auto* fade = new QPropertyAnimation(opacity, "opacity", group);
            fade->setDuration(240);
            fade->setEndValue(0.0);
        } else {
            move->setEndValue(frame.translated(-(frame.width() + 14) * before, 0));
        }
    }
    connect(group, &QAbstractAnimation::finished, this, [this] {
        animatingDeletion_ = false;
        refresh();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void Shelf::forgetUndo() {
    undo_->clear();
}
