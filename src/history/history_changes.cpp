#include "history/history.h"

#include <QtConcurrentRun>

#include "history/clip_record.h"
#include "history/history_journal.h"
#include "history/record.h"

#include <QMultiHash>

#include <algorithm>

namespace {

constexpr int FirstRetryMs = 1000, LongestRetryMs = 60000;
// Long enough that deleting a few clips one after another, or a whole
// expiry, is one write of the history; short enough that a password copied
// by mistake and deleted is off the disk before the user has moved on.
constexpr int ScrubDelayMs = 2000;

QVariant idOf(const Clip& clip) {
    return clip->id ? QVariant(clip->id->toString()) : QVariant();
}

QVariantMap saveChange(const Clip& clip) {
    return {{Key::Action, Action::Save},
            {Key::Id, idOf(clip)},
            {Key::Board, clip->board().value_or(QString())},
            {Key::Value, ClipRecord(clip)}};
}

QVariantMap deleteChange(const Clip& clip) {
    return {{Key::Action, Action::Delete},
            {Key::Id, idOf(clip)},
            {Key::Board, clip->board().value_or(QString())}};
}

} // namespace

QString SaveFailedNotice() {
    return QStringLiteral("Tavo couldn’t save local clipboard history.");
}

History::History(platform::Platform& platform, Settings& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &History::persistHistory);
    scrub_.setSingleShot(true);
    scrub_.setInterval(ScrubDelayMs);
    connect(&scrub_, &QTimer::timeout, this, &History::persistHistory);
    connect(&writer_, &HistoryWriter::failed, this, [this] {
        if (!saveFailed_) {
            saveFailed_ = true;
            emit problem(SaveFailedNotice());
            emit saveFailedChanged(true);
        }
        // What could not be written waits in the writer; the retry writes it,
        // as a snapshot or as entries, without waiting for another change.
        if (retry_.isActive()) return;
        retryDelayMs_ = retryDelayMs_ ? std::min(retryDelayMs_ * 2, LongestRetryMs) : FirstRetryMs;
        retry_.start(retryDelayMs_);
    });
    connect(&writer_, &HistoryWriter::snapshotWanted, this, &History::persistHistory);
    connect(&indexed_, &QFutureWatcherBase::finished, this, [this] {
        if (std::exchange(expiryWaiting_, false)) expire();
    });
    connect(&writer_, &HistoryWriter::succeeded, this, [this] {
        retry_.stop();
        retryDelayMs_ = 0;
        if (!std::exchange(saveFailed_, false)) return;
        emit recovered(SaveFailedNotice());
        emit saveFailedChanged(false);
    });
    deviceName_ = platform.workspace().hostDisplayName();
    if (deviceName_.isEmpty()) deviceName_ = QStringLiteral("Computer");
}

std::optional<Clip> History::clipWithId(const ClipId& id) const {
    const auto position = positions().constFind(id);
    if (position == positions().cend()) return std::nullopt;
    return objects_.at(*position);
}

// Where each id sits (its first record), so that a save or a lookup is not
// a pass over a history of tens of thousands of clips.
QHash<ClipId, qsizetype> History::positionsOf(const ClipList& objects) {
    QHash<ClipId, qsizetype> positions;
    positions.reserve(objects.size());
    for (qsizetype i = 0; i < objects.size(); ++i) {
        const auto& id = objects.at(i)->id;
        if (id && !positions.contains(*id)) positions.insert(*id, i);
    }
    return positions;
}

ExpiryIndex History::expiryOf(const ClipList& objects) {
    std::vector<ExpiryIndex::Entry> entries;
    entries.reserve(size_t(objects.size()));
    for (const Clip& clip : objects)
        if (const auto date = expiryDate(clip))
            entries.emplace_back(*date, clip->id.value_or(QStringView()));
    return ExpiryIndex(std::move(entries));
}

const QHash<ClipId, qsizetype>& History::positions() const {
    takeIndexes();
    if (!positions_) positions_ = positionsOf(objects_);
    return *positions_;
}

void History::takeIndexes() const {
    if (!indexing_.isValid()) return;
    Indexes made = indexing_.takeResult();
    indexing_ = {};
    positions_ = std::move(made.positions);
    expiry_ = std::move(made.expiry);
}

void History::setObjects(const ClipList& objects) {
    objects_ = objects;
    positions_.reset();
    expiry_.reset();
    // The clips are shared, never changed in place: the other thread reads
    // the list as it is now, whatever becomes of this one.
    indexing_ = QtConcurrent::run([objects] {
        return Indexes{positionsOf(objects), expiryOf(objects)};
    });
    indexed_.setFuture(indexing_);
}

std::optional<double> History::expiryDate(const Clip& clip) {
    if (clip->kind() != ClipKind::Clip) return std::nullopt;
    if (!clip->board().value_or(QString()).isEmpty()) return std::nullopt;
    // A clip without a readable date has no age: it stays. (In a damaged
    // file, one flipped byte in the "date" key all clips share would
    // otherwise expire the whole history.)
    return clip->date;
}

