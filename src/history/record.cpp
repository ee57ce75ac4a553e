#include "history/record.h"

std::optional<QString> AsString(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<double> AsNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QVariantList> AsArray(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList) return value.toList();
    if (value.typeId() == QMetaType::QStringList) return value.toList();
    return std::nullopt;
}

std::optional<QVariantMap> AsMap(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}

std::optional<QString> StringValue(const QVariantMap& record, const QString& key) {
    return AsString(record.value(key));
}

std::optional<qlonglong> IntegerValue(const QVariantMap& record, const QString& key) {
    const QVariant value = record.value(key);
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        if (d != d || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<qlonglong>(d);
    }
    if (!AsNumber(value)) return std::nullopt;
    return value.toLongLong();
}

std::optional<bool> BoolValue(const QVariantMap& record, const QString& key) {
    const QVariant value = record.value(key);
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

std::optional<QVariantMap> MapValue(const QVariantMap& record, const QString& key) {
    return AsMap(record.value(key));
}
