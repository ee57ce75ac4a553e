#include "app/tavo.h"

void Tavo::poll() {}

void Tavo::resumeAccountHistory() {}

void Tavo::enqueue(const QVariantMap& change) {
    pending.append(change);
    persistHistory();
    flush();
}

void Tavo::flush() {}
