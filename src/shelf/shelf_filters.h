#pragma once
// What the shelf is asked to show: the search typed and the type, source and
// date window chosen in the toolbar. A plain value the toolbar writes and the
// index reads; it knows nothing of the widgets that show it.

#include "shelf/filters.h"

#include <QIcon>
#include <QString>
#include <QStringList>

// A choice of the sources pop-up: an app or a computer the history came from.
struct SourceChoice {
    QString name;
    QIcon icon;
};

class ShelfFilters {
  public:
    // The choices of the type and date pop-ups, "any" first.
    static const QStringList& typeTitles();
    static const QStringList& dateTitles();
    static QString anySourceTitle();

    // The search as it was typed.
    void setSearch(const QString& text) { search_ = text; }
    const QString& search() const { return search_; }
    // A position in typeTitles(); 0, or one out of range, for any type.
    void setType(int index);
    int type() const { return type_; }
    // A name of the sources pop-up; empty for any source.
    void setSource(const QString& name) { source_ = name; }
    const QString& source() const { return source_; }
    // A position in dateTitles(); 0, or one out of range, for any date.
    void setDates(int index);
    int dates() const { return dates_; }

    // No search and no filter: what the shelf opens with.
    void clear();
    bool isFiltered() const;
    // What the index filters by.
    FilterState state() const;

  private:
    QString search_;
    int type_ = 0;
    QString source_;
    int dates_ = 0;
};
