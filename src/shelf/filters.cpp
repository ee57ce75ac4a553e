#include "shelf/filters.h"

#include "history/clip_record.h"

int DateWindow(int index) {
    switch (index) {
    case 1:
        return 86400;
    case 2:
        return 604800;
    case 3:
        return 2592000;
    default:
        return 0;
    }
}

QLocale DisplayLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                           : locale;
}

namespace {
const QString DevicePrefix = QStringLiteral("Computer · ");
}

QString DeviceSourceName(const QString& device) {
    return DevicePrefix + device;
}

bool IsDeviceSource(const QString& source, const QString& device) {
    // The prefix has 11 characters, so for a device "Mac" only a source of 14 goes on to the text
    // comparisons.
    return source.size() == DevicePrefix.size() + device.size() &&
           source.startsWith(DevicePrefix) &&
           QStringView(source).sliced(DevicePrefix.size()) == device;
}

bool IsShelfRecord(const Clip& clip) {
    return clip->kind() == ClipKind::Clip && !IsColour(clip) &&
           clip->board().value_or(QString()).isEmpty();
}
