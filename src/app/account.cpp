#include "app/tavo.h"

#include "sync/account_settings.h"

void Tavo::account() {
    accountForms_.account();
}

void Tavo::applyAccountSettings(const QVariantMap& settings) {
    ApplyAccountSettings(defaults_, settings);
    registerShortcuts();
    // Quietly: the user did not ask for this change on this computer.
    settingsWindow_.updateAutostart(defaults_.boolValue(SettingsKey::StartAtLogin), false);
}
