#include "history/binary_plist.h"
#include "history/binary_plist_reader.h"

#include <QDateTime>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstring>

using namespace BinaryPlist;

namespace {

// Written out, a file may come to this many times its size (plus the
// allowance): the writer shares only dictionary keys, so its own files stay
// near 1, while references to references could ask the next save for terabytes.
constexpr quint64 MaxExpansion = 16;
constexpr quint64 ExpansionAllowance = 16 * 1024 * 1024;
// Texts shorter than this are shared between the objects that hold them.
constexpr qsizetype ShortText = 32;
// What an object takes beside its characters or its parts: a marker and up
// to 8 bytes, every scalar.
constexpr quint64 ObjectBytes = 9;

} // namespace

BinaryPlistReader::BinaryPlistReader(QByteArrayView data)
    : data_(reinterpret_cast<const uchar*>(data.constData())), size_(quint64(data.size())) {
    failed_ = true;
    if (size_ < HeaderSize + Trailer::Size || std::memcmp(data_, Header, HeaderSize) != 0) return;
    const Trailer trailer = Trailer::read(data_ + size_ - Trailer::Size);
    offsetSize_ = trailer.offsetSize;
    refSize_ = trailer.refSize;
    count_ = trailer.count;
    top_ = trailer.top;
    tableOffset_ = trailer.tableOffset;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return;
    if (count_ == 0 || top_ >= count_ || tableOffset_ < HeaderSize ||
        tableOffset_ > size_ - Trailer::Size)
        return;
    if (count_ > (size_ - Trailer::Size - tableOffset_) / offsetSize_) return;
    // Every object takes a byte at least between the header and the table.
    if (count_ > tableOffset_ - HeaderSize) return;
    expansionLimit_ = MaxExpansion * size_ + ExpansionAllowance;
    state_.assign(count_, Unread);
    failed_ = false;
}

bool BinaryPlistReader::readWhole() const {
    // Writers put in only what the top object leads to. An object nothing
    // refers to is the sign of a damaged count (a list that lost an element
    // to a flipped byte), not something to drop without a word.
    return !failed_ && std::find(state_.cbegin(), state_.cend(), Unread) == state_.cend();
}

void BinaryPlistReader::absorb(const BinaryPlistReader& other) {
    if (other.failed_ || other.state_.size() != state_.size()) {
        fail();
        return;
    }
    for (size_t i = 0; i < state_.size(); ++i)
        if (state_[i] == Unread && other.state_[i] != Unread) state_[i] = Taken;
    take(other.taken_);
}

std::optional<QVariant> BinaryPlistReader::value(quint64 object, int depth) {
    if (failed_) return std::nullopt;
    auto read = memoized(object, depth);
    if (!read || !take(decoded_.value(object).expanded)) {
        fail();
        return std::nullopt;
    }
    return read;
}

std::optional<BinaryPlistReader::Collection> BinaryPlistReader::enter(quint64 object, Type type,
                                                                      int depth) {
    const auto at = start(object);
    if (!at || depth > MaxPropertyListDepth || state_[object] == Reading) {
        fail();
        return std::nullopt;
    }
    if (data_[*at] >> 4 != type) return std::nullopt;
    Collection collection{object, 0, depth, *at + 1};
    const quint64 width = type == Dictionary ? 2 * quint64(refSize_) : quint64(refSize_);
    if (!length(collection.references, data_[*at] & 0xf, collection.count) ||
        collection.count > size_ / width || !has(collection.references, collection.count * width) ||
        !take(ObjectBytes)) {
        fail();
        return std::nullopt;
    }
    // A value made of it already was made whole, so nothing in it leads back.
    if (state_[object] != Decoded) state_[object] = Reading;
    return collection;
}

void BinaryPlistReader::leave(const Collection& collection) {
    if (state_[collection.object] == Reading) state_[collection.object] = Taken;
}

quint64 BinaryPlistReader::element(const Collection& list, quint64 i) const {
    return ReadBigEndian(data_ + list.references + i * refSize_, refSize_);
}

quint64 BinaryPlistReader::key(const Collection& dictionary, quint64 i) const {
    return element(dictionary, i);
}

quint64 BinaryPlistReader::valueOf(const Collection& dictionary, quint64 i) const {
    return element(dictionary, dictionary.count + i);
}

