#include "history/binary_plist.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01.
constexpr double ReferenceDate = 978307200.0;
// Written out, a file may come to this many times its size (plus the
// allowance): the writer shares only dictionary keys, so its own files stay
// near 1, while references to references could ask the next save for terabytes.
constexpr quint64 MaxExpansion = 16;
constexpr quint64 ExpansionAllowance = 16 * 1024 * 1024;

// ---- writing

// One pass over the value, without building a tree of its own: every object
// is written as soon as its children are, the root last, and each dictionary
// key once, where it is first used. References take refSize bytes, which
// must be known before the first container is written; encode() says how
// many objects there were, so that a guess too wide can be written again.
// A history of 100,000 clips is millions of objects: every step per object
// counts, so values are read where they are, not copied out of their QVariant.
class Writer {
  public:
    explicit Writer(int refSize) : refSize_(refSize) {}

    // The number of objects; nullopt for a value that cannot be written.
    std::optional<quint64> encode(const QVariant& root) {
        out_.append("bplist00", 8);
        const std::optional<quint64> top = write(root);
        if (!top) return std::nullopt;
        const quint64 count = offsets_.size();
        const quint64 tableOffset = quint64(out_.size());
        const int offsetSize = tableOffset <= 0xff          ? 1
                               : tableOffset <= 0xffff      ? 2
                               : tableOffset <= 0xffffffffu ? 4
                                                            : 8;
        out_.reserve(out_.size() + qsizetype(count) * offsetSize + 32);
        for (quint64 offset : offsets_)
            appendBigEndian(offset, offsetSize);
        out_.append(6, '\0');
        out_.append(char(offsetSize));
        out_.append(char(refSize_));
        appendBigEndian(count, 8);
        appendBigEndian(*top, 8);
        appendBigEndian(tableOffset, 8);
        return count;
    }

    QByteArray result() const { return out_; }

  private:
    template <typename T> static const T& as(const QVariant& v) {
        return *static_cast<const T*>(v.constData());
    }

    static bool absent(const QVariant& v) {
        return !v.isValid() || v.typeId() == QMetaType::Nullptr;
    }

    quint64 newObject() {
        offsets_.push_back(quint64(out_.size()));
        return quint64(offsets_.size() - 1);
    }

    // The keys repeat in every record and are mostly one shared string each:
    // the string's address finds its object before its text has to be hashed.
    quint64 key(const QString& text) {
        // With its length: raw-data strings may share an address and differ.
        const std::pair<const void*, qsizetype> address{text.constData(), text.size()};
        const auto known = byAddress_.constFind(address);
        if (known != byAddress_.cend()) return *known;
        auto index = byText_.constFind(text);
        if (index == byText_.cend()) {
            index = byText_.insert(text, newObject());
            string(text);
        }
        byAddress_.insert(address, *index);
        held_.append(text); // keeps the address from passing to another string
        return *index;
    }

    std::optional<quint64> children(const QVariantList& list) {
        for (const QVariant& item : list) {
            if (absent(item)) continue;
            const auto child = write(item);
            if (!child) return std::nullopt;
            refs_.push_back(*child);
        }
        return 0;
    }

