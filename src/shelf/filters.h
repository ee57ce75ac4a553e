#pragma once
// Which history records the shelf shows, and the sources it offers.

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The toolbar's filter state as the record tests need it.
struct FilterState {
    QString type;       // empty: any type
    QString source;     // empty: any source
    int dateWindow = 0; // seconds; 0: any date
    QString query;      // trimmed search text
};

// The date window of each "dates" pop-up position.
int DateWindow(int index);

// A record that can be on the shelf at all: a clip of the personal history, not a colour.
bool IsShelfRecord(const QVariantMap& record);

// The names the sources pop-up lists, sorted the way a file manager sorts
// names, with the app id recorded for each app name.
struct Sources {
    QStringList names;
    QHash<QString, QString> bundles; // app name -> first non-empty id seen
    QStringList devices;             // the "Computer · …" names
};

QString DeviceSourceName(const QString& device);

// The user's locale for words and sorting; English where the system has none (C).
QLocale DisplayLocale();
