#include "app/tavo.h"

void Tavo::settings() {}
