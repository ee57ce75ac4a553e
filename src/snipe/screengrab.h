#pragma once
// What a Snipe run keeps and reports: the screengrab's size and file name,
// the file written without ever replacing another, and the outcome told to
// the user from what saving and recognition gave.

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

// Every failure of a Snipe run; the message is what the user is shown.
struct SnipeFailure {
    QString domain;
    int code = 1;
    QString message;
    bool operator==(const SnipeFailure&) const = default;
};
SnipeFailure SnipeError(const QString& message);

// The pixels of a selection of this many points: each side times the
// screen's scale, rounded up to a whole pixel.
QSize ScreengrabPixels(const QSizeF& points, double scale);
// The part of a whole screen's picture (at that scale) that a selection in
// points covers; null when the picture has none of it.
QImage CropScreengrab(const QImage& screen, const QRect& points, double scale);
// The picture as PNG bytes; nullopt when it cannot be encoded.
std::optional<QByteArray> ScreengrabPng(const QImage& image);

// "Tavo Snipe 2025-03-07 at 09.05.41.png" for that local time, whatever the
// user's locale.
QString ScreengrabName(const QDateTime& at);
// The name to use when that one is taken: the first 8 characters of a new
// upper-case UUID in parentheses before the extension.
QString ScreengrabCollisionName(const QString& name);

// Writes the PNG into the folder under its name for that time, or the
// collision name when a file has it; an existing file is never replaced.
// The error text when it could not be written.
std::optional<QString> SaveScreengrab(const QByteArray& png, const QString& folder,
                                      const QDateTime& at);

struct SnipeOutcome {
    std::optional<QString> text;
    std::optional<SnipeFailure> error;
};

// What a run ends with. saveError: why the file could not be written (when
// a folder was set); lines: the recognised lines, nullopt when recognition
// failed.
SnipeOutcome DecideSnipeOutcome(const std::optional<QString>& folder,
                                const std::optional<QString>& saveError,
                                const std::optional<QStringList>& lines);
