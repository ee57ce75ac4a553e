#include "app/tavo.h"

void Tavo::capture() {}
