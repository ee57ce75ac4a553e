#pragma once
// Records are QVariantMaps; these are their keys and the typed readers that
// treat a missing or mistyped value as absent.

#include "history/wire_keys.h"
#include "platform/platform.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// A clip's own keys; those the protocol shares with it (id, board) and the
// session's (token, email) come from wire_keys.h.
namespace Key {
inline const QString Kind = QStringLiteral("kind");
inline const QString Date = QStringLiteral("date");
inline const QString Items = QStringLiteral("items");
inline const QString Text = QStringLiteral("text");
inline const QString Type = QStringLiteral("type");
inline const QString App = QStringLiteral("app");
inline const QString Bundle = QStringLiteral("bundle");
inline const QString Device = QStringLiteral("device");
inline const QString Site = QStringLiteral("site");
inline const QString Ocr = QStringLiteral("ocr");
inline const QString Title = QStringLiteral("title");
inline const QString Artwork = QStringLiteral("artwork");
inline const QString Role = QStringLiteral("role");
inline const QString Summary = QStringLiteral("summary");
// Marks a queued save of the sign-in merge; never sent.
inline const QString LocalMerge = QStringLiteral("localMerge");
} // namespace Key

namespace ClipKind {
inline const QString Clip = QStringLiteral("clip");
}

namespace ClipType {
inline const QString Text = QStringLiteral("Text");
inline const QString Link = QStringLiteral("Link");
inline const QString Image = QStringLiteral("Image");
inline const QString File = QStringLiteral("File");
} // namespace ClipType

// Seconds since 1970 with the fraction of the second.
double Now();

// A new lower-case UUID, 36 characters.
QString NewIdentifier();

// A new personal clip with the ten keys every clip starts with, copied in
// app (none: Tavo itself) on the computer named device. Not saved anywhere.
QVariantMap NewClip(const QVariantList& items, const std::optional<QString>& text,
                    const QString& type, const std::optional<platform::RunningApp>& app,
                    const QString& device);

// Typed readers. A number is any integer or floating value, never a boolean.
std::optional<QString> StringValue(const QVariantMap& record, const QString& key);
std::optional<double> NumberValue(const QVariantMap& record, const QString& key);
std::optional<qlonglong> IntegerValue(const QVariantMap& record, const QString& key);
std::optional<bool> BoolValue(const QVariantMap& record, const QString& key);
std::optional<QVariantList> ArrayValue(const QVariantMap& record, const QString& key);
std::optional<QVariantMap> MapValue(const QVariantMap& record, const QString& key);

// The same tests on a bare value, for top-level values and list elements.
std::optional<QString> AsString(const QVariant& value);
std::optional<double> AsNumber(const QVariant& value);
std::optional<QVariantList> AsArray(const QVariant& value);
std::optional<QVariantMap> AsMap(const QVariant& value);
