#include "shelf/shelf_filters.h"

namespace {

int withinTitles(int index, const QStringList& titles) {
    return index > 0 && index < titles.size() ? index : 0;
}

} // namespace

const QStringList& ShelfFilters::typeTitles() {
    // The titles are the type names the index filters by, past "All Types".
    static const QStringList titles{QStringLiteral("All Types"), QStringLiteral("Text"),
                                    QStringLiteral("Link"), QStringLiteral("Image"),
                                    QStringLiteral("File")};
    return titles;
}

const QStringList& ShelfFilters::dateTitles() {
    // In the order of DateWindow's positions.
    static const QStringList titles{QStringLiteral("Any Date"), QStringLiteral("Today"),
                                    QStringLiteral("Past Week"), QStringLiteral("Past Month")};
    return titles;
}

QString ShelfFilters::anySourceTitle() {
    return QStringLiteral("All Sources");
}

void ShelfFilters::setType(int index) {
    type_ = withinTitles(index, typeTitles());
}

void ShelfFilters::setDates(int index) {
    dates_ = withinTitles(index, dateTitles());
}

void ShelfFilters::clear() {
    *this = ShelfFilters();
}

bool ShelfFilters::isFiltered() const {
    return !search_.trimmed().isEmpty() || type_ > 0 || !source_.isEmpty() || dates_ > 0;
}

FilterState ShelfFilters::state() const {
    FilterState state;
    if (type_ > 0) state.type = typeTitles().at(type_);
    state.source = source_;
    state.dateWindow = DateWindow(dates_);
    state.query = search_.trimmed();
    return state;
}
