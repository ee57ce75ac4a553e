#include "shelf/shelf_deletion.h"

#include "forms/tavo_form.h"
#include "history/history.h"
#include "shelf/card_view.h"

#include <QPointer>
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

ShelfDeletion::ShelfDeletion(History& history, QObject* parent)
    : QObject(parent), history_(history), undo_(new QUndoStack(this)) {}

void ShelfDeletion::setView(CardView* view) {
    view_ = view;
    connect(view_, &CardView::removalAnimated, this, [this] {
        animating_ = false;
        emit cardsGone(selectedAfter_, true);
    });
}

void ShelfDeletion::remove(const ClipList& clips, const ClipList& shown, bool animate) {
    if (animating_) return;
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

    // The cards as they are before the deletion: which ones go.
    const int cards = int(shown.size());
    std::vector<bool> removed(size_t(cards), false);
    std::optional<int> first;
    for (int i = 0; i < cards; ++i) {
        const auto& id = shown.at(i)->id;
        removed[size_t(i)] = id && candidates.contains(*id);
        if (removed[size_t(i)] && !first) first = i;
    }
    // The selection moves to the card that takes the first deleted one's place.
    selectedAfter_.reset();
    if (cards > victims.size())
        selectedAfter_ = std::min(first.value_or(cards), cards - int(victims.size()) - 1);

    // Without the animation, the history's change shows the cards at once;
    // with it, once the deleted ones have faded and the others closed up.
    animating_ = animate && view_;
    if (!animating_) emit cardsGone(selectedAfter_, false);
    undo_->push(new RestoreClips(&history_, victims));
    history_.deleteObjects(victims);
    if (animating_) view_->animateRemoval(removed);
}

void ShelfDeletion::undo() {
    undo_->undo();
}

void ShelfDeletion::forgetUndo() {
    undo_->clear();
}
