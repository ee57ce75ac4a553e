#include "shelf/shelf.h"

#include "history/history.h"
#include "shelf/card_layout.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/shelf_deletion.h"
#include "shelf/shelf_panel.h"

#include <QScrollBar>

#include <algorithm>
#include <vector>

void Shelf::refresh() {
    if (!view_ || deletion_->isAnimating()) return;
    // A card's menu, drag or press runs in an event loop of its own; the rows
    // stay until it ends, so that what it acts on is the clip it began on.
    if (view_->isBusy()) {
        refreshWaiting_ = true;
        return;
    }
    refreshWaiting_ = false;
    panel_->layOut();

    index_.update(history_.clips());

    const StripGeometry geometry = ShelfGeometry(panel_->height());
    const int offset = view_->horizontalScrollBar()->value();
    // The selection keeps its positions over the new rows. (A selection's
    // own indexes do not outlive the rows they were made for.)
    std::vector<std::pair<int, int>> selected;
    for (const QItemSelectionRange& range : view_->selectionModel()->selection())
        selected.emplace_back(range.top(), range.bottom());
    model_->setGeometry(geometry);
    view_->setStripGeometry(geometry);
    model_->setClips(index_.visible(filters_.state(), Now()));
    const int count = model_->rowCount();
    QItemSelection kept;
    for (const auto& [top, bottom] : selected) {
        const int last = std::min(bottom, count - 1);
        if (top <= last) kept.select(model_->index(top), model_->index(last));
    }
    view_->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
    view_->setEmptyText(count > 0               ? QString()
                        : filters_.isFiltered() ? QStringLiteral("No matching clips")
                                                : QStringLiteral("Nothing here yet"));
    view_->horizontalScrollBar()->setValue(offset); // kept within the new rows' range
}

const ClipList& Shelf::visible() const {
    return model_->clips();
}

bool Shelf::isAnimatingDeletion() const {
    return deletion_->isAnimating();
}

QAbstractItemModel& Shelf::cards() const {
    return *model_;
}

std::set<int> Shelf::selection() const {
    std::set<int> rows;
    if (!view_) return rows;
    for (const QItemSelectionRange& range : view_->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.insert(row);
    return rows;
}

void Shelf::selectOnly(int row) {
    if (!view_) return;
    QItemSelectionModel* selection = view_->selectionModel();
    const QModelIndex index = model_->index(row);
    if (!index.isValid()) return selection->clearSelection();
    // The current card is the one a screen reader reads out.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void Shelf::selectRows(int first, int last, bool add) {
    if (!view_ || model_->rowCount() == 0) return;
    const int top = std::clamp(std::min(first, last), 0, model_->rowCount() - 1);
    const int bottom = std::clamp(std::max(first, last), 0, model_->rowCount() - 1);
    view_->selectionModel()->select(QItemSelection(model_->index(top), model_->index(bottom)),
                                    add ? QItemSelectionModel::Select
                                        : QItemSelectionModel::ClearAndSelect);
}

void Shelf::toggleSelected(int row) {
    if (!view_) return;
    view_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::Toggle);
}

QRect Shelf::cardRect(int row) const {
    const QModelIndex index = model_->index(row);
    if (!view_ || !index.isValid()) return {};
    const QRect frame = view_->visualRect(index);
    return QRect(view_->viewport()->mapToGlobal(frame.topLeft()), frame.size());
}

QRect Shelf::cardsRect() const {
    if (!view_) return {};
    return QRect(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
}
