#pragma once
// Property lists <-> QVariant. Data becomes QByteArray, dates QDateTime (UTC),
// integers qlonglong, reals double; every key passes through.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Parses a binary or XML property list; nullopt when the bytes are not one.
std::optional<QVariant> PropertyListFromData(const QByteArray& data);

// Serialises to the binary format (version 1.0); nullopt when a value has no
// property-list form. Null values are left out: property lists cannot hold them.
std::optional<QByteArray> BinaryPropertyList(const QVariant& value);
