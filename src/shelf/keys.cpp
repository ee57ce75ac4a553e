#include "app/tavo.h"

bool Tavo::key(QKeyEvent*) {
    return false;
}
