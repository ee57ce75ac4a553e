#pragma once
// Whether text is all ASCII, by Qt's vectorised scan. Qt keeps that scan
// among its private functions: this is the one place Tavo reaches for it.

#include <QString>
#include <QStringView>

inline bool IsAscii(QStringView text) {
    return QtPrivate::isAscii(text);
}
