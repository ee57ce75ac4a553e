#include "history/history.h"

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
        retryDelayMs_ = retryDelayMs_ ? std::min(retryDelayMs_ * 2, LongestRetryMs) : FirstRetryMs;
        retry_.start(retryDelayMs_);
    });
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
}

void History::setAccount(const std::optional<QString>& storageKey) {
    // Leaving an account forgets its queue in memory; the file keeps it for its return.
    if (account_ && storageKey != account_) {
        ++version_;
        pending_.clear();
    }
    account_ = storageKey;
}

void History::showGuestHistory() {
    setObjects(guestHistory_);
    emit changed();
}

void History::store() {
    if (isSignedIn()) {
        persistHistory();
        emit changeQueued();
    } else {
        guestHistory_ = objects_;
        persistHistory();
    }
}

void History::saveClip(const QVariantMap& record) {
    saveClips({record});
}

void History::saveClips(const QVariantList& records) {
    if (records.isEmpty()) return;
    // Signed out, the guest history is the very list being changed, and
    // store() hands it the result. Let go first, the list changes in place
    // rather than being copied whole, unless the writer still holds it.
    if (!isSignedIn()) guestHistory_ = QVariantList();
    positions();
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        const auto id = StringValue(record, Key::Id);
        const auto same = id ? positions_->constFind(*id) : positions_->constEnd();
        if (same != positions_->constEnd()) {
            objects_[*same] = record;
        } else {
            if (id) positions_->insert(*id, objects_.size());
            objects_.append(record);
        }
        if (isSignedIn()) pending_.append(saveChange(record));
    }
    store();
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
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        victims.insert(StringValue(record, Key::Id).value_or(QString()), record);
        if (isSignedIn()) pending_.append(deleteChange(record));
    }
    QVariantList list = objects_;
    list.removeIf([&](const QVariant& existing) {
        const QVariantMap record = existing.toMap();
        const auto same = victims.equal_range(StringValue(record, Key::Id).value_or(QString()));
        return std::find(same.first, same.second, record) != same.second;
    });
    setObjects(list);
    // One write for all of them: a write per clip would rewrite every picture
    // in the history once for each deleted clip.
    store();
    emit changed();
}

void History::expire() {
    const qlonglong days = RetentionDays(defaults_);
    if (days == 0) return;
    const double cutoff = Now() - double(days) * 86400.0;
    QVariantList expired;
    for (const QVariant& value : std::as_const(objects_)) {
        const QVariantMap record = value.toMap();
        if (StringValue(record, Key::Kind) != ClipKind::Clip) continue;
        if (!StringValue(record, Key::Board).value_or(QString()).isEmpty()) continue;
        // A clip without a readable date has no age: it stays. (In a damaged
        // file, one flipped byte in the "date" key all clips share would
        // otherwise expire the whole history.)
        const auto date = NumberValue(record, Key::Date);
        if (!date || *date >= cutoff) continue;
        expired.append(record);
    }
    deleteObjects(expired);
}

void History::enqueue(const QVariantMap& change) {
    pending_.append(change);
    persistHistory();
    emit changeQueued();
}

void History::dropOldestChange() {
    if (pending_.isEmpty()) return;
    pending_.removeFirst();
    persistHistory();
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
    if (guest.isEmpty() || (persistHistory() && waitForWrites())) {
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