std::optional<QString> BinaryPlistReader::string(quint64 object) {
    const auto text = characters(object);
    if (!text) return std::nullopt;
    if (text->first == AsciiString) return ascii(text->second);
    const auto* bytes = reinterpret_cast<const uchar*>(text->second.data());
    QString string(text->second.size() / 2, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(string.data());
    for (qsizetype i = 0; i < string.size(); ++i)
        out[i] = char16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    return string;
}

std::optional<double> BinaryPlistReader::number(quint64 object) {
    const auto at = start(object);
    if (!at) {
        fail();
        return std::nullopt;
    }
    const int type = data_[*at] >> 4;
    // A UID is the integer it holds wherever the file is made values, so
    // reading it here as one keeps both readings of a file the same.
    if (type != Integer && type != Real && type != Uid) return std::nullopt;
    quint64 expanded = 0;
    const auto value = decode(*at, 0, expanded);
    if (!value || !take(ObjectBytes)) {
        fail();
        return std::nullopt;
    }
    if (state_[object] == Unread) state_[object] = Taken;
    return value->toDouble();
}

std::optional<QByteArrayView> BinaryPlistReader::latin1(quint64 object) {
    const auto text = characters(object);
    if (!text || text->first != AsciiString) return std::nullopt;
    return text->second;
}

bool BinaryPlistReader::has(quint64 at, quint64 length) const {
    return at <= tableOffset_ && length <= tableOffset_ - at;
}

// The length in the marker's low nibble, or the integer object after it.
bool BinaryPlistReader::length(quint64& at, int info, quint64& out) const {
    if (info != LongLength) {
        out = quint64(info);
        return true;
    }
    if (!has(at, 1) || data_[at] >> 4 != Integer) return false;
    const int bytes = 1 << (data_[at] & 0x3);
    if (!has(at + 1, quint64(bytes))) return false;
    out = ReadBigEndian(data_ + at + 1, bytes);
    at += 1 + quint64(bytes);
    return true;
}

std::optional<quint64> BinaryPlistReader::start(quint64 object) const {
    if (failed_ || object >= count_) return std::nullopt;
    const quint64 at = ReadBigEndian(data_ + tableOffset_ + object * offsetSize_, offsetSize_);
    if (at < HeaderSize || !has(at, 1)) return std::nullopt;
    return at;
}

std::optional<std::pair<int, QByteArrayView>> BinaryPlistReader::characters(quint64 object) {
    const auto begins = start(object);
    if (!begins) {
        fail();
        return std::nullopt;
    }
    const int type = data_[*begins] >> 4;
    if (type != AsciiString && type != Utf16String) return std::nullopt;
    quint64 at = *begins + 1;
    quint64 n;
    const quint64 width = CharacterWidth(type == AsciiString);
    if (!length(at, data_[*begins] & 0xf, n) || n > size_ / width || !has(at, n * width) ||
        !take(ObjectBytes + n * width)) {
        fail();
        return std::nullopt;
    }
    if (state_[object] == Unread) state_[object] = Taken;
    return std::pair(type, QByteArrayView(data_ + at, qsizetype(n * width)));
}

std::optional<QVariant> BinaryPlistReader::memoized(quint64 index, int depth) {
    if (index >= count_ || depth > MaxPropertyListDepth) return std::nullopt;
    if (state_[index] == Decoded) return decoded_.value(index).value;
    if (state_[index] == Reading) return std::nullopt; // a cycle
    state_[index] = Reading;
    quint64 expanded = 0;
    std::optional<QVariant> value = decode(
        ReadBigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_), depth, expanded);
    if (!value || expanded > expansionLimit_) return std::nullopt;
    // Shared objects decode once, so a file of references to references cannot explode.
    decoded_.insert(index, {*value, expanded});
    state_[index] = Decoded;
    return value;
}

