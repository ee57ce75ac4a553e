#pragma once
// The shelf's index of the history: the clips that pass the filters, and the
// sources they came from.

#include "history/clip.h"
#include "shelf/filters.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class SearchQuery;

// What the shelf knows of each clip, kept from one change of the history to
// the next: a new copy, or one more letter in the search field, is answered
// without reading every record of a long history again.
class ClipIndex {
  public:
    // Takes the history's list; clips unchanged since the last call (the
    // same shared clip) keep what was learnt of them. The list itself is
    // not held: the history can add to it without copying it.
    void update(const ClipList& clips);
    // The shelf clips that pass the filters (type, source, date, search, in
    // that order), newest first. A search that extends the previous one only
    // looks at what the previous one found.
    ClipList visible(const FilterState& filters, double now);
    // The sources of the shelf records, and a number that moves when they change.
    const Sources& sources();
    quint64 sourcesVersion();

  private:
    struct Entry {
        Clip clip;
        double date = 0; // sorted by, so held where sorting finds it
        bool onShelf = false;
    };
    static Entry entryFor(const Clip& clip);
    // Whether clips begins with every entry's clip, in order.
    bool keepsEveryEntry(const ClipList& clips) const;
    // Puts the entries from firstNew on, all newer than every other, in front
    // of newestFirst_; false, changing nothing, when some are older.
    bool putInFront(qsizetype firstNew);
    bool passes(const Entry& entry, const FilterState& filters, double now,
                const SearchQuery& query) const;
    // Adds the entry's app and device to the sources; whether they changed.
    bool addSources(const Entry& entry);
    void sortSources();

    std::vector<Entry> entries_;         // in the history's order
    std::vector<qsizetype> newestFirst_; // positions in entries_
    quint64 generation_ = 0;             // moves with every change of entries_
    // The last search, to narrow when the next one extends it.
    FilterState lastFilters_;
    std::vector<qsizetype> lastMatches_;
    std::optional<quint64> lastGeneration_;
    // How many entries went in front of newestFirst_ since the last search,
    // while nothing else changed; none when something else did.
    std::optional<size_t> newInFront_;
    Sources sources_;
    QSet<QString> sourceNames_;
    bool sourcesStale_ = true;
    quint64 sourcesVersion_ = 0;
};
