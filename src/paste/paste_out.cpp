#include "app/tavo.h"

bool Tavo::directPasteEnabled() {
    return platform.keySender().canSendKeys();
}

void Tavo::accessibility() {
    if (!directPasteEnabled()) platform.keySender().requestPermission();
}
