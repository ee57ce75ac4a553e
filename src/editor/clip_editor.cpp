#include "app/tavo.h"

void Tavo::edit(const std::optional<QVariantMap>&) {}
