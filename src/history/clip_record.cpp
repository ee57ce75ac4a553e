#include "history/clip_record.h"

#include "history/record.h"
#include "platform/pasteboard_types.h"

namespace {

namespace ClipKey {
const QString Kind = QStringLiteral("kind");
const QString Date = QStringLiteral("date");
const QString Items = QStringLiteral("items");
const QString Text = QStringLiteral("text");
const QString Type = QStringLiteral("type");
const QString App = QStringLiteral("app");
const QString Bundle = QStringLiteral("bundle");
const QString Device = QStringLiteral("device");
const QString Site = QStringLiteral("site");
const QString Ocr = QStringLiteral("ocr");
const QString Title = QStringLiteral("title");
const QString Artwork = QStringLiteral("artwork");
const QString Role = QStringLiteral("role");
const QString Summary = QStringLiteral("summary");
} // namespace ClipKey

// The value of a character of the Base64 alphabet.
int sextet(char16_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

// Standard Base64 that encodes back to the very same text: padded, and
// with the bits the padding leaves over zero. Anything else would not be
// written back as it was read.
std::optional<QByteArray> bytesOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString& text = *static_cast<const QString*>(value.constData());
    const qsizetype length = text.size();
    if (length % 4 != 0) return std::nullopt;
    // Anything beyond Latin-1 becomes '?', which no Base64 has.
    auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype padding = text.endsWith(QLatin1String("==")) ? 2 : text.endsWith(u'=') ? 1 : 0;
    if (!result || result.decoded.size() != length / 4 * 3 - padding) return std::nullopt;
    if (padding > 0) {
        if (sextet(text.at(length - padding - 1).unicode()) & (padding == 2 ? 0x0f : 0x03))
            return std::nullopt;
    }
    return std::move(result.decoded);
}

// A string of its own rather than one sharing the buffer it was read into:
// a clip that kept a piece of a parsed file would keep the page it lies on
// from going back to the system with the rest of the file.
QString ownCopy(const QString& text) {
    return QString(text.constData(), text.size());
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QList<ClipItem>> itemsOf(const QVariant& value, StringPool& pool) {
    const auto list = AsArray(value);
    if (!list) return std::nullopt;
    QList<ClipItem> items;
    items.reserve(list->size());
    for (const QVariant& element : *list) {
        const auto dictionary = AsMap(element);
        if (!dictionary) return std::nullopt;
        ClipItem item;
        for (auto it = dictionary->cbegin(); it != dictionary->cend(); ++it) {
            if (auto data = bytesOf(it.value()))
                item.formats.append({pool(it.key()), std::move(*data)});
            else
                item.extra.insert(item.extra.cend(), it.key(), it.value());
        }
        items.append(std::move(item));
    }
    return items;
}

// The fields a record's keys fill.
enum class Field {
    Id,
    Kind,
    Board,
    Date,
    Type,
    Text,
    App,
    Bundle,
    Device,
    Site,
    Title,
    Ocr,
    Role,
    Summary,
    Artwork,
    Items
};

const QHash<QString, Field>& fieldsByKey() {
    static const QHash<QString, Field> fields{{Key::Id, Field::Id},
                                              {ClipKey::Kind, Field::Kind},
                                              {Key::Board, Field::Board},
                                              {ClipKey::Date, Field::Date},
                                              {ClipKey::Type, Field::Type},
                                              {ClipKey::Text, Field::Text},
                                              {ClipKey::App, Field::App},
                                              {ClipKey::Bundle, Field::Bundle},
                                              {ClipKey::Device, Field::Device},
                                              {ClipKey::Site, Field::Site},
                                              {ClipKey::Title, Field::Title},
                                              {ClipKey::Ocr, Field::Ocr},
                                              {ClipKey::Role, Field::Role},
                                              {ClipKey::Summary, Field::Summary},
                                              {ClipKey::Artwork, Field::Artwork},
                                              {ClipKey::Items, Field::Items}};
    return fields;
}

// Sets field to what was read; false, leaving it absent, when nothing could be.
template <typename T, typename U> bool set(std::optional<T>& field, std::optional<U> read) {
    field = std::move(read);
    return field.has_value();
}

std::optional<QString> ownString(const QVariant& value) {
    const auto text = AsString(value);
    return text ? std::optional(ownCopy(*text)) : std::nullopt;
}

std::optional<QString> pooled(const QVariant& value, StringPool& pool) {
    const auto text = AsString(value);
    return text ? std::optional(pool(*text)) : std::nullopt;
}

std::optional<CompactText> compact(const QVariant& value) {
    const auto text = AsString(value);
    return text ? std::optional(CompactText(*text)) : std::nullopt;
}

std::optional<ClipType> typeOf(const QVariant& value) {
    const auto name = AsString(value);
    return name ? ClipTypeNamed(*name) : std::nullopt;
}

bool read(ClipFields& c, Field field, const QVariant& value, StringPool& pool) {
    switch (field) {
    case Field::Id:
        return set(c.id, ownString(value));
    case Field::Kind:
        return set(c.kind, pooled(value, pool));
    case Field::Board:
        return set(c.board, pooled(value, pool));
    case Field::Date:
        return set(c.date, AsNumber(value));
    case Field::Type:
        return set(c.type, typeOf(value));
    case Field::Text:
        return set(c.text, compact(value));
    case Field::App:
        return set(c.app, pooled(value, pool));
    case Field::Bundle:
        return set(c.bundle, pooled(value, pool));
    case Field::Device:
        return set(c.device, pooled(value, pool));
    case Field::Site:
        return set(c.site, compact(value));
    case Field::Title:
        return set(c.title, compact(value));
    case Field::Ocr:
        return set(c.ocr, compact(value));
    case Field::Role:
        return set(c.role, pooled(value, pool));
    case Field::Summary:
        return set(c.summary, compact(value));
    case Field::Artwork:
        return set(c.artwork, bytesOf(value));
    case Field::Items:
        return set(c.items, itemsOf(value, pool));
    }
    return false;
}

template <typename T>
void write(QVariantMap& record, const QString& key, const std::optional<T>& field, auto convert) {
    if (field) record.insert(record.cend(), key, convert(*field));
}

} // namespace

StringPool::StringPool() {
    for (const QString& type : PasteboardType::Kept)
        strings_.insert(type);
    strings_.insert(ClipKind::Clip);
}

const QString& StringPool::operator()(const QString& text) {
    const auto at = strings_.constFind(text);
    return at != strings_.cend() ? *at : *strings_.insert(ownCopy(text));
}

QVariantMap ClipRecord(const Clip& clip) {
    const ClipFields& c = clip.fields();
    // The fields win over what extra kept of a value they were later given.
    QVariantMap record = c.extra;
    const auto same = [](const QString& text) { return text; };
    const auto text = [](const CompactText& text) { return text.toString(); };
    // In the keys' order: each goes at the end of the map.
    write(record, ClipKey::App, c.app, same);
    write(record, ClipKey::Artwork, c.artwork, base64);
    write(record, Key::Board, c.board, same);
    write(record, ClipKey::Bundle, c.bundle, same);
    write(record, ClipKey::Date, c.date, [](double date) { return date; });
    write(record, ClipKey::Device, c.device, same);
    write(record, Key::Id, c.id, same);
    write(record, ClipKey::Items, c.items, [](const QList<ClipItem>& items) {
        QVariantList list;
        list.reserve(items.size());
        for (const ClipItem& item : items) {
            QVariantMap dictionary = item.extra;
            for (const ClipFormat& format : item.formats)
                dictionary.insert(dictionary.cend(), format.type, base64(format.data));
            list.append(dictionary);
        }
        return list;
    });
    write(record, ClipKey::Kind, c.kind, same);
    write(record, ClipKey::Ocr, c.ocr, text);
    write(record, ClipKey::Role, c.role, same);
    write(record, ClipKey::Site, c.site, text);
    write(record, ClipKey::Summary, c.summary, text);
    write(record, ClipKey::Text, c.text, text);
    write(record, ClipKey::Title, c.title, text);
    write(record, ClipKey::Type, c.type, ClipTypeName);
    return record;
}

Clip ClipFromRecord(const QVariantMap& record, StringPool& pool) {
    const QHash<QString, Field>& fields = fieldsByKey();
    ClipFields c;
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        const auto field = fields.constFind(it.key());
        // In the record's order: each key goes at the end of extra.
        if (field == fields.cend() || !read(c, *field, it.value(), pool))
            c.extra.insert(c.extra.cend(), it.key(), it.value());
    }
    return Clip(std::move(c));
}

Clip ClipFromRecord(const QVariantMap& record) {
    StringPool pool;
    return ClipFromRecord(record, pool);
}

bool IsColour(const Clip& clip) {
    const auto type = clip->extra.constFind(ClipKey::Type);
    return type != clip->extra.cend() && AsString(*type) == u"Color";
}

QVariantList ClipRecords(const ClipList& clips) {
    QVariantList records;
    records.reserve(clips.size());
    for (const Clip& clip : clips)
        records.append(ClipRecord(clip));
    return records;
}

std::optional<ClipList> ClipsFromRecords(const QVariantList& records) {
    StringPool pool;
    ClipList clips;
    clips.reserve(records.size());
    for (const QVariant& value : records) {
        if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
        clips.append(ClipFromRecord(*static_cast<const QVariantMap*>(value.constData()), pool));
    }
    return clips;
}
