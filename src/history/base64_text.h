#pragma once
// The bytes of a clip's formats and artwork are held as Base64 text, as the
// history file and the account service keep them. A history is mostly this
// text, so it is held as its ASCII bytes rather than as a QString, which takes
// twice the memory, and is written to the file as it stands.

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct Base64Text {
    QByteArray ascii;
    friend bool operator==(const Base64Text& a, const Base64Text& b) { return a.ascii == b.ascii; }
};
Q_DECLARE_TYPEINFO(Base64Text, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Base64Text)

// What a record holds for these bytes.
QVariant Base64Value(const QByteArray& data);

// The text of a value held either way (Base64Text, or a QString as JSON and
// XML property lists give it); empty for anything else.
QByteArray Base64Characters(const QVariant& value);

// Strict standard Base64 (padding required, no other characters); nullopt
// otherwise. The value may be held either way.
std::optional<QByteArray> DecodeBase64(const QByteArray& ascii);
std::optional<QByteArray> DecodeBase64(const QVariant& value);

// An ASCII string as Base64Text; anything else as it is.
QVariant HeldAsBase64Text(const QVariant& value);

// The keys under which records hold Base64 text: each format of an item,
// and the artwork.
const QSet<QString>& Base64Keys();

// Turns the Base64 strings of a record's formats and artwork into Base64Text
// in place; other values, and strings that are not ASCII, stay as they are.
void HoldBase64Compactly(QVariantMap& record);
// The same for each record of a list, and for the record each change saves.
void HoldBase64Compactly(QVariantList& records);
