#pragma once
// The shelf's index of the history: the clips that pass the filters, and the
// sources they came from.

#include "shelf/filters.h"

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

class SearchQuery;

// What the shelf knows of each clip, kept from one change of the history to
// the next: a new copy, or one more letter in the search field, is answered
// without reading every record of a long history again.
class ClipIndex {
  public:
    // Takes the history's list; records unchanged since the last call (the
    // same shared record) keep what was learnt of them. The list itself is
    // not held: the history can add to it without copying it.
    void update(const QVariantList& clips);
    // The shelf records that pass the filters (type, source, date, search, in
    // that order), newest first. A search that extends the previous one only
    // looks at what the previous one found.
    QVariantList visible(const FilterState& filters, double now);
    // The sources of the shelf records, and a number that moves when they change.
    const Sources& sources();
    quint64 sourcesVersion();

  private:
    struct Entry {
        QVariantMap record;
        double date = 0;
        bool onShelf = false;
        QString type, app, bundle;
        std::optional<QString> device;
        QString deviceSource; // the sources name of the device
        // Searched on every keystroke: held here rather than looked up in the
        // record. Few clips have the other searched fields.
        QString text;
        bool textAscii = false;
        bool otherSearched = false;
    };
    static Entry entryFor(const QVariantMap& record);
    // Whether clips begins with every entry's record, in order.
    bool keepsEveryEntry(const QVariantList& clips) const;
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
