#include "app/tavo.h"

void Tavo::poll() {}

void Tavo::resumeAccountHistory() {}

void Tavo::enqueue(const QVariantMap&) {}
