#include "app/tavo.h"

#include "platform/shortcut_keys.h"

void Tavo::registerShortcuts() {
    platform::HotKeys& hotKeys = platform_.hotKeys();
    if (historyKey_) hotKeys.unregisterHotKey(*historyKey_);
    const int keyCode =
        int(defaults_.storedInteger(DefaultsKey::HistoryKey).value_or(DefaultHistoryKey));
    historyKey_ = hotKeys.registerHotKey(keyCode);
    if (!historyKey_)
        setMessage(QStringLiteral(
            "The clipboard shortcut is already in use. Choose another in Settings."));
}

void Tavo::hotKeyPressed(int handle) {
    if (handle == historyKey_) toggle();
}
