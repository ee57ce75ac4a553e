#include "sync/account_settings.h"

#include "history/capture.h"
#include "history/record.h"
#include "platform/shortcut_keys.h"

QVariantMap AccountSettings(const Settings& defaults) {
    const qlonglong historyKey =
        ShortcutKeyOr(defaults.storedInteger(SettingsKey::HistoryKey), DefaultHistoryKey);
    qlonglong stackKey =
        ShortcutKeyOr(defaults.storedInteger(SettingsKey::StackKey), DefaultStackKey);
    // The two shortcuts never share a letter: V and C swap places.
    if (stackKey == historyKey)
        stackKey = historyKey == DefaultStackKey ? DefaultHistoryKey : DefaultStackKey;
    return {
        {SettingsKey::Retention, RetentionDays(defaults)},
        {SettingsKey::Excluded,
         QVariant(ExcludedIdentifiers(defaults.stringValue(SettingsKey::Excluded)))},
        {SettingsKey::DisablePreviews, defaults.boolValue(SettingsKey::DisablePreviews)},
        {SettingsKey::AlwaysPlain, defaults.boolValue(SettingsKey::AlwaysPlain)},
        {SettingsKey::HistoryKey, historyKey},
        {SettingsKey::StackKey, stackKey},
        {SettingsKey::StartAtLogin, defaults.boolValue(SettingsKey::StartAtLogin)},
    };
}

void ApplyAccountSettings(Settings& defaults, const QVariantMap& settings) {
    for (const QString& key :
         {SettingsKey::Retention, SettingsKey::DisablePreviews, SettingsKey::AlwaysPlain,
          SettingsKey::HistoryKey, SettingsKey::StackKey, SettingsKey::StartAtLogin}) {
        const QVariant value = settings.value(key);
        // JSON's true and false count as the numbers 1 and 0; text does not.
        const int type = value.typeId();
        if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Double ||
            type == QMetaType::Bool)
            defaults.setValue(key, value);
    }
    if (const auto excluded = AsArray(settings.value(SettingsKey::Excluded))) {
        QStringList names;
        for (const QVariant& name : *excluded)
            names.append(name.toString());
        defaults.setValue(SettingsKey::Excluded, names.join(u'\n'));
    }
}