    // Writes the value and what it holds; its object index.
    std::optional<quint64> write(const QVariant& value) {
        const size_t first = refs_.size();
        int type = 0; // of a container
        switch (value.typeId()) {
        case QMetaType::QVariantList:
            if (!children(as<QVariantList>(value))) return std::nullopt;
            type = 0xA;
            break;
        case QMetaType::QStringList:
            if (!children(value.toList())) return std::nullopt;
            type = 0xA;
            break;
        case QMetaType::QVariantMap: {
            const QVariantMap& map = as<QVariantMap>(value);
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!absent(it.value())) refs_.push_back(key(it.key()));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (absent(it.value())) continue;
                const auto child = write(it.value());
                if (!child) return std::nullopt;
                refs_.push_back(*child);
            }
            type = 0xD;
            break;
        }
        default:
            if (!writable(value)) return std::nullopt;
            break;
        }
        const quint64 index = newObject();
        if (type) {
            const size_t refs = refs_.size() - first;
            marker(type, type == 0xD ? refs / 2 : refs);
            for (size_t i = first; i < refs_.size(); ++i)
                appendBigEndian(refs_[i], refSize_);
            refs_.resize(first);
        } else {
            leaf(value);
        }
        return index;
    }

    static bool writable(const QVariant& v) {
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

    void appendBigEndian(quint64 value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            out_.append(char((value >> shift) & 0xff));
    }

    void marker(int type, quint64 length) {
        if (length < 15) {
            out_.append(char((type << 4) | int(length)));
        } else {
            out_.append(char((type << 4) | 0xf));
            integer(qint64(length));
        }
    }

    void integer(qint64 v) {
        if (v >= 0 && v <= 0xff) {
            out_.append(char(0x10));
            appendBigEndian(quint64(v), 1);
        } else if (v >= 0 && v <= 0xffff) {
            out_.append(char(0x11));
            appendBigEndian(quint64(v), 2);
        } else if (v >= 0 && v <= 0xffffffffLL) {
            out_.append(char(0x12));
            appendBigEndian(quint64(v), 4);
        } else {
            out_.append(char(0x13));
            appendBigEndian(quint64(v), 8);
        }
    }

    void real(double d) {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        out_.append(char(0x23));
        appendBigEndian(bits, 8);
    }

    void string(const QString& text) {
        const QChar* chars = text.constData();
        const qsizetype n = text.size();
        if (QtPrivate::isAscii(QStringView(text))) {
            marker(0x5, quint64(n));
            const qsizetype at = out_.size();
            out_.resize(at + n);
            char* p = out_.data() + at;
            for (qsizetype i = 0; i < n; ++i)
                p[i] = char(chars[i].unicode());
        } else {
            marker(0x6, quint64(n));
            const qsizetype at = out_.size();
            out_.resize(at + n * 2);
            char* p = out_.data() + at;
            for (qsizetype i = 0; i < n; ++i) {
                p[2 * i] = char(chars[i].unicode() >> 8);
                p[2 * i + 1] = char(chars[i].unicode() & 0xff);
            }
        }
    }

    void leaf(const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::QString:
            string(as<QString>(v));
            return;
        case QMetaType::QByteArray: {
            const QByteArray& bytes = as<QByteArray>(v);
            marker(0x4, quint64(bytes.size()));
            out_.append(bytes);
            return;
        }
        case QMetaType::Bool:
            out_.append(char(v.toBool() ? 0x09 : 0x08));
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            real(v.toDouble());
            return;
        case QMetaType::QDateTime:
            out_.append(char(0x33));
            {
                const double seconds =
                    double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0 - ReferenceDate;
                quint64 bits;
                std::memcpy(&bits, &seconds, 8);
                appendBigEndian(bits, 8);
            }
            return;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar:
            integer(qint64(v.toULongLong()));
            return;
        default:
            integer(v.toLongLong());
            return;
        }
    }

    const int refSize_;
    QHash<QString, quint64> byText_;
    QHash<std::pair<const void*, qsizetype>, quint64> byAddress_;
    QStringList held_;
    std::vector<quint64> offsets_;
    std::vector<quint64> refs_; // of the containers being written, innermost last
    QByteArray out_;
};

// ---- reading

class Reader {
  public:
    explicit Reader(const QByteArray& data)
        : data_(reinterpret_cast<const uchar*>(data.constData())), size_(quint64(data.size())) {}

    std::optional<QVariant> read() {
        if (size_ < 8 + 32 || std::memcmp(data_, "bplist00", 8) != 0) return std::nullopt;
        const uchar* trailer = data_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
        if (count_ == 0 || top >= count_ || tableOffset_ < 8 || tableOffset_ > size_ - 32)
            return std::nullopt;
        if (count_ > (size_ - 32 - tableOffset_) / offsetSize_) return std::nullopt;
        // Every object takes a byte at least between the header and the table.
        if (count_ > tableOffset_ - 8) return std::nullopt;
        expansionLimit_ = MaxExpansion * size_ + ExpansionAllowance;
        decoded_.resize(count_);
        expanded_.resize(count_);
        state_.assign(count_, Unread);
        return object(top, 0);
    }

  private:
    enum State : uchar { Unread, Reading, Done };

    static quint64 bigEndian(const uchar* p, int size) {
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    bool has(quint64 at, quint64 length) const {
        return at <= tableOffset_ && length <= tableOffset_ - at;
    }

    // The length in the marker's low nibble, or the integer object after it.
    bool length(quint64& at, int info, quint64& out) const {
        if (info != 0xf) {
            out = quint64(info);
            return true;
        }
        if (!has(at, 1) || (data_[at] & 0xf0) != 0x10) return false;
        const int bytes = 1 << (data_[at] & 0x3);
        if (!has(at + 1, quint64(bytes))) return false;
        out = bigEndian(data_ + at + 1, bytes);
        at += 1 + quint64(bytes);
        return true;
    }

    std::optional<QVariant> object(quint64 index, int depth) {
        if (index >= count_ || depth > MaxPropertyListDepth) return std::nullopt;
        if (state_[index] == Done) return decoded_[index];
        if (state_[index] == Reading) return std::nullopt; // a cycle
        state_[index] = Reading;
        quint64 expanded = 0;
        std::optional<QVariant> value = decode(
            bigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_), depth, expanded);
        if (!value || expanded > expansionLimit_) return std::nullopt;
        // Shared objects decode once, so a file of references to references cannot explode.
        decoded_[index] = *value;
        expanded_[index] = expanded;
        state_[index] = Done;
        return value;
    }

