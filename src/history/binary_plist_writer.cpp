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

#include <cstring>
#include <optional>
#include <vector>

// Layout: the header, then every object after its children, the root last,
// so that a container's references are known by the time it is written.
// A dictionary key is written the first time a dictionary uses it and shared
// from then on. Where each object goes depends on the value alone.

using namespace BinaryPlist;

namespace {

template <typename T> const T& as(const QVariant& v) {
    return *static_cast<const T*>(v.constData());
}

// Left out of the file, as if the key or element were not there.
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

// Past this many objects references take four bytes, however many more
// there are.
constexpr quint64 WidestCounted = 0x10000;

// Adds the objects value takes to count, each key once, as far as it tells
// the width of a reference: a history of any length costs the same to count.
void countObjects(const QVariant& value, quint64& count, QSet<QString>& keys) {
    if (count >= WidestCounted) return;
    ++count;
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        for (const QVariant& item : as<QVariantList>(value))
            if (!absent(item)) countObjects(item, count, keys);
        break;
    case QMetaType::QStringList:
        count += quint64(as<QStringList>(value).size());
        break;
    case QMetaType::QVariantMap: {
        const QVariantMap& map = as<QVariantMap>(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (absent(it.value())) continue;
            const qsizetype known = keys.size();
            keys.insert(it.key());
            count += quint64(keys.size() - known);
            countObjects(it.value(), count, keys);
        }
        break;
    }
    default:
        break;
    }
}

class Writer {
  public:
    explicit Writer(const BinaryPlistOutput& output) : sink_(output) {}

    bool write(const QVariant& root) {
        quint64 count = 0;
        QSet<QString> keys;
        countObjects(root, count, keys);
        refSize_ = ByteWidth(count);
        sink_.append(Header, HeaderSize);
        const auto top = object(root);
        // More objects than the references can tell apart: a value far
        // beyond any memory, refused rather than written wrong.
        if (!top || ByteWidth(offsets_.size()) > refSize_) return false;
        trailer(*top);
        return sink_.finish();
    }

  private:
    // Writes value and everything it holds; its object's index, or nullopt
    // when part of it has no property-list form.
    std::optional<quint64> object(const QVariant& value) {
        switch (value.typeId()) {
        case QMetaType::QVariantList: {
            const size_t first = refs_.size();
            for (const QVariant& item : as<QVariantList>(value)) {
                if (absent(item)) continue;
                const auto child = object(item);
                if (!child) return std::nullopt;
                refs_.push_back(*child);
            }
            return container(Array, refs_.size() - first, first);
        }
        case QMetaType::QStringList: {
            const size_t first = refs_.size();
            for (const QString& text : as<QStringList>(value))
                refs_.push_back(string(text));
            return container(Array, refs_.size() - first, first);
        }
        case QMetaType::QVariantMap: {
            const QVariantMap& map = as<QVariantMap>(value);
            const size_t first = refs_.size();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                if (!absent(it.value())) refs_.push_back(key(it.key()));
            const quint64 entries = refs_.size() - first;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (absent(it.value())) continue;
                const auto child = object(it.value());
                if (!child) return std::nullopt;
                refs_.push_back(*child);
            }
            return container(Dictionary, entries, first);
        }
        case QMetaType::QString:
            return string(as<QString>(value));
        default:
            if (!writableScalar(value)) return std::nullopt;
            return scalar(value);
        }
    }

    quint64 newObject() {
        offsets_.push_back(sink_.position());
        return offsets_.size() - 1;
    }

    // The key's object, written the first time a dictionary has it.
    quint64 key(const QString& text) {
        const auto written = keys_.constFind(text);
        if (written != keys_.cend()) return *written;
        const quint64 index = string(text);
        keys_.insert(text, index);
        return index;
    }

    // A list or a dictionary whose references are the last ones gathered,
    // from first on.
    quint64 container(Type type, quint64 length, size_t first) {
        const quint64 index = newObject();
        marker(type, length);
        for (size_t i = first; i < refs_.size(); ++i)
            sink_.number(refs_[i], refSize_);
        refs_.resize(first);
        return index;
    }

    quint64 string(const QString& text) {
        const quint64 index = newObject();
        const bool ascii = IsAscii(text);
        marker(ascii ? AsciiString : Utf16String, quint64(text.size()));
        sink_.characters(text.constData(), text.size(), ascii);
        return index;
    }

    // Any value but a container or a string; writableScalar() said it can be
    // written.
    quint64 scalar(const QVariant& v) {
        const quint64 index = newObject();
        switch (v.typeId()) {
        case QMetaType::QByteArray: {
            const QByteArray& bytes = as<QByteArray>(v);
            marker(Data, quint64(bytes.size()));
            sink_.append(bytes);
            break;
        }
        case QMetaType::Bool:
            sink_.number(Marker(Simple, v.toBool() ? TrueValue : FalseValue), 1);
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            real(Real, v.toDouble());
            break;
        case QMetaType::QDateTime:
            real(Date, double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0 - DateEpoch);
            break;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar:
            integer(qint64(v.toULongLong()));
            break;
        default:
            integer(v.toLongLong());
            break;
        }
        return index;
    }

    // Negative ones take 8 bytes.
    void integer(qint64 v) {
        const int size = ByteWidth(quint64(v));
        sink_.number(Marker(Integer, size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3), 1);
        sink_.number(quint64(v), size);
    }

    // A double, as a Real or a Date.
    void real(Type type, double d) {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        sink_.number(Marker(type, 3), 1);
        sink_.number(bits, 8);
    }

    void marker(Type type, quint64 length) {
        if (length < LongLength) {
            sink_.number(Marker(type, int(length)), 1);
        } else {
            sink_.number(Marker(type, LongLength), 1);
            integer(qint64(length));
        }
    }

    void trailer(quint64 top) {
        const Trailer trailer{ByteWidth(sink_.position()), refSize_, offsets_.size(), top,
                              sink_.position()};
        for (quint64 offset : offsets_)
            sink_.number(offset, trailer.offsetSize);
        char end[Trailer::Size];
        trailer.put(end);
        sink_.append(end, Trailer::Size);
    }

    BinaryPlistSink sink_;
    int refSize_ = 0;
    QHash<QString, quint64> keys_; // each key's object
    std::vector<quint64> offsets_; // where each object starts, by index
    // The references of the containers being written, innermost last.
    std::vector<quint64> refs_;
};

} // namespace

bool EncodeBinaryPlist(const QVariant& value, const BinaryPlistOutput& output) {
    return Writer(output).write(value);
}

std::optional<QByteArray> WriteBinaryPlist(const QVariant& value) {
    QByteArray bytes;
    if (!EncodeBinaryPlist(value, [&bytes](const char* data, qsizetype size) {
            bytes.append(data, size);
            return true;
        }))
        return std::nullopt;
    return bytes;
}
