#pragma once
// The personal clips of the history ordered by date, so that deleting those
// past the retention period looks at those alone: the expiry runs every few
// seconds, and a pass over 100,000 clips each time would be most of Tavo's
// idle time.

#include "history/clip.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

class ExpiryIndex {
  public:
    using Entry = std::pair<double, ClipId>; // date, id

    ExpiryIndex() = default;
    // Entries in any order; one of each.
    explicit ExpiryIndex(std::vector<Entry> entries) {
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        dates_.assign(std::make_move_iterator(entries.begin()),
                      std::make_move_iterator(entries.end()));
    }

    // New clips are the newest and go at the end, and expiry takes from the
    // front: both ends cost nothing. A tree would cost three times the room
    // a clip, for changes in the middle that only deletions by hand make.
    void insert(double date, const ClipId& id) {
        Entry entry{date, id};
        const auto at = std::lower_bound(dates_.begin(), dates_.end(), entry);
        if (at == dates_.end() || *at != entry) dates_.insert(at, std::move(entry));
    }
    void erase(double date, const ClipId& id) {
        const Entry entry{date, id};
        const auto at = std::lower_bound(dates_.begin(), dates_.end(), entry);
        if (at != dates_.end() && *at == entry) dates_.erase(at);
    }
    void clear() { dates_.clear(); }

    // The ids of the clips dated before cutoff, oldest first.
    QList<ClipId> idsBefore(double cutoff) const {
        QList<ClipId> ids;
        for (auto it = dates_.cbegin(); it != dates_.cend() && it->first < cutoff; ++it)
            ids.append(it->second);
        return ids;
    }

  private:
    std::deque<Entry> dates_;
};