    // The object at this offset; expanded: its bytes written out with every
    // object it refers to, as often as it refers to them.
    std::optional<QVariant> decode(quint64 at, int depth, quint64& expanded) {
        expanded = 9; // a marker and up to 8 bytes: every scalar
        if (at < 8 || !has(at, 1)) return std::nullopt;
        const int type = data_[at] >> 4;
        const int info = data_[at] & 0xf;
        ++at;
        switch (type) {
        case 0x0:
            if (info == 0x8) return QVariant(false);
            if (info == 0x9) return QVariant(true);
            return std::nullopt;
        case 0x1: {
            const int bytes = 1 << (info & 0x7);
            if (bytes > 16 || !has(at, quint64(bytes))) return std::nullopt;
            // A 16-byte integer keeps its low 64 bits.
            const quint64 v =
                bigEndian(data_ + at + (bytes == 16 ? 8 : 0), bytes == 16 ? 8 : bytes);
            return QVariant(qlonglong(v));
        }
        case 0x2: {
            if (info == 2 && has(at, 4)) {
                const quint32 bits = quint32(bigEndian(data_ + at, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                return QVariant(double(f));
            }
            if (info == 3 && has(at, 8)) {
                const quint64 bits = bigEndian(data_ + at, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                return QVariant(d);
            }
            return std::nullopt;
        }
        case 0x3: {
            if (info != 3 || !has(at, 8)) return std::nullopt;
            const quint64 bits = bigEndian(data_ + at, 8);
            double seconds;
            std::memcpy(&seconds, &bits, 8);
            const double ms = (seconds + ReferenceDate) * 1000.0;
            if (!(ms > -1e17 && ms < 1e17)) return std::nullopt;
            return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC));
        }
        case 0x4: {
            quint64 n;
            if (!length(at, info, n) || !has(at, n)) return std::nullopt;
            expanded += n;
            return QVariant(QByteArray(reinterpret_cast<const char*>(data_ + at), qsizetype(n)));
        }
        case 0x5: {
            quint64 n;
            if (!length(at, info, n) || !has(at, n)) return std::nullopt;
            expanded += n;
            return QVariant(
                QString::fromLatin1(reinterpret_cast<const char*>(data_ + at), qsizetype(n)));
        }
        case 0x6: {
            quint64 n;
            if (!length(at, info, n) || n > size_ / 2 || !has(at, n * 2)) return std::nullopt;
            expanded += 2 * n;
            QString text(qsizetype(n), Qt::Uninitialized);
            char16_t* out = reinterpret_cast<char16_t*>(text.data());
            for (quint64 i = 0; i < n; ++i)
                out[i] = char16_t((data_[at + 2 * i] << 8) | data_[at + 2 * i + 1]);
            return QVariant(text);
        }
        case 0x8:
            if (!has(at, quint64(info) + 1)) return std::nullopt;
            return QVariant(qlonglong(bigEndian(data_ + at, std::min(info + 1, 8))));
        case 0xA: {
            quint64 n;
            if (!length(at, info, n) || n > size_ / refSize_ || !has(at, n * refSize_))
                return std::nullopt;
            QVariantList list;
            list.reserve(qsizetype(n));
            for (quint64 i = 0; i < n; ++i) {
                const quint64 ref = bigEndian(data_ + at + i * refSize_, refSize_);
                auto item = object(ref, depth + 1);
                if (!item || !expand(expanded, ref)) return std::nullopt;
                list.append(std::move(*item));
            }
            return QVariant(list);
        }
        case 0xD: {
            quint64 n;
            if (!length(at, info, n) || n > size_ / (2 * refSize_) || !has(at, 2 * n * refSize_))
                return std::nullopt;
            QVariantMap map;
            for (quint64 i = 0; i < n; ++i) {
                const quint64 keyRef = bigEndian(data_ + at + i * refSize_, refSize_);
                const quint64 valueRef = bigEndian(data_ + at + (n + i) * refSize_, refSize_);
                auto key = object(keyRef, depth + 1);
                if (!key || key->typeId() != QMetaType::QString || !expand(expanded, keyRef))
                    return std::nullopt;
                auto value = object(valueRef, depth + 1);
                if (!value || !expand(expanded, valueRef)) return std::nullopt;
                map.insert(key->toString(), std::move(*value));
            }
            return QVariant(map);
        }
        default:
            return std::nullopt;
        }
    }

    // Adds a decoded child's expanded size; false once past the limit.
    bool expand(quint64& expanded, quint64 child) const {
        expanded += expanded_[child];
        return expanded <= expansionLimit_;
    }

    const uchar* data_;
    quint64 size_;
    int offsetSize_ = 0, refSize_ = 0;
    quint64 count_ = 0, tableOffset_ = 0;
    quint64 expansionLimit_ = 0;
    std::vector<QVariant> decoded_;
    std::vector<quint64> expanded_;
    std::vector<uchar> state_;
};

} // namespace

std::optional<QByteArray> WriteBinaryPlist(const QVariant& value) {
    // Wide references first: a large history is written once; a small one,
    // cheap to write, again with references as narrow as its count allows.
    Writer wide(4);
    const std::optional<quint64> count = wide.encode(value);
    if (!count) return std::nullopt;
    if (*count > 0xffff) return wide.result();
    Writer narrow(*count <= 0xff ? 1 : 2);
    narrow.encode(value);
    return narrow.result();
}

std::optional<QVariant> ReadBinaryPlist(const QByteArray& data) {
    return Reader(data).read();
}
