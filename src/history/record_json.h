#pragma once
// JSON <-> QVariant for the service's bodies. Integers stay qlonglong, other
// numbers double. Values JSON cannot hold are written in a text form: bytes as
// Base64, dates as seconds since 1970.

#include <QByteArray>
#include <QVariant>

#include <optional>

// Parses a JSON document (object or array); nullopt when it is not valid JSON.
std::optional<QVariant> JsonFromData(const QByteArray& data);

// Compact UTF-8 JSON of a map or list.
QByteArray JsonData(const QVariant& value);
