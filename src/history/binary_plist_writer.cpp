#include "history/binary_plist.h"

#include "history/ascii.h"
#include "history/binary_plist_format.h"
#include "history/binary_plist_sink.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

// Layout, which depends on the value alone: the header, every dictionary key
// once in sorted order, then every other object after its children, in
// order, the root last. A history appends each new copy to its list, so the
// older clips stay where they were: their kept encodings are copied with
// nothing to adjust.

using namespace BinaryPlist;

namespace {

// Strings at least this long are not copied into a kept encoding but read
// from the value at each write: they are most of a history's bytes, and
// keeping them twice would double its memory.
constexpr qsizetype LongString = 32;

template <typename T> const T& as(const QVariant& v) {
    return *static_cast<const T*>(v.constData());
}

bool absent(const QVariant& v) {
    return !v.isValid() || v.typeId() == QMetaType::Nullptr;
}

bool writableScalar(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}

void appendBigEndian(QByteArray& out, quint64 value, int size) {
    const qsizetype at = out.size();
    out.resize(at + size);
    PutBigEndian(out.data() + at, value, size);
}

// Negative ones take 8 bytes.
void integer(QByteArray& out, qint64 v) {
    const int size = ByteWidth(quint64(v));
    out.append(char(Marker(Integer, size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
    appendBigEndian(out, quint64(v), size);
}

void marker(QByteArray& out, Type type, quint64 length) {
    if (length < LongLength) {
        out.append(char(Marker(type, int(length))));
    } else {
        out.append(char(Marker(type, LongLength)));
        integer(out, qint64(length));
    }
}

// A double, as a Real or a Date.
void real(QByteArray& out, Type type, double d) {
    quint64 bits;
    std::memcpy(&bits, &d, 8);
    out.append(char(Marker(type, 3)));
    appendBigEndian(out, bits, 8);
}

bool asciiOnly(const QString& text) {
    return IsAscii(text);
}

void stringMarker(QByteArray& out, const QString& text, bool ascii) {
    marker(out, ascii ? AsciiString : Utf16String, quint64(text.size()));
}

void string(QByteArray& out, const QString& text) {
    const bool ascii = asciiOnly(text);
    stringMarker(out, text, ascii);
    const qsizetype at = out.size();
    out.resize(at + text.size() * CharacterWidth(ascii));
    PutPlistCharacters(out.data() + at, text.constData(), text.size(), ascii);
}

// Any scalar but a string; writableScalar() said it can be written.
void scalar(QByteArray& out, const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray& bytes = as<QByteArray>(v);
        marker(out, Data, quint64(bytes.size()));
        out.append(bytes);
        return;
    }
    case QMetaType::Bool:
        out.append(char(Marker(Simple, v.toBool() ? TrueValue : FalseValue)));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        real(out, Real, v.toDouble());
        return;
    case QMetaType::QDateTime:
        real(out, Date, double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0 - DateEpoch);
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        integer(out, qint64(v.toULongLong()));
        return;
    default:
        integer(out, v.toLongLong());
        return;
    }
}

using KeyTable = std::shared_ptr<const QStringList>;

// One dictionary's objects as last written, its own root object last. Each
// reference is baked for that write: a key's index in its key table, or the
// index of one of these objects counted from base.
struct Encoded {
    // Read where the held source keeps them, which nothing can change.
    struct Long {
        enum Form : quint8 { Ascii, Utf16 }; // how the file has them
        quint32 at;                          // where they go in bytes: right after the marker
        Form form;
        qsizetype length; // in characters
        const QChar* characters;

        qsizetype fileBytes() const { return form == Utf16 ? length * 2 : length; }
    };
    QVariantMap source; // held, so that no other dictionary can take its address
    QByteArray bytes;   // the objects without the long strings' characters
    std::vector<Long> longs;
    std::vector<quint32> references; // where each sits in bytes
    std::vector<quint32> objects;    // where each starts in bytes
    KeyTable keys;                   // its own keys, as first used
    KeyTable bakedKeys;              // the table its key references point into
    quint64 base = 0;
    int refSize = 0;
    quint64 used = 0; // the encoding that last wrote it
};

// Encodes one dictionary afresh. Its references are baked for a table of its
// own keys, followed by its objects: base is its key count.
class Builder {
  public:
    Builder(Encoded& encoded, int refSize) : e_(encoded), refSize_(refSize) {}

    bool build(QStringList& keys) {
        e_.bytes.clear();
        e_.longs.clear();
        e_.references.clear();
        e_.objects.clear();
        e_.refSize = refSize_;
        if (!map(e_.source)) return false;
        const quint64 keyCount = quint64(keys_.size());
        for (size_t i = 0; i < e_.references.size(); ++i) {
            if (isKey_[i]) continue;
            char* p = e_.bytes.data() + e_.references[i];
            PutBigEndian(p, ReadBigEndian(p, refSize_) + keyCount, refSize_);
        }
        e_.base = keyCount;
        keys = std::move(keys_);
        // Kept for as long as the clip is: no room to spare.
        e_.bytes.squeeze();
        e_.references.shrink_to_fit();
        e_.objects.shrink_to_fit();
        e_.longs.shrink_to_fit();
        return true;
    }

  private:
    struct Ref {
        quint64 value;
        bool key;
    };

    quint64 newObject() {
        e_.objects.push_back(quint32(e_.bytes.size()));
        return e_.objects.size() - 1;
    }

    quint64 key(const QString& text) {
        // A dozen keys at most: a look along them beats hashing.
        for (qsizetype i = 0; i < keys_.size(); ++i)
            if (keys_[i] == text) return quint64(i);
        keys_.append(text);
        return quint64(keys_.size() - 1);
    }

    void container(Type type, quint64 count, size_t first) {
        marker(e_.bytes, type, count);
        for (size_t i = first; i < refs_.size(); ++i) {
            e_.references.push_back(quint32(e_.bytes.size()));
            isKey_.push_back(refs_[i].key);
            appendBigEndian(e_.bytes, refs_[i].value, refSize_);
        }
        refs_.resize(first);
    }

    bool map(const QVariantMap& dictionary) {
        const size_t first = refs_.size();
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
            if (!absent(it.value())) refs_.push_back({key(it.key()), true});
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            if (absent(it.value())) continue;
            const auto child = write(it.value());
            if (!child) return false;
            refs_.push_back({*child, false});
        }
        newObject();
        container(Dictionary, (refs_.size() - first) / 2, first);
        return true;
    }

    bool list(const QVariantList& list) {
        const size_t first = refs_.size();
        for (const QVariant& item : list) {
            if (absent(item)) continue;
            const auto child = write(item);
            if (!child) return false;
            refs_.push_back({*child, false});
        }
        newObject();
        container(Array, refs_.size() - first, first);
        return true;
    }

    // The value's object index.
    std::optional<quint64> write(const QVariant& value) {
        switch (value.typeId()) {
        case QMetaType::QVariantMap:
            if (!map(as<QVariantMap>(value))) return std::nullopt;
            break;
        case QMetaType::QVariantList:
            if (!list(as<QVariantList>(value))) return std::nullopt;
            break;
        case QMetaType::QStringList: {
            const size_t first = refs_.size();
            for (const QString& text : as<QStringList>(value))
                refs_.push_back({string(text), false});
            newObject();
            container(Array, refs_.size() - first, first);
            break;
        }
        case QMetaType::QString:
            string(as<QString>(value));
            break;
        default:
            if (!writableScalar(value)) return std::nullopt;
            newObject();
            scalar(e_.bytes, value);
            break;
        }
        return e_.objects.size() - 1;
    }

    // Its object index. The text must be the held source's own.
    quint64 string(const QString& text) {
        newObject();
        if (text.size() < LongString) {
            ::string(e_.bytes, text);
        } else {
            const bool ascii = asciiOnly(text);
            stringMarker(e_.bytes, text, ascii);
            e_.longs.push_back({quint32(e_.bytes.size()),
                                ascii ? Encoded::Long::Ascii : Encoded::Long::Utf16, text.size(),
                                text.constData()});
        }
        return e_.objects.size() - 1;
    }

    Encoded& e_;
    const int refSize_;
    QStringList keys_;
    std::vector<Ref> refs_; // of the containers being written, innermost last
    std::vector<bool> isKey_;
};

} // namespace

