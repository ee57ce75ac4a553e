#include "platform/settings.h"

#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>

Settings::Settings(const QString& path) : settings_(path, QSettings::IniFormat) {}

void Settings::registerDefaults(const QVariantMap& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        registered_.insert(it.key(), it.value());
}

QVariant Settings::value(const QString& key) const {
    const QVariant stored = settings_.value(key);
    return stored.isValid() ? stored : registered_.value(key);
}

bool Settings::isStored(const QString& key) const {
    return settings_.contains(key);
}

void Settings::setValue(const QString& key, const QVariant& value) {
    settings_.setValue(key, value);
    settings_.sync();
}

void Settings::remove(const QString& key) {
    settings_.remove(key);
    settings_.sync();
}

bool Settings::boolValue(const QString& key) const {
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

namespace {

std::optional<double> number(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap)
        return std::nullopt;
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok); // settings files hold numbers as text
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

// A number with no fraction: 0.5 days or 9.5 for a key is no setting's value,
// and read as absent rather than cut to 0 or 9.
std::optional<qlonglong> whole(const QVariant& v) {
    const auto n = number(v);
    if (!n || *n != std::trunc(*n)) return std::nullopt;
    return qlonglong(std::clamp(*n, -9.0e18, 9.0e18));
}

} // namespace

qlonglong Settings::integerValue(const QString& key) const {
    return integerValue(key, std::numeric_limits<qlonglong>::min(),
                        std::numeric_limits<qlonglong>::max());
}

qlonglong Settings::integerValue(const QString& key, qlonglong least, qlonglong most) const {
    const auto within = [&](const QVariant& v) -> std::optional<qlonglong> {
        const auto n = whole(v);
        if (!n || *n < least || *n > most) return std::nullopt;
        return n;
    };
    if (const auto stored = within(settings_.value(key))) return *stored;
    return within(registered_.value(key)).value_or(0);
}

double Settings::doubleValue(const QString& key) const {
    if (const auto stored = number(settings_.value(key))) return *stored;
    return number(registered_.value(key)).value_or(0);
}

std::optional<qlonglong> Settings::storedInteger(const QString& key) const {
    return whole(settings_.value(key));
}

QVariantMap Settings::storedMap(const QString& key) const {
    const QVariant v = settings_.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QString Settings::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap) return {};
    return v.toString();
}

qlonglong RetentionDays(const Settings& defaults) {
    return defaults.integerValue(SettingsKey::Retention, 0, 36500);
}

QString SettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tavo/Tavo.conf");
}
