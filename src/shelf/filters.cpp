#include "shelf/filters.h"

#include "history/record.h"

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

QString DeviceSourceName(const QString& device) {
    return QStringLiteral("Computer · ") + device;
}

bool IsShelfRecord(const QVariantMap& record) {
    return StringValue(record, Key::Kind) == ClipKind::Clip &&
           StringValue(record, Key::Type) != u"Color" &&
           StringValue(record, Key::Board).value_or(QString()).isEmpty();
}
