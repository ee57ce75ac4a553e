#pragma once
// Whether one of Tavo's modal dialogs is up. The timers and the operations
// that could open a second dialog on top of it wait until it is gone.

#include <QApplication>

inline bool HasModalWindow() {
    return QApplication::activeModalWidget() != nullptr;
}
