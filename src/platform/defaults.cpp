#include "platform/defaults.h"

#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <limits>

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

qlonglong Defaults::integerValue(const QString& key) const {
    return integerValue(key, std::numeric_limits<qlonglong>::min(),
                        std::numeric_limits<qlonglong>::max());
}

qlonglong Defaults::integerValue(const QString& key, qlonglong least, qlonglong most) const {
    const auto within = [&](const QVariant& v) -> std::optional<qlonglong> {
        const auto n = whole(v);
        if (!n || *n < least || *n > most) return std::nullopt;
        return n;
    };
    if (const auto stored = within(settings_.value(key))) return *stored;
    return within(registered_.value(key)).value_or(0);
}

double Defaults::doubleValue(const QString& key) const {
    if (const auto stored = number(settings_.value(key))) return *stored;
    return number(registered_.value(key)).value_or(0);
}

std::optional<qlonglong> Defaults::storedInteger(const QString& key) const {
    return whole(settings_.value(key));
}

QVariantMap Defaults::storedMap(const QString& key) const {
    const QVariant v = settings_.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QString Defaults::stringValue(const QString& key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QVariantMap) return {};
    return v.toString();
}

qlonglong RetentionDays(const Defaults& defaults) {
    return defaults.integerValue(DefaultsKey::Retention, 0, 36500);
}

QString DefaultsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tavo/Tavo.conf");
}
