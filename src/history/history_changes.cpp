#include "history/history.h"

#include "history/history_journal.h"
#include "history/record.h"

#include <QMultiHash>

#include <algorithm>

namespace {

const QString SaveFailed = QStringLiteral("Tavo couldn’t save local clipboard history.");
constexpr int FirstRetryMs = 1000, LongestRetryMs = 60000;

QVariantMap saveChange(const QVariantMap& record) {
    return {{Key::Action, Action::Save},
            {Key::Id, record.value(Key::Id)},
            {Key::Board, StringValue(record, Key::Board).value_or(QString())},
            {Key::Value, record}};
}

QVariantMap deleteChange(const QVariantMap& record) {
    return {{Key::Action, Action::Delete},
            {Key::Id, record.value(Key::Id)},
            {Key::Board, StringValue(record, Key::Board).value_or(QString())}};
}

} // namespace

History::History(platform::Platform& platform, Defaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &History::persistHistory);
    connect(&writer_, &HistoryWriter::failed, this, [this] {
        if (!saveFailed_) {
            saveFailed_ = true;
            emit problem(SaveFailed);
        }
        // Appends after a failed one fail too, until the retry's snapshot.
        if (retry_.isActive()) return;
        retryDelayMs_ = retryDelayMs_ ? std::min(retryDelayMs_ * 2, LongestRetryMs) : FirstRetryMs;
        retry_.start(retryDelayMs_);
    });
    connect(&writer_, &HistoryWriter::snapshotWanted, this, &History::persistHistory);
    connect(&writer_, &HistoryWriter::succeeded, this, [this] {
        retry_.stop();
        retryDelayMs_ = 0;
        if (std::exchange(saveFailed_, false)) emit recovered(SaveFailed);
    });
    deviceName_ = platform.workspace().hostDisplayName();
    if (deviceName_.isEmpty()) deviceName_ = QStringLiteral("Computer");
}

std::optional<QVariantMap> History::clipWithId(const QString& id) const {
    const auto position = positions().constFind(id);
    if (position == positions().cend()) return std::nullopt;
    return objects_.at(*position).toMap();
}

const QHash<QString, qsizetype>& History::positions() const {
    if (!positions_) {
        // Where each id sits (its first record), so that a save or a lookup
        // is not a pass over a history of tens of thousands of clips.
        positions_.emplace();
        positions_->reserve(objects_.size());
        for (qsizetype i = 0; i < objects_.size(); ++i) {
            const auto id = StringValue(objects_.at(i).toMap(), Key::Id);
            if (id && !positions_->contains(*id)) positions_->insert(*id, i);
        }
    }
    return *positions_;
}

void History::setObjects(const QVariantList& objects) {
    objects_ = objects;
    positions_.reset();
    expiry_.reset();
}

std::optional<double> History::expiryDate(const QVariantMap& record) {
    if (StringValue(record, Key::Kind) != ClipKind::Clip) return std::nullopt;
    if (!StringValue(record, Key::Board).value_or(QString()).isEmpty()) return std::nullopt;
    // A clip without a readable date has no age: it stays. (In a damaged
    // file, one flipped byte in the "date" key all clips share would
    // otherwise expire the whole history.)
    return NumberValue(record, Key::Date);
}

void History::indexForExpiry(const QVariantMap& record, bool present) {
    if (!expiry_) return;
    const auto date = expiryDate(record);
    if (!date) return;
    const QString id = StringValue(record, Key::Id).value_or(QString());
    if (present)
        expiry_->insert(*date, id);
    else
        expiry_->erase(*date, id);
}

void History::setAccount(const std::optional<QString>& storageKey) {
    // Leaving an account forgets its queue in memory; the file keeps it for its return.
    if (account_ && storageKey != account_) {
        ++version_;
        keepQueue();
        pending_.clear();
    }
    account_ = storageKey;
}

void History::showGuestHistory() {
    setObjects(guestHistory_);
    emit changed();
}

void History::saveClip(const QVariantMap& record) {
    saveClips({record});
}

void History::saveClips(const QVariantList& records) {
    if (records.isEmpty()) return;
    // Signed out, the guest history is the very list being changed. Let go
    // first, the list changes in place rather than being copied whole.
    if (!isSignedIn()) guestHistory_ = QVariantList();
    positions();
    QVariantList changes;
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        const auto id = StringValue(record, Key::Id);
        const auto same = id ? positions_->constFind(*id) : positions_->constEnd();
        if (same != positions_->constEnd()) {
            indexForExpiry(objects_.at(*same).toMap(), false);
            objects_[*same] = record;
        } else {
            if (id) positions_->insert(*id, objects_.size());
            objects_.append(record);
        }
        indexForExpiry(record, true);
        if (isSignedIn()) changes.append(saveChange(record));
    }
    if (isSignedIn()) {
        queue(changes);
    } else {
        guestHistory_ = objects_;
        record({JournalChange::SaveClips(records)});
    }
    emit changed();
}

