#pragma once
// The shelf's window and its widgets, found as a user finds them on the
// screen, for the tests and benchmarks that press keys and click in it.

#include "shelf/history_panel.h"

#include <QApplication>
#include <QLineEdit>

// The shelf's window; nullptr before the shelf was first shown.
inline HistoryPanel* ShelfWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<HistoryPanel*>(window)) return panel;
    return nullptr;
}

// A widget of the shelf's window, the first of its kind.
template <typename Widget> Widget* ShelfWidget() {
    HistoryPanel* window = ShelfWindow();
    return window ? window->findChild<Widget*>() : nullptr;
}

inline QLineEdit* ShelfSearchField() {
    return ShelfWidget<QLineEdit>();
}
