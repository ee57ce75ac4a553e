#include "history/binary_plist.h"

#include "history/binary_plist_format.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace BinaryPlist;

namespace {

// Written out, a file may come to this many times its size (plus the
// allowance): the writer shares only dictionary keys, so its own files stay
// near 1, while references to references could ask the next save for terabytes.
constexpr quint64 MaxExpansion = 16;
constexpr quint64 ExpansionAllowance = 16 * 1024 * 1024;
// Texts shorter than this are shared between the objects that hold them.
constexpr quint64 ShortText = 32;

class Reader {
  public:
    explicit Reader(const QByteArray& data)
        : data_(reinterpret_cast<const uchar*>(data.constData())), size_(quint64(data.size())) {}

    std::optional<QVariant> read() {
        if (size_ < HeaderSize + Trailer::Size || std::memcmp(data_, Header, HeaderSize) != 0)
            return std::nullopt;
        const Trailer trailer = Trailer::read(data_ + size_ - Trailer::Size);
        offsetSize_ = trailer.offsetSize;
        refSize_ = trailer.refSize;
        count_ = trailer.count;
        tableOffset_ = trailer.tableOffset;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return std::nullopt;
        if (count_ == 0 || trailer.top >= count_ || tableOffset_ < HeaderSize ||
            tableOffset_ > size_ - Trailer::Size)
            return std::nullopt;
        if (count_ > (size_ - Trailer::Size - tableOffset_) / offsetSize_) return std::nullopt;
        // Every object takes a byte at least between the header and the table.
        if (count_ > tableOffset_ - HeaderSize) return std::nullopt;
        expansionLimit_ = MaxExpansion * size_ + ExpansionAllowance;
        decoded_.resize(count_);
        expanded_.resize(count_);
        state_.assign(count_, Unread);
        std::optional<QVariant> root = object(trailer.top, 0);
        // Writers put in only what the top object leads to. An object nothing
        // refers to is the sign of a damaged count (a list that lost an
        // element to a flipped byte), not something to drop without a word.
        if (root && std::find(state_.cbegin(), state_.cend(), Unread) != state_.cend())
            return std::nullopt;
        return root;
    }

  private:
    enum State : uchar { Unread, Reading, Done };

    bool has(quint64 at, quint64 length) const {
        return at <= tableOffset_ && length <= tableOffset_ - at;
    }

    // The length in the marker's low nibble, or the integer object after it.
    bool length(quint64& at, int info, quint64& out) const {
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

    std::optional<QVariant> object(quint64 index, int depth) {
        if (index >= count_ || depth > MaxPropertyListDepth) return std::nullopt;
        if (state_[index] == Done) return decoded_[index];
        if (state_[index] == Reading) return std::nullopt; // a cycle
        state_[index] = Reading;
        quint64 expanded = 0;
        std::optional<QVariant> value =
            decode(ReadBigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_), depth,
                   expanded);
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
            return QVariant(ascii(at, n));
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
                auto item = object(ref, depth + 1);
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

    // Short texts repeat from record to record (an app's name, a clip's kind
    // and type), each its own object in the file: held once in memory.
    QString ascii(quint64 at, quint64 n) {
        const char* text = reinterpret_cast<const char*>(data_ + at);
        if (n >= ShortText) return QString::fromLatin1(text, qsizetype(n));
        const QByteArrayView bytes(text, qsizetype(n));
        const auto held = shortTexts_.constFind(bytes);
        if (held != shortTexts_.cend()) return *held;
        return *shortTexts_.insert(bytes, QString::fromLatin1(text, qsizetype(n)));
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
    QHash<QByteArrayView, QString> shortTexts_; // viewing the file's bytes
};

} // namespace

std::optional<QVariant> ReadBinaryPlist(const QByteArray& data) {
    return Reader(data).read();
}
