#pragma once
// The binary property-list format (bplist00) written and read directly:
// going through a generic plist tree cost the history file several times its
// time budget. XML property lists are read by xml_plist.h.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// Deeper than any record goes; guards the stack against hostile files.
inline constexpr int MaxPropertyListDepth = 512;

// Writes values in the binary format again and again, as the history file
// is written after every change. Each dictionary that is an element of a list
// (a clip, a pending change) keeps its encoded objects until it changes, so
// a save encodes only the new and changed ones and copies the rest. Kept or
// not, the bytes are the same: where each object goes depends on the value
// alone. Serialises strings, integers, reals, booleans, bytes, dates, lists
// and maps; null values are left out.
class BinaryPlistEncoder {
  public:
    BinaryPlistEncoder();
    ~BinaryPlistEncoder();
    BinaryPlistEncoder(const BinaryPlistEncoder&) = delete;
    BinaryPlistEncoder& operator=(const BinaryPlistEncoder&) = delete;

    // Receives the encoding in order, a piece at a time; false stops it.
    using Output = std::function<bool(const char* data, qsizetype size)>;
    // False when a value has no property-list form or output refused a piece.
    bool encode(const QVariant& value, const Output& output);

  private:
    class Kept;
    std::unique_ptr<Kept> kept_;
};

// The whole encoding at once, keeping nothing; nullopt for a value that
// cannot be written.
std::optional<QByteArray> WriteBinaryPlist(const QVariant& value);

// Parses bplist00 bytes; nullopt for anything malformed, cyclic, too deep, or
// whose shared objects, written out once per reference, would come to many
// times the file's size.
std::optional<QVariant> ReadBinaryPlist(const QByteArray& data);
