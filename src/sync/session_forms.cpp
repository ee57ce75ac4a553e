#include "app/tavo.h"

void Tavo::account() {}
