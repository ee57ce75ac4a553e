#include "app/tavo.h"

#include "history/record.h"

namespace {

QVariantMap deleteChange(const QVariantMap& record) {
    return {{QStringLiteral("action"), QStringLiteral("delete")},
            {Key::Id, record.value(Key::Id)},
            {Key::Board, StringValue(record, Key::Board).value_or(QString())}};
}

} // namespace

void Tavo::storeGuestHistory() {
    guestHistory = objects;
    persistHistory();
}

void Tavo::saveClip(const QVariantMap& record) {
    QVariantList list = objects;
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
    objects = list;

    if (token)
        enqueue({{QStringLiteral("action"), QStringLiteral("save")},
                 {Key::Id, record.value(Key::Id)},
                 {Key::Board, StringValue(record, Key::Board).value_or(QString())},
                 {QStringLiteral("value"), record}});
    else
        storeGuestHistory();
    updateSources();
    refresh();
}

void Tavo::removeObject(const QVariantMap& record) {
    QVariantList list = objects;
    list.removeIf([&](const QVariant& existing) { return existing.toMap() == record; });
    objects = list;
    if (token) enqueue(deleteChange(record));
}

void Tavo::deleteObject(const QVariantMap& record) {
    removeObject(record);
    if (!token) storeGuestHistory();
}

void Tavo::expire() {
    const qlonglong days = defaults.integerValue(DefaultsKey::Retention);
    if (days == 0) return;
    const double cutoff = Now() - double(days) * 86400.0;
    int removed = 0;
    for (const QVariant& value : QVariantList(objects)) {
        const QVariantMap record = value.toMap();
        if (StringValue(record, Key::Kind) != ClipKind::Clip) continue;
        if (!StringValue(record, Key::Board).value_or(QString()).isEmpty()) continue;
        if (NumberValue(record, Key::Date).value_or(0) >= cutoff) continue;
        removeObject(record);
        ++removed;
    }
    // One write for the whole pass: a write per clip would rewrite every
    // picture in the history once for each expired clip.
    if (removed > 0 && !token) storeGuestHistory();
}
