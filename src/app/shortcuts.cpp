#include "app/tavo.h"

void Tavo::registerShortcuts() {
    platform::HotKeys& hotKeys = platform_.hotKeys();
    if (historyKey_) hotKeys.unregisterHotKey(*historyKey_);
    const int keyCode = int(defaults_.storedInteger(DefaultsKey::HistoryKey).value_or(9));
    historyKey_ = hotKeys.registerHotKey(keyCode, HotKeySignature, HotKeyId);
    if (!historyKey_)
        setMessage(QStringLiteral(
            "The clipboard shortcut is already in use. Choose another in Settings."));
}

int HotKey(Tavo* tavo, quint32 signature, quint32 id) {
    if (!tavo || signature != HotKeySignature || id != HotKeyId) return EventNotHandled;
    tavo->toggle();
    return 0;
}
