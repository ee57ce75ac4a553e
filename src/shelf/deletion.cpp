#include "shelf/shelf.h"

#include "forms/tavo_form.h"
#include "history/history.h"
#include "history/record.h"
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
    RestoreClips(History* history, QVariantList records)
        : history_(history), records_(std::move(records)) {}
    void undo() override {
        if (history_) history_->saveClips(records_);
    }
    void redo() override {}

  private:
    QPointer<History> history_;
    QVariantList records_;
};

bool isViewer(const QVariantMap& record) {
    return StringValue(record, Key::Role) == u"viewer";
}

} // namespace

void Shelf::remove(const QVariantList& clips) {
    if (animatingDeletion_) return;
    QSet<QString> candidates;
    for (const QVariant& value : clips) {
        const QVariantMap clip = value.toMap();
        if (const auto id = StringValue(clip, Key::Id); id && !isViewer(clip))
            candidates.insert(*id);
    }
    if (candidates.isEmpty()) return;

    const bool one = candidates.size() == 1;
    TavoForm form(one ? QStringLiteral("Delete clipboard item?")
                      : QStringLiteral("Delete clipboard items?"),
                  one ? QStringLiteral("This item will be removed from clipboard history.")
                      : QStringLiteral("%1 items will be removed from clipboard history.")
                            .arg(candidates.size()),
                  410);
    form.setWindowFlag(Qt::WindowStaysOnTopHint); // above the shelf
    form.destructiveButtonTitle = QStringLiteral("Delete");
    if (form.runWithButtons({QStringLiteral("Cancel"), QStringLiteral("Delete")}) !=
        FormResultBase + 1)
        return;

    // The records as they are now, not as the cards showed them.
    QVariantList victims;
    for (const QVariant& value : history_.clips()) {
        const QVariantMap record = value.toMap();
        const auto id = StringValue(record, Key::Id);
        if (id && candidates.contains(*id) &&
            StringValue(record, Key::Board).value_or(QString()).isEmpty() && !isViewer(record))
            victims.append(record);
    }
    if (victims.isEmpty()) return;

    // The cards as they are before the deletion: which ones go, and how many
    // before each (cards not made yet count too: each moves the later ones along).
    const int cards = int(visible_.size());
    std::vector<int> deletedBefore(size_t(cards) + 1, 0);
    for (int i = 0; i < cards; ++i)
        deletedBefore[size_t(i) + 1] =
            deletedBefore[size_t(i)] +
            (candidates.contains(StringValue(visible_.at(i).toMap(), Key::Id).value_or(QString()))
                 ? 1
                 : 0);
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
