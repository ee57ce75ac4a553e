#include "history/record.h"

#include <QDateTime>
#include <QUuid>

#include <chrono>

double Now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QString NewIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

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

std::optional<double> NumberValue(const QVariantMap& record, const QString& key) {
    return AsNumber(record.value(key));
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

std::optional<QVariantList> ArrayValue(const QVariantMap& record, const QString& key) {
    return AsArray(record.value(key));
}

std::optional<QVariantMap> MapValue(const QVariantMap& record, const QString& key) {
    return AsMap(record.value(key));
}

QVariantMap NewClip(const QVariantList& items, const std::optional<QString>& text,
                    const QString& type, const std::optional<platform::RunningApp>& app,
                    const QString& device) {
    return {
        {Key::Id, NewIdentifier()},
        {Key::Kind, ClipKind::Clip},
        {Key::Board, QString()},
        {Key::Date, Now()},
        {Key::Items, items},
        {Key::Text, text.value_or(QString())},
        {Key::Type, type},
        {Key::App, app ? app->name : QStringLiteral("Tavo")},
        {Key::Bundle, app ? app->bundleId : QString()},
        {Key::Device, device},
    };
}
