#include "app/tavo.h"

#include "platform/shortcut_keys.h"

void Tavo::registerShortcuts() {
    platform::HotKeys& hotKeys = platform_.hotKeys();
    if (historyKey_) hotKeys.unregisterHotKey(*historyKey_);
    const int keyCode =
        int(ShortcutKeyOr(defaults_.storedInteger(SettingsKey::HistoryKey), DefaultHistoryKey));
    historyKey_ = hotKeys.registerHotKey(keyCode, QStringLiteral("Open or close Tavo’s shelf"));
    if (!historyKey_)
        setMessage(QStringLiteral(
            "The clipboard shortcut is already in use. Choose another in Settings."));
}

void Tavo::hotKeyPressed(int handle) {
    // An empty historyKey_ equals no handle, so nothing happens without a registered shortcut.
    if (handle == historyKey_) toggle();
}

void Tavo::hotKeyRefused(int handle) {
    // A late refusal of a replaced key must not drop the current one.
    if (handle != historyKey_) return;
    historyKey_.reset();
    setMessage(QStringLiteral("The desktop didn’t grant the clipboard shortcut. Allow it in the "
                              "desktop’s keyboard settings, or bind tavo --toggle to a key "
                              "there."));
}
