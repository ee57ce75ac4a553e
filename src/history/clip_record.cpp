#include "history/clip_record.h"

#include "history/binary_plist_reader.h"
#include "history/record.h"
#include "platform/pasteboard_types.h"

#include <thread>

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
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

// Standard Base64 that encodes back to the very same text: padded, and
// with the bits the padding leaves over zero. Anything else would not be
// written back as it was read.
std::optional<QByteArray> base64Bytes(QByteArrayView text) {
    const qsizetype length = text.size();
    if (length % 4 != 0) return std::nullopt;
    const QByteArray encoded = QByteArray::fromRawData(text.data(), length);
    auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype padding = text.endsWith("==") ? 2 : text.endsWith('=') ? 1 : 0;
    if (!result || result.decoded.size() != length / 4 * 3 - padding) return std::nullopt;
    if (padding > 0) {
        if (sextet(text.at(length - padding - 1)) & (padding == 2 ? 0x0f : 0x03))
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

// A record's value as a QVariant holds it: from the service, a journal, or
// a history file in the XML form.
class VariantValue {
  public:
    explicit VariantValue(const QVariant& value) : value_(value) {}

    std::optional<QString> string() const {
        if (value_.typeId() != QMetaType::QString) return std::nullopt;
        return ownCopy(*static_cast<const QString*>(value_.constData()));
    }
    std::optional<CompactText> text() const {
        if (value_.typeId() != QMetaType::QString) return std::nullopt;
        return CompactText(*static_cast<const QString*>(value_.constData()));
    }
    std::optional<double> number() const { return AsNumber(value_); }
    // Anything beyond Latin-1 becomes '?', which no Base64 has.
    std::optional<QByteArray> bytes() const {
        if (value_.typeId() != QMetaType::QString) return std::nullopt;
        return base64Bytes(static_cast<const QString*>(value_.constData())->toLatin1());
    }
    const QVariant& variant() const { return value_; }

    // Calls each(element) for a list's elements until one returns false;
    // false when this is no list or each did.
    template <typename Each> bool elements(Each each) const {
        const auto list = AsArray(value_);
        if (!list) return false;
        for (const QVariant& element : *list)
            if (!each(VariantValue(element))) return false;
        return true;
    }
    // Calls each(key, value) for a dictionary's pairs; false when this is no
    // dictionary.
    template <typename Each> bool entries(Each each) const {
        if (value_.typeId() != QMetaType::QVariantMap) return false;
        const auto& map = *static_cast<const QVariantMap*>(value_.constData());
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            each(it.key(), VariantValue(it.value()));
        return true;
    }

  private:
    const QVariant& value_;
};

// A record's value read from a binary property list where it lies, texts
// and Base64 taken from the file's bytes with no value made in between.
// Anything malformed fails the reader, whose caller then drops the clips.
class PlistValue {
  public:
    PlistValue(BinaryPlistReader& reader, quint64 object, int depth)
        : reader_(reader), object_(object), depth_(depth) {}

    std::optional<QString> string() const { return reader_.string(object_); }
    std::optional<CompactText> text() const {
        if (const auto latin1 = reader_.latin1(object_))
            return CompactText::fromLatin1(QByteArray(latin1->data(), latin1->size()));
        const auto text = reader_.string(object_);
        return text ? std::optional(CompactText(*text)) : std::nullopt;
    }
    std::optional<double> number() const { return reader_.number(object_); }
    std::optional<QByteArray> bytes() const {
        if (const auto latin1 = reader_.latin1(object_)) return base64Bytes(*latin1);
        const auto text = reader_.string(object_);
        return text ? base64Bytes(text->toLatin1()) : std::nullopt;
    }
    QVariant variant() const { return reader_.value(object_, depth_).value_or(QVariant()); }

    template <typename Each> bool elements(Each each) const {
        const auto list = reader_.enter(object_, BinaryPlist::Array, depth_);
        if (!list) return false;
        bool all = true;
        for (quint64 i = 0; all && i < list->count; ++i)
            all = each(PlistValue(reader_, reader_.element(*list, i), depth_ + 1));
        reader_.leave(*list);
        return all;
    }
    template <typename Each> bool entries(Each each) const {
        const auto dictionary = reader_.enter(object_, BinaryPlist::Dictionary, depth_);
        if (!dictionary) return false;
        for (quint64 i = 0; i < dictionary->count; ++i) {
            const auto key = reader_.string(reader_.key(*dictionary, i));
            if (!key) {
                reader_.fail();
                break;
            }
            each(*key, PlistValue(reader_, reader_.valueOf(*dictionary, i), depth_ + 1));
        }
        reader_.leave(*dictionary);
        return true;
    }

  private:
    BinaryPlistReader& reader_;
    quint64 object_;
    int depth_;
};

// A key that comes twice in a dictionary takes its last value, as a map
// made of the dictionary would: whatever an earlier one left goes.
template <typename V> std::optional<QList<ClipItem>> itemsOf(const V& value, ClipPool& pool) {
    QList<ClipItem> items;
    const bool read = value.elements([&](const V& element) {
        ClipItem item;
        const bool dictionary = element.entries([&](const QString& key, const V& format) {
            if (auto data = format.bytes()) {
                item.setData(pool(key), *data);
                item.extra.remove(key);
            } else {
                item.formats.removeIf([&](const ClipFormat& f) { return f.type == key; });
                item.extra.insert(key, format.variant());
            }
        });
        if (dictionary) items.append(std::move(item));
        return dictionary;
    });
    return read ? std::optional(std::move(items)) : std::nullopt;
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

template <typename V> std::optional<QString> pooled(const V& value, ClipPool& pool) {
    const auto text = value.string();
    return text ? std::optional(pool(*text)) : std::nullopt;
}

template <typename V> std::optional<ClipType> typeOf(const V& value) {
    const auto name = value.string();
    return name ? ClipTypeNamed(*name) : std::nullopt;
}

template <typename V> bool read(ClipFields& c, Field field, const V& value, ClipPool& pool) {
    switch (field) {
    case Field::Id:
        return set(c.id, value.string());
    case Field::Kind:
        return set(c.kind(), value.string());
    case Field::Board:
        return set(c.board(), value.string());
    case Field::Date:
        return set(c.date, value.number());
    case Field::Type:
        return set(c.type(), typeOf(value));
    case Field::Text:
        return set(c.text, value.text());
    case Field::App:
        return set(c.app(), value.string());
    case Field::Bundle:
        return set(c.desktopId(), value.string());
    case Field::Device:
        return set(c.device(), value.string());
    case Field::Site:
        return set(c.site(), value.text());
    case Field::Title:
        return set(c.title(), value.text());
    case Field::Ocr:
        return set(c.ocr(), value.text());
    case Field::Role:
        return set(c.role(), pooled(value, pool));
    case Field::Summary:
        return set(c.summary(), value.text());
    case Field::Artwork:
        return set(c.artwork(), value.bytes());
    case Field::Items:
        return set(c.items, itemsOf(value, pool));
    }
    return false;
}

// A clip's text is nearly always the bytes of one of its formats as well:
// held once.
void shareText(ClipFields& c) {
    if (!c.text || !c.text->isLatin1() || !c.items) return;
    for (const ClipItem& item : *c.items)
        for (const ClipFormat& format : item.formats)
            if (format.data == c.text->bytes()) {
                c.text = CompactText::fromLatin1(format.data);
                return;
            }
}

// nullopt when the record is not a dictionary.
template <typename V> std::optional<Clip> clipFrom(const V& record, ClipPool& pool) {
    const QHash<QString, Field>& fields = fieldsByKey();
    ClipFields c;
    const bool dictionary = record.entries([&](const QString& key, const V& value) {
        const auto field = fields.constFind(key);
        if (field != fields.cend() && read(c, *field, value, pool)) {
            if (!c.extra.isEmpty()) c.extra.remove(key);
        } else {
            c.extra.insert(key, value.variant());
        }
    });
    if (!dictionary) return std::nullopt;
    shareText(c);
    pool.shareCommon(c);
    return Clip(std::move(c));
}

template <typename V> std::optional<ClipList> clipsFrom(const V& records, ClipPool& pool) {
    ClipList clips;
    const bool read = records.elements([&](const V& record) {
        auto clip = clipFrom(record, pool);
        if (clip) clips.append(std::move(*clip));
        return clip.has_value();
    });
    return read ? std::optional(std::move(clips)) : std::nullopt;
}

template <typename T>
void write(QVariantMap& record, const QString& key, const std::optional<T>& field, auto convert) {
    if (field) record.insert(record.cend(), key, convert(*field));
}

// Below this, a second thread costs more than it saves.
constexpr quint64 ClipsReadOnTwoThreads = 4096;

} // namespace

ClipPool::ClipPool() {
    for (const QString& type : PasteboardType::Kept)
        strings_.insert(type);
}

const QString& ClipPool::operator()(const QString& text) {
    const auto at = strings_.constFind(text);
    return at != strings_.cend() ? *at : *strings_.insert(ownCopy(text));
}

void ClipPool::shareCommon(ClipFields& clip) {
    const auto at = commons_.constFind(clip.common());
    if (at != commons_.cend()) {
        clip.shareCommon(*at);
        return;
    }
    ClipFields holder;
    holder.shareCommon(clip);
    commons_.insert(clip.common(), holder);
}

QVariantMap ClipRecord(const Clip& clip) {
    const ClipFields& c = clip.fields();
    // The fields win over what extra kept of a value they were later given.
    QVariantMap record = c.extra;
    const auto same = [](const QString& text) { return text; };
    const auto text = [](const CompactText& text) { return text.toString(); };
    // In the keys' order: each goes at the end of the map.
    write(record, ClipKey::App, c.app(), same);
    write(record, ClipKey::Artwork, c.artwork(), base64);
    write(record, Key::Board, c.board(), same);
    write(record, ClipKey::Bundle, c.desktopId(), same);
    write(record, ClipKey::Date, c.date, [](double date) { return date; });
    write(record, ClipKey::Device, c.device(), same);
    write(record, Key::Id, c.id, [](const ClipId& id) { return id.toString(); });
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
    write(record, ClipKey::Kind, c.kind(), same);
    write(record, ClipKey::Ocr, c.ocr(), text);
    write(record, ClipKey::Role, c.role(), same);
    write(record, ClipKey::Site, c.site(), text);
    write(record, ClipKey::Summary, c.summary(), text);
    write(record, ClipKey::Text, c.text, text);
    write(record, ClipKey::Title, c.title(), text);
    write(record, ClipKey::Type, c.type(), ClipTypeName);
    return record;
}

Clip ClipFromRecord(const QVariantMap& record, ClipPool& pool) {
    return *clipFrom(VariantValue(QVariant(record)), pool);
}

Clip ClipFromRecord(const QVariantMap& record) {
    ClipPool pool;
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
    ClipPool pool;
    return clipsFrom(VariantValue(QVariant(records)), pool);
}

std::optional<ClipList> ClipsFromPlist(BinaryPlistReader& reader, quint64 list, int depth,
                                       ClipPool& pool) {
    const auto entered = reader.enter(list, BinaryPlist::Array, depth);
    if (!entered) return std::nullopt;
    const auto clipsIn = [&entered](BinaryPlistReader& in, quint64 from, quint64 to,
                                    ClipPool& strings) -> std::optional<ClipList> {
        ClipList clips;
        clips.reserve(qsizetype(to - from));
        for (quint64 i = from; i < to; ++i) {
            auto clip =
                clipFrom(PlistValue(in, in.element(*entered, i), entered->depth + 1), strings);
            if (!clip) return std::nullopt;
            clips.append(std::move(*clip));
        }
        return clips;
    };
    // A long history is read on two threads, each half by a reader of its
    // own, and their readings joined: launch waits for the longest half.
    const quint64 count = entered->count;
    const quint64 half = count >= ClipsReadOnTwoThreads ? count / 2 : count;
    std::optional<BinaryPlistReader> other;
    std::optional<ClipList> second = ClipList();
    std::thread secondHalf;
    if (half < count) {
        other.emplace(reader.bytes());
        secondHalf = std::thread([&] {
            ClipPool strings;
            second = clipsIn(*other, half, count, strings);
        });
    }
    auto first = clipsIn(reader, 0, half, pool);
    if (other) {
        secondHalf.join();
        reader.absorb(*other);
    }
    reader.leave(*entered);
    if (!first || !second) return std::nullopt;
    first->append(std::move(*second));
    return first;
}
