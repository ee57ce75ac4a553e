#include "shelf/clip_index.h"

#include "shelf/search_query.h"

#include <QCollator>

#include <algorithm>

namespace {

// Records kept between two updates are looked for this far ahead of where
// the last one kept was: enough for deletions, which leave gaps.
constexpr qsizetype LookAhead = 64;

} // namespace

ClipIndex::Entry ClipIndex::entryFor(const Clip& clip) {
    // A clip without a date counts as 0, so it sorts behind every clip with a positive one.
    return {clip, clip->date.value_or(0), IsShelfRecord(clip)};
}

bool ClipIndex::keepsEveryEntry(const ClipList& clips) const {
    if (clips.size() < qsizetype(entries_.size())) return false;
    // With no entries yet this is true for any list, so the first update takes the appending path
    // too.
    for (size_t k = 0; k < entries_.size(); ++k)
        if (!entries_[k].clip.isSharedWith(clips.at(qsizetype(k)))) return false;
    return true;
}

void ClipIndex::update(const ClipList& clips) {
    const qsizetype before = qsizetype(entries_.size());
    if (keepsEveryEntry(clips)) {
        if (clips.size() == before) return; // the same records
        // The usual change, a copy added after every clip: the entries stay
        // where they are, so the last answer's positions still hold.
        for (qsizetype p = before; p < clips.size(); ++p)
            entries_.push_back(entryFor(clips.at(p)));
        ++generation_;
        // When the new entries can't simply go in front, control falls through to the full sort
        // below.
        if (putInFront(before)) return;
    } else {
        std::vector<Entry> entries;
        entries.reserve(size_t(clips.size()));
        qsizetype next = 0; // the first earlier entry not yet kept
        for (const Clip& clip : clips) {
            qsizetype kept = -1;
            // With next at 10 and 500 entries, positions 10 to 73 are tried. A clip further along,
            // or one that moved backwards, isn't lost: it is read afresh by entryFor.
            for (qsizetype k = next; k < std::min(before, next + LookAhead); ++k)
                if (entries_[size_t(k)].clip.isSharedWith(clip)) {
                    kept = k;
                    break;
                }
            if (kept < 0) {
                entries.push_back(entryFor(clip));
                continue;
            }
            entries.push_back(std::move(entries_[size_t(kept)]));
            // Stepping past the kept entry also matters because it has been moved from and must
            // not be compared again.
            next = kept + 1;
        }
        entries_ = std::move(entries);
        ++generation_;
    }
    // Positions may now mean other clips, so the last matches can't be added to until the next
    // search starts the count again.
    newInFront_.reset();
    newestFirst_.resize(entries_.size());
    for (size_t p = 0; p < entries_.size(); ++p)
        newestFirst_[p] = qsizetype(p);
    // Stable, so clips with equal dates stay in the history's order.
    std::stable_sort(newestFirst_.begin(), newestFirst_.end(), [this](qsizetype a, qsizetype b) {
        return entries_[size_t(a)].date > entries_[size_t(b)].date;
    });
    sourcesStale_ = true;
}

bool ClipIndex::putInFront(qsizetype firstNew) {
    std::vector<qsizetype> added;
    for (qsizetype p = firstNew; p < qsizetype(entries_.size()); ++p)
        added.push_back(p);
    std::stable_sort(added.begin(), added.end(), [this](qsizetype a, qsizetype b) {
        return entries_[size_t(a)].date > entries_[size_t(b)].date;
    });
    // After the sort, back() is the oldest of the new entries and must be strictly newer than the
    // newest old one. New dates 50 and 40 against a front of 40 fail: the tie needs the full sort,
    // which puts the earlier position first. The caller passes at least one new entry, so back()
    // exists.
    if (!newestFirst_.empty() &&
        entries_[size_t(added.back())].date <= entries_[size_t(newestFirst_.front())].date)
        return false;
    newestFirst_.insert(newestFirst_.begin(), added.begin(), added.end());
    // Adds up over several updates: 2 new clips and then 3 make 5 for the next search to test.
    if (newInFront_) *newInFront_ += added.size();
    if (sourcesStale_) return true; // worked out whole when next asked for
    bool changed = false;
    // addSources stands first in the ||, or entries after the first change would be skipped.
    for (qsizetype p : added)
        changed = addSources(entries_[size_t(p)]) || changed;
    if (changed) {
        sortSources();
        ++sourcesVersion_;
    }
    return true;
}