void History::indexForExpiry(const Clip& clip, bool present) {
    takeIndexes();
    if (!expiry_) return;
    const auto date = expiryDate(clip);
    if (!date) return;
    const ClipId id = clip->id.value_or(QStringView());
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

void History::saveClip(const Clip& clip) {
    saveClips({clip});
}

void History::saveClips(const ClipList& clips) {
    if (clips.isEmpty()) return;
    // Signed out, the guest history is the very list being changed. Let go
    // first, the list changes in place rather than being copied whole.
    if (!isSignedIn()) guestHistory_ = ClipList();
    positions();
    QVariantList changes;
    for (const Clip& clip : clips) {
        const auto& id = clip->id;
        const auto same = id ? positions_->constFind(*id) : positions_->constEnd();
        if (same != positions_->constEnd()) {
            indexForExpiry(objects_.at(*same), false);
            objects_[*same] = clip;
        } else {
            if (id) positions_->insert(*id, objects_.size());
            objects_.append(clip);
        }
        indexForExpiry(clip, true);
        if (isSignedIn()) changes.append(saveChange(clip));
    }
    if (isSignedIn()) {
        queue(changes);
    } else {
        guestHistory_ = objects_;
        record({JournalChange::SaveClips(clips)});
    }
    emit changed();
}

void History::deleteObject(const Clip& clip) {
    deleteObjects({clip});
}

void History::deleteObjects(const ClipList& clips) {
    if (clips.isEmpty()) return;
    // Only the very clips given go, compared whole; looked up by id, so that
    // expiring tens of thousands of clips is one pass, not one pass each.
    QMultiHash<ClipId, Clip> victims;
    QVariantList changes;
    for (const Clip& clip : clips) {
        victims.insert(clip->id.value_or(QStringView()), clip);
        if (isSignedIn()) changes.append(deleteChange(clip));
    }
    QList<qsizetype> positions;
    QStringList ids;
    qsizetype position = 0;
    ClipList list = objects_;
    list.removeIf([&](const Clip& existing) {
        const ClipId id = existing->id.value_or(QStringView());
        const auto same = victims.equal_range(id);
        const bool removed = std::find(same.first, same.second, existing) != same.second;
        if (removed) {
            positions.append(position);
            ids.append(id.toString());
            indexForExpiry(existing, false);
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
    // The journal still holds what was removed, as the snapshot may.
    if ((!positions.isEmpty() || !changes.isEmpty()) && !scrub_.isActive()) scrub_.start();
    emit changed();
}

void History::expireSoon() {
    if (indexing_.isValid() && !indexing_.isFinished())
        expiryWaiting_ = true;
    else
        expire();
}

void History::expire() {
    const qlonglong days = RetentionDays(defaults_);
    if (days == 0) return;
    const double cutoff = Now() - double(days) * 86400.0;
    takeIndexes();
    if (!expiry_) expiry_ = expiryOf(objects_);
    ClipList expired;
    for (const ClipId& id : expiry_->idsBefore(cutoff)) {
        // Of clips that share an id, the index may name one the lookup does
        // not give; it goes at a later pass, once the first has.
        const auto clip = clipWithId(id);
        const auto date = clip ? expiryDate(*clip) : std::nullopt;
        if (date && *date < cutoff) expired.append(*clip);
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

void History::showAccountHistory(const ClipList& serviceClips) {
    setObjects(HistoryByApplyingPendingChanges(serviceClips, pending_));
    emit changed();
}

bool History::resumeAccount() {
    if (!account_) return false;
    const std::optional<QVariant> saved = savedQueues_.contains(*account_)
                                              ? std::optional(savedQueues_.value(*account_))
                                              : std::nullopt;
    pending_ = saved ? AsArray(*saved).value_or(QVariantList()) : QVariantList();
    for (const Clip& clip : std::as_const(guestHistory_)) {
        QVariantMap change = saveChange(clip);
        change.insert(Key::Board, QString());
        change.insert(Key::LocalMerge, true);
        pending_.append(change);
    }
    const ClipList guest = std::exchange(guestHistory_, {});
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

ClipList HistoryByApplyingPendingChanges(const ClipList& clips, const QVariantList& pending) {
    ClipList list = clips;
    for (const QVariant& value : pending) {
        const QVariantMap change = value.toMap();
        const auto action = StringValue(change, Key::Action);
        if (action != Action::Save && action != Action::Delete) continue;
        const auto id = StringValue(change, Key::Id);
        const auto board = StringValue(change, Key::Board);
        // A clip without a board never matches.
        const auto same = std::find_if(list.begin(), list.end(), [&](const Clip& clip) {
            return clip->board() && clip->board() == board && clip->id == id;
        });
        const auto record = MapValue(change, Key::Value);
        if (action == Action::Save && !record) continue;
        if (same != list.end()) list.erase(same);
        if (action == Action::Save) list.append(ClipFromRecord(*record));
    }
    return list;
}