// The object at this offset; expanded: its bytes written out with every
// object it refers to, as often as it refers to them.
std::optional<QVariant> BinaryPlistReader::decode(quint64 at, int depth, quint64& expanded) {
    expanded = ObjectBytes;
    if (at < HeaderSize || !has(at, 1)) return std::nullopt;
    const int type = data_[at] >> 4;
    const int info = data_[at] & 0xf;
    ++at;
    switch (type) {
    case Simple:
        if (info == FalseValue) return QVariant(false);
        if (info == TrueValue) return QVariant(true);
        return std::nullopt;
    case Integer: {
        const int bytes = 1 << (info & 0x7);
        if (bytes > 16 || !has(at, quint64(bytes))) return std::nullopt;
        // A 16-byte integer keeps its low 64 bits.
        const quint64 v =
            ReadBigEndian(data_ + at + (bytes == 16 ? 8 : 0), bytes == 16 ? 8 : bytes);
        return QVariant(qlonglong(v));
    }
    case Real: {
        if (info == 2 && has(at, 4)) {
            const quint32 bits = quint32(ReadBigEndian(data_ + at, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            return QVariant(double(f));
        }
        if (info == 3 && has(at, 8)) {
            const quint64 bits = ReadBigEndian(data_ + at, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            return QVariant(d);
        }
        return std::nullopt;
    }
    case Date: {
        if (info != 3 || !has(at, 8)) return std::nullopt;
        const quint64 bits = ReadBigEndian(data_ + at, 8);
        double seconds;
        std::memcpy(&seconds, &bits, 8);
        const double ms = (seconds + DateEpoch) * 1000.0;
        if (!(ms > -1e17 && ms < 1e17)) return std::nullopt;
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC));
    }
    case Data: {
        quint64 n;
        if (!length(at, info, n) || !has(at, n)) return std::nullopt;
        expanded += n;
        return QVariant(QByteArray(reinterpret_cast<const char*>(data_ + at), qsizetype(n)));
    }
    case AsciiString: {
        quint64 n;
        if (!length(at, info, n) || !has(at, n)) return std::nullopt;
        expanded += n;
        return QVariant(ascii(QByteArrayView(data_ + at, qsizetype(n))));
    }
    case Utf16String: {
        quint64 n;
        if (!length(at, info, n) || n > size_ / 2 || !has(at, n * 2)) return std::nullopt;
        expanded += 2 * n;
        QString text(qsizetype(n), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        for (quint64 i = 0; i < n; ++i)
            out[i] = char16_t((data_[at + 2 * i] << 8) | data_[at + 2 * i + 1]);
        return QVariant(text);
    }
    case Uid:
        if (!has(at, quint64(info) + 1)) return std::nullopt;
        return QVariant(qlonglong(ReadBigEndian(data_ + at, std::min(info + 1, 8))));
    case Array: {
        quint64 n;
        if (!length(at, info, n) || n > size_ / refSize_ || !has(at, n * refSize_))
            return std::nullopt;
        QVariantList list;
        list.reserve(qsizetype(n));
        for (quint64 i = 0; i < n; ++i) {
            const quint64 ref = ReadBigEndian(data_ + at + i * refSize_, refSize_);
            auto item = memoized(ref, depth + 1);
            if (!item || !expand(expanded, ref)) return std::nullopt;
            list.append(std::move(*item));
        }
        return QVariant(list);
    }
    case Dictionary: {
        quint64 n;
        if (!length(at, info, n) || n > size_ / (2 * refSize_) || !has(at, 2 * n * refSize_))
            return std::nullopt;
        QVariantMap map;
        for (quint64 i = 0; i < n; ++i) {
            const quint64 keyRef = ReadBigEndian(data_ + at + i * refSize_, refSize_);
            const quint64 valueRef = ReadBigEndian(data_ + at + (n + i) * refSize_, refSize_);
            auto key = memoized(keyRef, depth + 1);
            if (!key || key->typeId() != QMetaType::QString || !expand(expanded, keyRef))
                return std::nullopt;
            auto value = memoized(valueRef, depth + 1);
            if (!value || !expand(expanded, valueRef)) return std::nullopt;
            map.insert(key->toString(), std::move(*value));
        }
        return QVariant(map);
    }
    default:
        return std::nullopt;
    }
}

// Short texts repeat from record to record (an app's name, a clip's kind
// and type), each its own object in the file: held once in memory.
QString BinaryPlistReader::ascii(QByteArrayView text) {
    if (text.size() >= ShortText) return QString::fromLatin1(text);
    const auto held = shortTexts_.constFind(text);
    if (held != shortTexts_.cend()) return *held;
    return *shortTexts_.insert(text, QString::fromLatin1(text));
}

bool BinaryPlistReader::take(quint64 bytes) {
    taken_ += bytes;
    if (taken_ <= expansionLimit_) return true;
    fail();
    return false;
}

// Adds a decoded child's expanded size; false once past the limit.
bool BinaryPlistReader::expand(quint64& expanded, quint64 child) const {
    expanded += decoded_.value(child).expanded;
    return expanded <= expansionLimit_;
}

std::optional<QVariant> ReadBinaryPlist(QByteArrayView data) {
    BinaryPlistReader reader(data);
    auto value = reader.value(reader.top(), 0);
    if (!reader.readWhole()) return std::nullopt;
    return value;
}
