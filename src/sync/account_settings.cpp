#include "sync/account_settings.h"

#include "history/capture.h"
#include "history/record.h"
#include "platform/shortcut_keys.h"

QVariantMap AccountSettings(const Defaults& defaults) {
    const qlonglong historyKey =
        ShortcutKeyOr(defaults.storedInteger(DefaultsKey::HistoryKey), DefaultHistoryKey);
    qlonglong stackKey =
        ShortcutKeyOr(defaults.storedInteger(DefaultsKey::StackKey), DefaultStackKey);
    // The two shortcuts never share a letter: V and C swap places.
    if (stackKey == historyKey)
        stackKey = historyKey == DefaultStackKey ? DefaultHistoryKey : DefaultStackKey;
    return {
        {DefaultsKey::Retention, RetentionDays(defaults)},
        {DefaultsKey::Excluded,
         QVariant(ExcludedIdentifiers(defaults.stringValue(DefaultsKey::Excluded)))},
        {DefaultsKey::DisablePreviews, defaults.boolValue(DefaultsKey::DisablePreviews)},
        {DefaultsKey::AlwaysPlain, defaults.boolValue(DefaultsKey::AlwaysPlain)},
        {DefaultsKey::HistoryKey, historyKey},
        {DefaultsKey::StackKey, stackKey},
        {DefaultsKey::StartAtLogin, defaults.boolValue(DefaultsKey::StartAtLogin)},
    };
}

void ApplyAccountSettings(Defaults& defaults, const QVariantMap& settings) {
    for (const QString& key :
         {DefaultsKey::Retention, DefaultsKey::DisablePreviews, DefaultsKey::AlwaysPlain,
          DefaultsKey::HistoryKey, DefaultsKey::StackKey, DefaultsKey::StartAtLogin}) {
        const QVariant value = settings.value(key);
        // JSON's true and false count as the numbers 1 and 0; text does not.
        const int type = value.typeId();
        if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Double ||
            type == QMetaType::Bool)
            defaults.setValue(key, value);
    }
    if (const auto excluded = AsArray(settings.value(DefaultsKey::Excluded))) {
        QStringList names;
        for (const QVariant& name : *excluded)
            names.append(name.toString());
        defaults.setValue(DefaultsKey::Excluded, names.join(u'\n'));
    }
}
