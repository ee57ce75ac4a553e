#pragma once
// What comes from outside as QVariantMaps (the service's answers, queued
// changes, settings) is read through these typed readers, which treat a
// missing or mistyped value as absent. Clips have a type of their own (clip.h).

#include "history/wire_keys.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Marks a queued change as a save of the sign-in merge; never sent.
namespace Key {
inline const QString LocalMerge = QStringLiteral("localMerge");
}

// Typed readers. A number is any integer or floating value, never a boolean.
std::optional<QString> StringValue(const QVariantMap& record, const QString& key);
std::optional<qlonglong> IntegerValue(const QVariantMap& record, const QString& key);
std::optional<bool> BoolValue(const QVariantMap& record, const QString& key);
std::optional<QVariantMap> MapValue(const QVariantMap& record, const QString& key);

// The same tests on a bare value, for top-level values and list elements.
std::optional<QString> AsString(const QVariant& value);
std::optional<double> AsNumber(const QVariant& value);
std::optional<QVariantList> AsArray(const QVariant& value);
std::optional<QVariantMap> AsMap(const QVariant& value);