class BinaryPlistEncoder::Kept {
  public:
    bool encode(const QVariant& root, const Output& output) {
        ++serial_;
        plan_.clear();
        planned_ = 0;
        once_.clear();
        ownKeys_.clear();
        looseKeys_.clear();
        count_ = 0;
        if (!planValue(root, false)) return false;
        const quint64 count = keyTable() + count_ + fragmentObjects();
        refSize_ = ByteWidth(count);
        for (Encoded* e : plan_)
            if (e->refSize != refSize_ && !build(*e)) return false;

        BinaryPlistSink sink(output);
        offsets_.clear();
        offsets_.reserve(count);
        sink.append(Header, HeaderSize);
        for (const QString& key : *table_) {
            offsets_.push_back(sink.position());
            scratch_.clear();
            string(scratch_, key);
            sink.append(scratch_);
        }
        next_ = 0;
        const quint64 top = emitValue(root, false, sink);
        trailer(sink, top);
        const bool written = sink.finish();
        sweep();
        return written;
    }

  private:
    // ---- what this encoding needs: kept encodings, new ones, the keys

    static const void* addressOf(const QVariantMap& map) {
        return map.isEmpty() ? nullptr : &map.cbegin().value();
    }

    Encoded* encodedFor(const QVariantMap& map) {
        const void* address = addressOf(map);
        std::unique_ptr<Encoded>* slot = nullptr;
        if (address) {
            slot = &kept_[address];
            if (*slot && (*slot)->source.isSharedWith(map)) return slot->get();
        } else {
            slot = &once_.emplace_back();
        }
        *slot = std::make_unique<Encoded>();
        (*slot)->source = map;
        if (!build(**slot)) {
            kept_.erase(address);
            return nullptr;
        }
        return slot->get();
    }

