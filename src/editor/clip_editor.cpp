/*
 * Four member functions that accept an optional map and do nothing.
 */
#include "app/tavo.h"

void Tavo::edit(const std::optional<QVariantMap>&) {}

void Tavo::preview(const std::optional<QVariantMap>&) {}

void Tavo::open(const std::optional<QVariantMap>&) {}

void Tavo::rename(const std::optional<QVariantMap>&) {}
