#include "sync/account_settings.h"

#include "history/capture.h"

QVariantMap AccountSettings(const Defaults& defaults) {
    const qlonglong historyKey = defaults.storedInteger(DefaultsKey::HistoryKey).value_or(9);
    qlonglong stackKey = defaults.storedInteger(DefaultsKey::StackKey).value_or(8);
    // The two shortcuts never share a letter: V (9) and C (8) swap places.
    if (stackKey == historyKey) stackKey = historyKey == 8 ? 9 : 8;
    return {
        {DefaultsKey::Retention, defaults.integerValue(DefaultsKey::Retention)},
        {DefaultsKey::Excluded,
         QVariant(ExcludedIdentifiers(defaults.stringValue(DefaultsKey::Excluded)))},
        {DefaultsKey::DisablePreviews, defaults.boolValue(DefaultsKey::DisablePreviews)},
        {DefaultsKey::AlwaysPlain, defaults.boolValue(DefaultsKey::AlwaysPlain)},
        {DefaultsKey::HistoryKey, historyKey},
        {DefaultsKey::StackKey, stackKey},
        {DefaultsKey::StartAtLogin, defaults.boolValue(DefaultsKey::StartAtLogin)},
    };
}
