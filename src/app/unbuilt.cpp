#include "app/tavo.h"

// Snipe comes next. Its menu item already reaches this, which does nothing yet.

void Tavo::snipe() {}
