#pragma once
// The binary property-list format (bplist00) written and read directly:
// going through a generic plist tree cost the history file several times its
// time budget. XML property lists are read by xml_plist.h.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// Deeper than any record goes; guards the stack against hostile files.
inline constexpr int MaxPropertyListDepth = 512;

// Receives an encoding in order, a piece at a time; false stops it.
using BinaryPlistOutput = std::function<bool(const char* data, qsizetype size)>;

// Writes value in the binary format, in one pass, into output: each object
// after the objects it holds, each dictionary key once, shared by every
// dictionary that has it. Nothing is kept from one call to the next; beside
// the bytes on their way, only the table of where each object begins and
// that of the keys grow with the value. Serialises strings, integers, reals,
// booleans, bytes, dates, lists and maps; null values are left out. False for a value with no
// property-list form, found on the way, or when output refused a piece:
// what output has had by then is no whole file.
bool EncodeBinaryPlist(const QVariant& value, const BinaryPlistOutput& output);

// The whole encoding at once; nullopt for a value that cannot be written.
std::optional<QByteArray> WriteBinaryPlist(const QVariant& value);

// Parses bplist00 bytes; nullopt for anything malformed, cyclic, too deep, or
// whose shared objects, written out once per reference, would come to many
// times the file's size.
std::optional<QVariant> ReadBinaryPlist(QByteArrayView data);
