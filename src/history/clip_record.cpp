#include "history/clip_record.h"

#include "history/ascii.h"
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

// Standard Base64 that encodes back to the very same text: anything else
// would not be written back as it was read.
std::optional<QByteArray> bytesOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString& text = *static_cast<const QString*>(value.constData());
    if (!IsAscii(text)) return std::nullopt;
    const QByteArray ascii = text.toLatin1();
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.toBase64() != ascii) return std::nullopt;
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
                item.extra.insert(it.key(), it.value());
        }
        items.append(std::move(item));
    }
    return items;
}

// Reads the value under key into field when convert can; otherwise keeps it in extra.
template <typename T, typename Convert>
void read(const QVariantMap& record, const QString& key, std::optional<T>& field,
          QVariantMap& extra, Convert convert) {
    const auto at = record.constFind(key);
    if (at == record.cend()) return;
    field = convert(*at);
    if (!field) extra.insert(key, *at);
}

template <typename T>
void write(QVariantMap& record, const QString& key, const std::optional<T>& field, auto convert) {
    if (field) record.insert(key, convert(*field));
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
    write(record, Key::Id, c.id, same);
    write(record, ClipKey::Kind, c.kind, same);
    write(record, Key::Board, c.board, same);
    write(record, ClipKey::Date, c.date, [](double date) { return date; });
    write(record, ClipKey::Type, c.type, ClipTypeName);
    write(record, ClipKey::Text, c.text, text);
    write(record, ClipKey::App, c.app, same);
    write(record, ClipKey::Bundle, c.bundle, same);
    write(record, ClipKey::Device, c.device, same);
    write(record, ClipKey::Site, c.site, text);
    write(record, ClipKey::Title, c.title, text);
    write(record, ClipKey::Ocr, c.ocr, text);
    write(record, ClipKey::Role, c.role, same);
    write(record, ClipKey::Summary, c.summary, text);
    write(record, ClipKey::Artwork, c.artwork, base64);
    write(record, ClipKey::Items, c.items, [](const QList<ClipItem>& items) {
        QVariantList list;
        list.reserve(items.size());
        for (const ClipItem& item : items) {
            QVariantMap dictionary = item.extra;
            for (const ClipFormat& format : item.formats)
                dictionary.insert(format.type, base64(format.data));
            list.append(dictionary);
        }
        return list;
    });
    return record;
}

Clip ClipFromRecord(const QVariantMap& record, StringPool& pool) {
    static const QSet<QString> known = {
        Key::Id,         Key::Board,       ClipKey::Kind, ClipKey::Date,
        ClipKey::Items,  ClipKey::Text,    ClipKey::Type, ClipKey::App,
        ClipKey::Bundle, ClipKey::Device,  ClipKey::Site, ClipKey::Ocr,
        ClipKey::Title,  ClipKey::Artwork, ClipKey::Role, ClipKey::Summary};
    ClipFields c;
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        if (!known.contains(it.key())) c.extra.insert(it.key(), it.value());
    const auto string = [](const QVariant& v) -> std::optional<QString> {
        const auto text = AsString(v);
        return text ? std::optional(ownCopy(*text)) : std::nullopt;
    };
    const auto shared = [&pool](const QVariant& v) -> std::optional<QString> {
        const auto text = AsString(v);
        return text ? std::optional(pool(*text)) : std::nullopt;
    };
    const auto text = [](const QVariant& v) -> std::optional<CompactText> {
        const auto text = AsString(v);
        return text ? std::optional(CompactText(*text)) : std::nullopt;
    };
    read(record, Key::Id, c.id, c.extra, string);
    read(record, ClipKey::Kind, c.kind, c.extra, shared);
    read(record, Key::Board, c.board, c.extra, shared);
    read(record, ClipKey::Date, c.date, c.extra, AsNumber);
    read(record, ClipKey::Type, c.type, c.extra, [](const QVariant& v) {
        const auto name = AsString(v);
        return name ? ClipTypeNamed(*name) : std::nullopt;
    });
    read(record, ClipKey::Text, c.text, c.extra, text);
    read(record, ClipKey::App, c.app, c.extra, shared);
    read(record, ClipKey::Bundle, c.bundle, c.extra, shared);
    read(record, ClipKey::Device, c.device, c.extra, shared);
    read(record, ClipKey::Site, c.site, c.extra, text);
    read(record, ClipKey::Title, c.title, c.extra, text);
    read(record, ClipKey::Ocr, c.ocr, c.extra, text);
    read(record, ClipKey::Role, c.role, c.extra, shared);
    read(record, ClipKey::Summary, c.summary, c.extra, text);
    read(record, ClipKey::Artwork, c.artwork, c.extra, bytesOf);
    read(record, ClipKey::Items, c.items, c.extra,
         [&pool](const QVariant& v) { return itemsOf(v, pool); });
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
