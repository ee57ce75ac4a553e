#include "history/history.h"

#include "history/record.h"

namespace {

QVariantMap saveChange(const QVariantMap& record) {
    return {{QStringLiteral("action"), QStringLiteral("save")},
            {Key::Id, record.value(Key::Id)},
            {Key::Board, StringValue(record, Key::Board).value_or(QString())},
            {QStringLiteral("value"), record}};
}

QVariantMap deleteChange(const QVariantMap& record) {
    return {{QStringLiteral("action"), QStringLiteral("delete")},
            {Key::Id, record.value(Key::Id)},
            {Key::Board, StringValue(record, Key::Board).value_or(QString())}};
}

} // namespace

History::History(platform::Platform& platform, Defaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    deviceName_ = platform.workspace().hostDisplayName();
    if (deviceName_.isEmpty()) deviceName_ = QStringLiteral("Mac");
}

std::optional<QVariantMap> History::clipWithId(const QString& id) const {
    for (const QVariant& value : objects_) {
        QVariantMap record = value.toMap();
        if (StringValue(record, Key::Id) == id) return record;
    }
    return std::nullopt;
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
    objects_ = guestHistory_;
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
    QVariantList list = objects_;
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        const auto id = StringValue(record, Key::Id);
        auto same = list.end();
        if (id) {
            same = std::find_if(list.begin(), list.end(), [&](const QVariant& existing) {
                return StringValue(existing.toMap(), Key::Id) == id;
            });
        }
        if (same != list.end())
            *same = record;
        else
            list.append(record);
        if (isSignedIn()) pending_.append(saveChange(record));
    }
    objects_ = list;
    store();
    emit changed();
}

void History::deleteObject(const QVariantMap& record) {
    deleteObjects({record});
}

void History::deleteObjects(const QVariantList& records) {
    if (records.isEmpty()) return;
    QVariantList list = objects_;
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        list.removeIf([&](const QVariant& existing) { return existing.toMap() == record; });
        if (isSignedIn()) pending_.append(deleteChange(record));
    }
    objects_ = list;
    // One write for all of them: a write per clip would rewrite every picture
    // in the history once for each deleted clip.
    store();
    emit changed();
}

void History::expire() {
    const qlonglong days = defaults_.integerValue(DefaultsKey::Retention);
    if (days == 0) return;
    const double cutoff = Now() - double(days) * 86400.0;
    QVariantList expired;
    for (const QVariant& value : std::as_const(objects_)) {
        const QVariantMap record = value.toMap();
        if (StringValue(record, Key::Kind) != ClipKind::Clip) continue;
        if (!StringValue(record, Key::Board).value_or(QString()).isEmpty()) continue;
        if (NumberValue(record, Key::Date).value_or(0) >= cutoff) continue;
        expired.append(record);
    }
    deleteObjects(expired);
}

void History::enqueue(const QVariantMap& change) {
    pending_.append(change);
    persistHistory();
    emit changeQueued();
}
