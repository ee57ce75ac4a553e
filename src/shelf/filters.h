#pragma once
// Which history records the shelf shows, and the sources it offers.

#include "history/clip.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

// The toolbar's filter state as the record tests need it.
struct FilterState {
    QString type;       // empty: any type
    QString source;     // empty: any source
    int dateWindow = 0; // seconds; 0: any date
    QString query;      // trimmed search text
};

// The date window of each "dates" pop-up position.
int DateWindow(int index);

// A clip that can be on the shelf at all: a clip of the personal history, not a colour.
bool IsShelfRecord(const Clip& clip);

// The names the sources pop-up lists, sorted the way a file manager sorts
// names, with the desktop id recorded for each app name.
struct Sources {
    QStringList names;
    QHash<QString, QString> desktopIds; // app name -> first non-empty desktop id seen
    QStringList devices;                // the "Computer · …" names
};

QString DeviceSourceName(const QString& device);
// Whether source is the sources name of device, without making the name.
bool IsDeviceSource(const QString& source, const QString& device);

// The user's locale for words and sorting; English where the system has none (C).
QLocale DisplayLocale();
