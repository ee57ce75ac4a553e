#include "platform/defaults.h"

#include <QStandardPaths>

#include <algorithm>
#include <cmath>

Defaults::Defaults(const QString& path) : settings_(path, QSettings::IniFormat) {}

void Defaults::registerDefaults(const QVariantMap& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        registered_.insert(it.key(), it.value());
}

QVariant Defaults::value(const QString& key) const {
    const QVariant stored = settings_.value(key);
    return stored.isValid() ? stored : registered_.value(key);
}

bool Defaults::isStored(const QString& key) const {
    return settings_.contains(key);
}

void Defaults::setValue(const QString& key, const QVariant& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

void Defaults::remove(const QString& key) {
    settings_.remove(key);
    settings_.sync();
}

bool Defaults::boolValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"yes") return true;
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && d != 0;
    }
    return v.toBool();
}

qlonglong Defaults::integerValue(const QString& key) const {
    return qlonglong(std::clamp(doubleValue(key), -9.0e18, 9.0e18));
}

double Defaults::doubleValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok); // settings files hold numbers as text
    return ok && std::isfinite(d) ? d : 0;
}

QString Defaults::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap) return {};
    return v.toString();
}

QString DefaultsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tavo/Tavo.conf");
}