bool ClipIndex::passes(const Entry& entry, const FilterState& filters, double now,
                       const SearchQuery& query) const {
    if (!entry.onShelf) return false;
    const ClipFields& clip = entry.clip.fields();
    if (!filters.type.isEmpty() && (!clip.type() || ClipTypeName(*clip.type()) != filters.type))
        return false;
    const QString app = clip.app().value_or(QString());
    if (!filters.source.isEmpty() && app != filters.source &&
        !IsDeviceSource(filters.source, clip.device().value_or(QString())))
        return false;
    if (filters.dateWindow > 0 && now - entry.date > filters.dateWindow) return false;
    if (filters.query.isEmpty()) return true;
    if ((clip.text && query.in(*clip.text)) || query.in(app) ||
        (clip.device() && query.in(*clip.device())))
        return true;
    for (const std::optional<CompactText>* field :
         {&clip.title(), &clip.ocr(), &clip.site(), &clip.summary()})
        if (*field && query.in(**field)) return true;
    return false;
}

ClipList ClipIndex::visible(const FilterState& filters, double now) {
    const SearchQuery query(filters.query);
    // A clip that does not match "ab" does not match "abc" either, and the
    // date window only shuts more out as time goes on.
    const bool sameFilters = filters.type == lastFilters_.type &&
                             filters.source == lastFilters_.source &&
                             filters.dateWindow == lastFilters_.dateWindow;
    // An unchanged query counts as narrowing too, since it starts with itself.
    const bool narrowing = lastGeneration_ == generation_ && !lastFilters_.query.isEmpty() &&
                           filters.query.startsWith(lastFilters_.query, Qt::CaseInsensitive) &&
                           sameFilters;
    // Since the last answer only newer copies came, in front: they are all
    // there is to test, unless a date window lets clips age out meanwhile.
    const bool onlyNewer = lastGeneration_ && lastGeneration_ != generation_ && newInFront_ &&
                           sameFilters && filters.query == lastFilters_.query &&
                           filters.dateWindow == 0;
    std::vector<qsizetype> matches;
    if (onlyNewer) {
        // The newcomers hold the first places of newestFirst_, so testing those and appending the
        // old matches keeps the answer newest first.
        for (size_t i = 0; i < *newInFront_; ++i)
            if (passes(entries_[size_t(newestFirst_[i])], filters, now, query))
                matches.push_back(newestFirst_[i]);
        matches.insert(matches.end(), lastMatches_.begin(), lastMatches_.end());
    } else {
        const std::vector<qsizetype>& candidates = narrowing ? lastMatches_ : newestFirst_;
        for (qsizetype p : candidates)
            if (passes(entries_[size_t(p)], filters, now, query)) matches.push_back(p);
    }
    ClipList list;
    list.reserve(qsizetype(matches.size()));
    for (qsizetype p : matches)
        list.append(entries_[size_t(p)].clip);
    lastFilters_ = filters;
    lastMatches_ = std::move(matches);
    lastGeneration_ = generation_;
    // From here on, newcomers are counted against this answer.
    newInFront_ = 0;
    return list;
}

bool ClipIndex::addSources(const Entry& entry) {
    if (!entry.onShelf) return false;
    const ClipFields& clip = entry.clip.fields();
    bool changed = false;
    if (const QString app = clip.app().value_or(QString()); !app.isEmpty()) {
        if (!sourceNames_.contains(app)) {
            sourceNames_.insert(app);
            sources_.names.append(app);
            changed = true;
        }
        // The first id seen for the name; an empty one until a clip brings one.
        const QString desktopId = clip.desktopId().value_or(QString());
        if (sources_.desktopIds.value(app).isEmpty() &&
            (!desktopId.isEmpty() || !sources_.desktopIds.contains(app))) {
            sources_.desktopIds.insert(app, desktopId);
            changed = true;
        }
    }
    if (clip.device()) {
        const QString name = DeviceSourceName(*clip.device());
        if (!sourceNames_.contains(name)) {
            sourceNames_.insert(name);
            sources_.names.append(name);
            sources_.devices.append(name);
            changed = true;
        }
    }
    return changed;
}

void ClipIndex::sortSources() {
    QCollator collator(DisplayLocale());
    // Digits compare as numbers: "App 2" comes before "App 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(sources_.names.begin(), sources_.names.end(), collator);
}

const Sources& ClipIndex::sources() {
    if (!sourcesStale_) return sources_;
    sourcesStale_ = false;
    const Sources before = std::exchange(sources_, Sources());
    sourceNames_.clear();
    for (const Entry& entry : entries_)
        addSources(entry);
    sortSources();
    if (sources_.names != before.names || sources_.desktopIds != before.desktopIds ||
        sources_.devices != before.devices)
        ++sourcesVersion_;
    return sources_;
}

quint64 ClipIndex::sourcesVersion() {
    // Stale sources are rebuilt first, as that may move the number.
    sources();
    return sourcesVersion_;
}
