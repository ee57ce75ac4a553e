#include "app/tavo.h"

void Tavo::loadLocalHistory() {}
