#include "app/tavo.h"

void Tavo::cardClick(PasteCard*, QMouseEvent*) {}

bool Tavo::highlightCardForMenu(PasteCard*) {
    return false;
}
