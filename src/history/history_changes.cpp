#include "history/history.h"

#include "history/clip_record.h"
#include "history/record.h"

#include <QMultiHash>

#include <algorithm>

namespace {

const QString SaveFailed = QStringLiteral("Tavo couldn’t save local clipboard history.");
constexpr int FirstRetryMs = 1000, LongestRetryMs = 60000;

QVariant idOf(const Clip& clip) {
    return clip->id ? QVariant(*clip->id) : QVariant();
}

QVariantMap saveChange(const Clip& clip) {
    return {{Key::Action, Action::Save},
            {Key::Id, idOf(clip)},
            {Key::Board, clip->board.value_or(QString())},
            {Key::Value, ClipRecord(clip)}};
}

QVariantMap deleteChange(const Clip& clip) {
    return {{Key::Action, Action::Delete},
            {Key::Id, idOf(clip)},
            {Key::Board, clip->board.value_or(QString())}};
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

std::optional<Clip> History::clipWithId(const QString& id) const {
    const auto position = positions().constFind(id);
    if (position == positions().cend()) return std::nullopt;
    return objects_.at(*position);
}

const QHash<QString, qsizetype>& History::positions() const {
    if (!positions_) {
        // Where each id sits (its first record), so that a save or a lookup
        // is not a pass over a history of tens of thousands of clips.
        positions_.emplace();
        positions_->reserve(objects_.size());
        for (qsizetype i = 0; i < objects_.size(); ++i) {
            const auto& id = objects_.at(i)->id;
            if (id && !positions_->contains(*id)) positions_->insert(*id, i);
        }
    }
    return *positions_;
}

void History::setObjects(const ClipList& objects) {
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

void History::saveClip(const Clip& clip) {
    saveClips({clip});
}

void History::saveClips(const ClipList& clips) {
    if (clips.isEmpty()) return;
    // Signed out, the guest history is the very list being changed, and
    // store() hands it the result. Let go first, the list changes in place
    // rather than being copied whole, unless the writer still holds it.
    if (!isSignedIn()) guestHistory_ = ClipList();
    positions();
    for (const Clip& clip : clips) {
        const auto& id = clip->id;
        const auto same = id ? positions_->constFind(*id) : positions_->constEnd();
        if (same != positions_->constEnd()) {
            objects_[*same] = clip;
        } else {
            if (id) positions_->insert(*id, objects_.size());
            objects_.append(clip);
        }
        if (isSignedIn()) pending_.append(saveChange(clip));
    }
    store();
    emit changed();
}

void History::deleteObject(const Clip& clip) {
    deleteObjects({clip});
}

void History::deleteObjects(const ClipList& clips) {
    if (clips.isEmpty()) return;
    // Only the very clips given go, compared whole; looked up by id, so that
    // expiring tens of thousands of clips is one pass, not one pass each.
    QMultiHash<QString, Clip> victims;
    for (const Clip& clip : clips) {
        victims.insert(clip->id.value_or(QString()), clip);
        if (isSignedIn()) pending_.append(deleteChange(clip));
    }
    ClipList list = objects_;
    list.removeIf([&](const Clip& existing) {
        const auto same = victims.equal_range(existing->id.value_or(QString()));
        return std::find(same.first, same.second, existing) != same.second;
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
    ClipList expired;
    for (const Clip& clip : std::as_const(objects_)) {
        if (clip->kind != ClipKind::Clip) continue;
        if (!clip->board.value_or(QString()).isEmpty()) continue;
        // A clip without a readable date has no age: it stays. (In a damaged
        // file, one flipped byte in the "date" key all clips share would
        // otherwise expire the whole history.)
        if (!clip->date || *clip->date >= cutoff) continue;
        expired.append(clip);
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
            return clip->board && clip->board == board && clip->id == id;
        });
        const auto record = MapValue(change, Key::Value);
        if (action == Action::Save && !record) continue;
        if (same != list.end()) list.erase(same);
        if (action == Action::Save) list.append(ClipFromRecord(*record));
    }
    return list;
}
