#include "app/tavo.h"

// The account and Snipe come next. Their menu items, keys and timers
// already reach these, which do nothing yet.

void Tavo::snipe() {}

void Tavo::account() {}
