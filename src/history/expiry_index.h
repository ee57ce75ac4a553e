#pragma once
// The personal clips of the history ordered by date, so that deleting those
// past the retention period looks at those alone: the expiry runs every few
// seconds, and a pass over 100,000 clips each time would be most of Tavo's
// idle time.

#include <QString>
#include <QStringList>

#include <set>
#include <utility>

class ExpiryIndex {
  public:
    void insert(double date, const QString& id) { dates_.emplace(date, id); }
    void erase(double date, const QString& id) { dates_.erase({date, id}); }
    void clear() { dates_.clear(); }

    // The ids of the clips dated before cutoff, oldest first.
    QStringList idsBefore(double cutoff) const {
        QStringList ids;
        for (auto it = dates_.cbegin(); it != dates_.cend() && it->first < cutoff; ++it)
            ids.append(it->second);
        return ids;
    }

  private:
    std::set<std::pair<double, QString>> dates_;
};
