#include "app/tavo.h"

void Tavo::expire() {}
