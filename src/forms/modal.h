#pragma once
// Whether one of Tavo's modal dialogs is up. The timers and the operations
// that could open a second dialog on top of it wait until it is gone.

#include <QApplication>
#include <QWidget>

inline bool HasModalWindow() {
    return QApplication::activeModalWidget() != nullptr;
}

// Brings the dialog that is up to the front with the keyboard focus; false
// when none is.
inline bool RaiseModalWindow() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return false;
    dialog->raise();
    dialog->activateWindow();
    return true;
}
