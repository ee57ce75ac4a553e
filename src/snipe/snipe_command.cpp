#include "app/tavo.h"

void Tavo::snipe() {}
