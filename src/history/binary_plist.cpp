#include "history/binary_plist.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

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

class Writer {
  public:
    bool add(const QVariant& root) { return flatten(root) >= 0; }

    QByteArray finish() {
        const quint64 count = nodes_.size();
        refSize_ = count <= 0xff ? 1 : count <= 0xffff ? 2 : 4;
        out_.reserve(qsizetype(estimated_ + count * 8 + 64));
        out_.append("bplist00", 8);
        std::vector<quint64> offsets;
        offsets.reserve(count);
        for (const Node& node : nodes_) {
            offsets.push_back(quint64(out_.size()));
            write(node);
        }
        const quint64 tableOffset = quint64(out_.size());
        const int offsetSize = tableOffset <= 0xff          ? 1
                               : tableOffset <= 0xffff      ? 2
                               : tableOffset <= 0xffffffffu ? 4
                                                            : 8;
        for (quint64 offset : offsets)
            appendBigEndian(offset, offsetSize);
        out_.append(6, '\0');
        out_.append(char(offsetSize));
        out_.append(char(refSize_));
        appendBigEndian(count, 8);
        appendBigEndian(0, 8); // the root is the first object
        appendBigEndian(tableOffset, 8);
        return out_;
    }

  private:
    struct Node {
        QVariant value;
        std::vector<int> refs; // lists: items; maps: keys then values
    };

    static bool absent(const QVariant& v) {
        return !v.isValid() || v.typeId() == QMetaType::Nullptr;
    }

    int addNode(QVariant value) {
        nodes_.push_back({std::move(value), {}});
        return int(nodes_.size() - 1);
    }

    // Keys repeat in every record; each is stored once.
    int key(const QString& text) {
        const auto it = keys_.constFind(text);
        if (it != keys_.cend()) return *it;
        const int index = addNode(text);
        keys_.insert(text, index);
        estimated_ += text.size() * 2 + 2;
        return index;
    }

    int flatten(const QVariant& value) {
        switch (value.typeId()) {
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            const int index = addNode(QVariant());
            std::vector<int> refs;
            for (const QVariant& item : value.toList()) {
                if (absent(item)) continue;
                const int child = flatten(item);
                if (child < 0) return -1;
                refs.push_back(child);
            }
            nodes_[index].value = QVariant(QMetaType::fromType<QVariantList>());
            nodes_[index].refs = std::move(refs);
            return index;
        }
        case QMetaType::QVariantMap: {
            const int index = addNode(QVariant());
            const QVariantMap map = value.toMap();
            std::vector<int> keyRefs, valueRefs;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (absent(it.value())) continue;
                keyRefs.push_back(key(it.key()));
                const int child = flatten(it.value());
                if (child < 0) return -1;
                valueRefs.push_back(child);
            }
            keyRefs.insert(keyRefs.end(), valueRefs.begin(), valueRefs.end());
            nodes_[index].value = QVariant(QMetaType::fromType<QVariantMap>());
            nodes_[index].refs = std::move(keyRefs);
            return index;
        }
        case QMetaType::QString:
            estimated_ += value.toString().size() * 2 + 9;
            return addNode(value);
        case QMetaType::QByteArray:
            estimated_ += value.toByteArray().size() + 9;
            return addNode(value);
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
            estimated_ += 9;
            return addNode(value);
        default:
            return -1;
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
        bool ascii = true;
        for (qsizetype i = 0; i < n && ascii; ++i)
            ascii = chars[i].unicode() < 0x80;
        if (ascii) {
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

    void write(const Node& node) {
        const QVariant& v = node.value;
        switch (v.typeId()) {
        case QMetaType::QVariantList:
            marker(0xA, node.refs.size());
            for (int ref : node.refs)
                appendBigEndian(quint64(ref), refSize_);
            return;
        case QMetaType::QVariantMap:
            marker(0xD, node.refs.size() / 2);
            for (int ref : node.refs)
                appendBigEndian(quint64(ref), refSize_);
            return;
        case QMetaType::QString:
            string(v.toString());
            return;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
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

    std::vector<Node> nodes_;
    QHash<QString, int> keys_;
    QByteArray out_;
    quint64 estimated_ = 0;
    int refSize_ = 1;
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
    Writer writer;
    if (!writer.add(value)) return std::nullopt;
    return writer.finish();
}

std::optional<QVariant> ReadBinaryPlist(const QByteArray& data) {
    return Reader(data).read();
}
