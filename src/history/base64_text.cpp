/*
 * Converts record values from QString to Base64Text and decodes either form to bytes. Reading goes
 * through characters(), which accepts both, so callers need not know whether a record was
 * compacted. Compacting first scans a record through const access and changes it only when a
 * string is left to convert, so shared records are not copied for nothing and a second pass finds
 * no work.
 */
#include "history/base64_text.h"

#include "history/ascii.h"
#include "history/record.h"
#include "platform/pasteboard_types.h"

#include <QVariantList>

namespace {

const QMetaType Compact = QMetaType::fromType<Base64Text>();

// The caller must have checked the type first: the cast itself checks nothing.
template <typename T> const T& as(const QVariant& value) {
    return *static_cast<const T*>(value.constData());
}

// QVariant::data() detaches, so a value shared with another QVariant is copied here before it is
// written.
template <typename T> T& changing(QVariant& value) {
    return *static_cast<T*>(value.data());
}

bool asciiString(const QVariant& value) {
    return value.typeId() == QMetaType::QString && IsAscii(as<QString>(value));
}

bool needsCompacting(const QVariantMap& record) {
    if (asciiString(record.value(Key::Artwork))) return true;
    const QVariant items = record.value(Key::Items);
    if (items.typeId() != QMetaType::QVariantList) return false;
    for (const QVariant& item : as<QVariantList>(items))
        if (item.typeId() == QMetaType::QVariantMap)
            for (const QVariant& value : as<QVariantMap>(item))
                if (asciiString(value)) return true;
    return false;
}

std::optional<QByteArray> characters(const QVariant& value) {
    if (value.metaType() == Compact) return as<Base64Text>(value).ascii;
    // ASCII gives one Latin-1 byte per character, so nothing is lost.
    if (asciiString(value)) return as<QString>(value).toLatin1();
    return std::nullopt;
}

} // namespace

QVariant Base64Value(const QByteArray& data) {
    return QVariant::fromValue(Base64Text{data.toBase64()});
}

QVariant HeldAsBase64Text(const QVariant& value) {
    if (!asciiString(value)) return value;
    return QVariant::fromValue(Base64Text{as<QString>(value).toLatin1()});
}

const QSet<QString>& Base64Keys() {
    static const QSet<QString> keys = [] {
        QSet<QString> keys(PasteboardType::Kept.cbegin(), PasteboardType::Kept.cend());
        keys.insert(Key::Artwork);
        return keys;
    }();
    return keys;
}

QByteArray Base64Characters(const QVariant& value) {
    return characters(value).value_or(QByteArray());
}

std::optional<QByteArray> DecodeBase64(const QByteArray& ascii) {
    // Qt's decoder accepts text without its padding, so this length check is what demands it: "QQ"
    // is refused here, while "QQ==" passes and gives the single byte "A".
    if (ascii.size() % 4 != 0) return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

std::optional<QByteArray> DecodeBase64(const QVariant& value) {
    const auto text = characters(value);
    return text ? DecodeBase64(*text) : std::nullopt;
}

// Changed in place: a record freshly read is held once, so nothing is copied;
// one that is shared is copied before it changes, as any QVariantMap is.
void HoldBase64Compactly(QVariantMap& record) {
    if (!needsCompacting(record)) return;
    if (const auto artwork = record.find(Key::Artwork); artwork != record.end())
        *artwork = HeldAsBase64Text(*artwork);
    const auto items = record.find(Key::Items);
    if (items == record.end() || items->typeId() != QMetaType::QVariantList) return;
    // Goes by type, not by key: every ASCII string in an item is converted.
    for (QVariant& item : changing<QVariantList>(*items))
        if (item.typeId() == QMetaType::QVariantMap)
            for (QVariant& value : changing<QVariantMap>(item))
                value = HeldAsBase64Text(value);
}

void HoldBase64Compactly(QVariantList& records) {
    for (qsizetype i = 0; i < records.size(); ++i) {
        // at() leaves a shared list shared; the detaching records[i] is used only once a change is
        // certain.
        if (records.at(i).typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap& record = as<QVariantMap>(records.at(i));
        const auto saved = record.constFind(Key::Value);
        const bool savedNeeds = saved != record.constEnd() &&
                                saved->typeId() == QMetaType::QVariantMap &&
                                needsCompacting(as<QVariantMap>(*saved));
        if (!savedNeeds && !needsCompacting(record)) continue;
        QVariantMap& changed = changing<QVariantMap>(records[i]);
        HoldBase64Compactly(changed);
        // Looked up again in the changed map, since detaching may leave the earlier iterator in
        // the old copy. savedNeeds already proves that the key exists and holds a map.
        if (savedNeeds) HoldBase64Compactly(changing<QVariantMap>(*changed.find(Key::Value)));
    }
}