void History::deleteObject(const QVariantMap& record) {
    deleteObjects({record});
}

void History::deleteObjects(const QVariantList& records) {
    if (records.isEmpty()) return;
    // Only the very records given go, compared whole; looked up by id, so that
    // expiring tens of thousands of clips is one pass, not one pass each.
    QMultiHash<QString, QVariantMap> victims;
    QVariantList changes;
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        victims.insert(StringValue(record, Key::Id).value_or(QString()), record);
        if (isSignedIn()) changes.append(deleteChange(record));
    }
    QList<qsizetype> positions;
    QStringList ids;
    qsizetype position = 0;
    QVariantList list = objects_;
    list.removeIf([&](const QVariant& existing) {
        const QVariantMap record = existing.toMap();
        const QString id = StringValue(record, Key::Id).value_or(QString());
        const auto same = victims.equal_range(id);
        const bool removed = std::find(same.first, same.second, record) != same.second;
        if (removed) {
            positions.append(position);
            ids.append(id);
            indexForExpiry(record, false);
        }
        ++position;
        return removed;
    });
    objects_ = list;
    positions_.reset();
    // One entry for all of them, so that expiring thousands is one flush.
    if (isSignedIn()) {
        queue(changes);
    } else {
        guestHistory_ = objects_;
        if (!positions.isEmpty()) record({JournalChange::RemoveClips(positions, ids)});
    }
    emit changed();
}

void History::expire() {
    const qlonglong days = RetentionDays(defaults_);
    if (days == 0) return;
    const double cutoff = Now() - double(days) * 86400.0;
    if (!expiry_) {
        expiry_.emplace();
        for (const QVariant& value : std::as_const(objects_))
            indexForExpiry(value.toMap(), true);
    }
    QVariantList expired;
    for (const QString& id : expiry_->idsBefore(cutoff)) {
        // Of clips that share an id, the index may name one the lookup does
        // not give; it goes at a later pass, once the first has.
        const auto record = clipWithId(id);
        const auto date = record ? expiryDate(*record) : std::nullopt;
        if (date && *date < cutoff) expired.append(*record);
    }
    deleteObjects(expired);
}

void History::enqueue(const QVariantMap& change) {
    queue({change});
}

void History::queue(const QVariantList& changes) {
    pending_.append(changes);
    // Without a storage key the account's queue lives in memory alone.
    if (account_ && !account_->isEmpty()) record({JournalChange::Enqueue(*account_, changes)});
    emit changeQueued();
}

void History::dropOldestChange() {
    if (pending_.isEmpty()) return;
    pending_.removeFirst();
    if (account_ && !account_->isEmpty()) record({JournalChange::Dequeue(*account_)});
}

void History::showAccountHistory(const QVariantList& serviceClips) {
    setObjects(HistoryByApplyingPendingChanges(serviceClips, pending_));
    emit changed();
}

bool History::resumeAccount() {
    if (!account_) return false;
    const std::optional<QVariant> saved = savedQueues_.contains(*account_)
                                              ? std::optional(savedQueues_.value(*account_))
                                              : std::nullopt;
    pending_ = saved ? AsArray(*saved).value_or(QVariantList()) : QVariantList();
    for (const QVariant& clip : std::as_const(guestHistory_)) {
        QVariantMap change = saveChange(clip.toMap());
        change.insert(Key::Board, QString());
        change.insert(Key::LocalMerge, true);
        pending_.append(change);
    }
    const QVariantList guest = std::exchange(guestHistory_, {});
    const auto merged = [&] {
        if (!localStorageReady_) return false;
        record({JournalChange::ReplaceQueue(*account_, pending_), JournalChange::ReplaceGuest({})});
        keepQueue();
        return waitForWrites();
    };
    if (guest.isEmpty() || merged()) {
        showAccountHistory({});
        return true;
    }
    guestHistory_ = guest;
    if (saved)
        savedQueues_.insert(*account_, *saved);
    else
        savedQueues_.remove(*account_);
    pending_.clear();
    return false;
}

QVariantList HistoryByApplyingPendingChanges(const QVariantList& clips,
                                             const QVariantList& pending) {
    QVariantList list = clips;
    for (const QVariant& value : pending) {
        const QVariantMap change = value.toMap();
        const auto action = StringValue(change, Key::Action);
        if (action != Action::Save && action != Action::Delete) continue;
        const auto id = StringValue(change, Key::Id);
        const auto board = StringValue(change, Key::Board);
        // A clip without a board never matches.
        const auto same = std::find_if(list.begin(), list.end(), [&](const QVariant& clip) {
            const QVariantMap record = clip.toMap();
            const auto clipBoard = StringValue(record, Key::Board);
            return clipBoard && clipBoard == board && StringValue(record, Key::Id) == id;
        });
        if (same != list.end()) list.erase(same);
        if (action == Action::Save) list.append(change.value(Key::Value));
    }
    return list;
}
