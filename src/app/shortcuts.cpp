#include "app/tavo.h"

void Tavo::registerShortcuts() {
    platform::HotKeys& hotKeys = platform.hotKeys();
    if (historyKey) hotKeys.unregisterHotKey(*historyKey);
    const int keyCode = defaults.isStored(DefaultsKey::HistoryKey)
                            ? int(defaults.integerValue(DefaultsKey::HistoryKey))
                            : 9;
    historyKey = hotKeys.registerHotKey(keyCode, HotKeySignature, HotKeyId);
    if (!historyKey)
        message =
            QStringLiteral("The clipboard shortcut is already in use. Choose another in Settings.");
}

int HotKey(Tavo* tavo, quint32 signature, quint32 id) {
    if (!tavo || signature != HotKeySignature || id != HotKeyId) return EventNotHandled;
    tavo->toggle();
    return 0;
}