    bool build(Encoded& e) {
        QStringList keys;
        if (!Builder(e, refSize_).build(keys)) return false;
        auto& shared = interned_[keys];
        if (!shared) shared = std::make_shared<const QStringList>(keys);
        e.keys = shared;
        e.bakedKeys = shared;
        return true;
    }

    // Walks in the order emitValue() writes, counting objects outside kept
    // encodings and noting the dictionaries that have one.
    bool planValue(const QVariant& value, bool element) {
        switch (value.typeId()) {
        case QMetaType::QVariantList: {
            const QVariantList& list = as<QVariantList>(value);
            for (const QVariant& item : list)
                if (!absent(item) && !planValue(item, true)) return false;
            break;
        }
        case QMetaType::QStringList:
            count_ += quint64(as<QStringList>(value).size());
            break;
        case QMetaType::QVariantMap: {
            const QVariantMap& map = as<QVariantMap>(value);
            if (element) {
                Encoded* e = encodedFor(map);
                if (!e) return false;
                plan_.push_back(e);
                ownKeys_.insert(e->keys.get());
                return true;
            }
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (absent(it.value())) continue;
                looseKeys_.insert(it.key());
                if (!planValue(it.value(), false)) return false;
            }
            break;
        }
        default:
            if (!writableScalar(value)) return false;
            break;
        }
        ++count_;
        return true;
    }

    quint64 fragmentObjects() const {
        quint64 n = 0;
        for (const Encoded* e : plan_)
            n += e->objects.size();
        return n;
    }

    // Sorts every key in use into the table; keeps the old table, and with it
    // every kept reference to a key, when the keys are the same.
    quint64 keyTable() {
        QSet<QString> all = looseKeys_;
        for (const QStringList* keys : ownKeys_)
            for (const QString& key : *keys)
                all.insert(key);
        QStringList sorted(all.cbegin(), all.cend());
        std::sort(sorted.begin(), sorted.end());
        if (!table_ || *table_ != sorted) {
            table_ = std::make_shared<const QStringList>(std::move(sorted));
            tableIndex_.clear();
            for (qsizetype i = 0; i < table_->size(); ++i)
                tableIndex_.insert(table_->at(i), quint64(i));
        }
        remaps_.clear();
        return quint64(table_->size());
    }

    // ---- writing

    quint64 newObject(BinaryPlistSink& sink) {
        offsets_.push_back(sink.position());
        return next_++ + quint64(table_->size());
    }

    // A list's or a dictionary's object, its references last.
    quint64 container(Type type, quint64 count, const std::vector<quint64>& refs,
                      BinaryPlistSink& sink) {
        const quint64 index = newObject(sink);
        scratch_.clear();
        marker(scratch_, type, count);
        for (quint64 ref : refs)
            appendBigEndian(scratch_, ref, refSize_);
        sink.append(scratch_);
        return index;
    }

    quint64 emitValue(const QVariant& value, bool element, BinaryPlistSink& sink) {
        switch (value.typeId()) {
        case QMetaType::QVariantList: {
            const QVariantList& list = as<QVariantList>(value);
            std::vector<quint64> refs;
            refs.reserve(size_t(list.size()));
            for (const QVariant& item : list)
                if (!absent(item)) refs.push_back(emitValue(item, true, sink));
            return container(Array, refs.size(), refs, sink);
        }
        case QMetaType::QStringList: {
            std::vector<quint64> refs;
            for (const QString& text : as<QStringList>(value)) {
                refs.push_back(newObject(sink));
                scratch_.clear();
                string(scratch_, text);
                sink.append(scratch_);
            }
            return container(Array, refs.size(), refs, sink);
        }
        case QMetaType::QVariantMap: {
            if (element) return emitEncoded(*plan_[planned_++], sink);
            const QVariantMap& map = as<QVariantMap>(value);
            std::vector<quint64> refs;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!absent(it.value())) refs.push_back(tableIndex_.value(it.key()));
            const size_t keys = refs.size();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!absent(it.value())) refs.push_back(emitValue(it.value(), false, sink));
            return container(Dictionary, keys, refs, sink);
        }
        case QMetaType::QString: {
            const quint64 index = newObject(sink);
            scratch_.clear();
            string(scratch_, as<QString>(value));
            sink.append(scratch_);
            return index;
        }
        default: {
            const quint64 index = newObject(sink);
            scratch_.clear();
            scalar(scratch_, value);
            sink.append(scratch_);
            return index;
        }
        }
    }

    // Where each key of an older table stands in the current one.
    const std::vector<quint64>& remap(const QStringList* keys) {
        std::vector<quint64>& indexes = remaps_[keys];
        if (indexes.empty())
            for (const QString& key : *keys)
                indexes.push_back(tableIndex_.value(key));
        return indexes;
    }

    // Points the kept references at this encoding's objects and key table.
    void bake(Encoded& e, quint64 base) {
        if (e.bakedKeys == table_ && e.base == base) return;
        const quint64 oldKeys = quint64(e.bakedKeys->size());
        const std::vector<quint64>* keys =
            e.bakedKeys == table_ ? nullptr : &remap(e.bakedKeys.get());
        for (quint32 at : e.references) {
            char* p = e.bytes.data() + at;
            const quint64 v = ReadBigEndian(p, e.refSize);
            PutBigEndian(p, v < oldKeys ? (keys ? (*keys)[v] : v) : v - e.base + base, e.refSize);
        }
        e.base = base;
        e.bakedKeys = table_;
    }

    quint64 emitEncoded(Encoded& e, BinaryPlistSink& sink) {
        const quint64 base = next_ + quint64(table_->size());
        bake(e, base);
        e.used = serial_;
        const quint64 start = sink.position();
        quint64 inserted = 0; // long strings' bytes before the current object
        size_t nextLong = 0;
        for (quint32 at : e.objects) {
            while (nextLong < e.longs.size() && e.longs[nextLong].at <= at) {
                inserted += quint64(e.longs[nextLong++].fileBytes());
            }
            offsets_.push_back(start + at + inserted);
        }
        qsizetype from = 0;
        for (const auto& long_ : e.longs) {
            sink.append(e.bytes.constData() + from, qsizetype(long_.at) - from);
            sink.characters(long_.characters, long_.length, long_.form == Encoded::Long::Ascii);
            from = long_.at;
        }
        sink.append(e.bytes.constData() + from, e.bytes.size() - from);
        next_ += e.objects.size();
        return base + e.objects.size() - 1;
    }

    void trailer(BinaryPlistSink& sink, quint64 top) {
        const Trailer trailer{ByteWidth(sink.position()), refSize_, offsets_.size(), top,
                              sink.position()};
        char entry[8];
        for (quint64 offset : offsets_) {
            PutBigEndian(entry, offset, trailer.offsetSize);
            sink.append(entry, trailer.offsetSize);
        }
        char end[Trailer::Size];
        trailer.put(end);
        sink.append(end, Trailer::Size);
    }

    // Forgets the dictionaries this encoding did not write: gone or changed.
    void sweep() {
        for (auto it = kept_.begin(); it != kept_.end();)
            it = it->second->used == serial_ ? std::next(it) : kept_.erase(it);
        for (auto it = interned_.begin(); it != interned_.end();)
            it = it.value().use_count() == 1 ? interned_.erase(it) : std::next(it);
        once_.clear();
        plan_.clear();
        planned_ = 0;
        offsets_ = {};
    }

    std::unordered_map<const void*, std::unique_ptr<Encoded>> kept_;
    std::vector<std::unique_ptr<Encoded>> once_; // empty dictionaries: no address to keep them by
    QHash<QStringList, KeyTable> interned_;
    KeyTable table_;
    QHash<QString, quint64> tableIndex_;
    std::unordered_map<const QStringList*, std::vector<quint64>> remaps_;
    int refSize_ = 4; // the last encoding's: kept encodings are built for it
    quint64 serial_ = 0;

    // For the encoding under way.
    std::vector<Encoded*> plan_;
    size_t planned_ = 0;
    QSet<const QStringList*> ownKeys_;
    QSet<QString> looseKeys_;
    quint64 count_ = 0, next_ = 0;
    std::vector<quint64> offsets_;
    QByteArray scratch_;
};

BinaryPlistEncoder::BinaryPlistEncoder() : kept_(std::make_unique<Kept>()) {}

BinaryPlistEncoder::~BinaryPlistEncoder() = default;

bool BinaryPlistEncoder::encode(const QVariant& value, const Output& output) {
    return kept_->encode(value, output);
}

std::optional<QByteArray> WriteBinaryPlist(const QVariant& value) {
    QByteArray bytes;
    BinaryPlistEncoder encoder;
    if (!encoder.encode(value, [&bytes](const char* data, qsizetype size) {
            bytes.append(data, size);
            return true;
        }))
        return std::nullopt;
    return bytes;
}
