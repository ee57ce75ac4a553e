#include "app/tavo.h"

void Tavo::showShelf() {}

void Tavo::dismissShelfRestoringFocus(bool) {}

void Tavo::dismissForOutsideClick() {}

bool Tavo::key(QKeyEvent*) {
    return false;
}

void Tavo::updateSources() {}

void Tavo::refresh() {}

void Tavo::enrich(const QVariantMap&, const QUrl&) {}
