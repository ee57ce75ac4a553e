#pragma once
// The binary property-list format (bplist00) written and read directly:
// going through a generic plist tree cost the history file several times its
// time budget. XML property lists are still read through libplist.

#include <QByteArray>
#include <QVariant>

#include <optional>

// Deeper than any record goes; guards the stack against hostile files.
inline constexpr int MaxPropertyListDepth = 512;

// Serialises strings, integers, reals, booleans, bytes, dates, lists and maps;
// nullopt for any other value. Null values are left out.
std::optional<QByteArray> WriteBinaryPlist(const QVariant& value);

// Parses bplist00 bytes; nullopt for anything malformed, cyclic, too deep, or
// whose shared objects, written out once per reference, would come to many
// times the file's size.
std::optional<QVariant> ReadBinaryPlist(const QByteArray& data);
