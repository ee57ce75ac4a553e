#include "app/tavo.h"

// The editor, the account and Snipe come next. Their
// menu items, keys and timers already reach these, which do nothing yet.

void Tavo::newText() {
    edit(std::nullopt);
}

void Tavo::edit(const std::optional<QVariantMap>&) {}

void Tavo::preview(const std::optional<QVariantMap>&) {}

void Tavo::open(const std::optional<QVariantMap>&) {}

void Tavo::rename(const std::optional<QVariantMap>&) {}

void Tavo::snipe() {}

void Tavo::account() {}

void Tavo::poll() {}

void Tavo::resumeAccountHistory() {}

void Tavo::flush() {}
