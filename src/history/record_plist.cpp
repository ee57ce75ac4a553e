#include "history/record_plist.h"

#include "history/binary_plist.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

// Property-list dates count from 2001-01-01.
constexpr qint64 ReferenceDateOffset = 978307200;

QVariant toVariant(plist_t node, int depth);

// libplist parses and frees XML recursively, so a file nested deeply enough
// overflows the stack inside it: the nesting is counted before it sees the bytes.
// Text that only looks like a tag (in a comment, say) counts too; no real
// record comes near the limit.
bool xmlNestingWithin(const QByteArray& xml, int limit) {
    const char* p = xml.constData();
    const char* const end = p + xml.size();
    auto tagIs = [&end](const char* name, const char* word) {
        const size_t length = std::strlen(word);
        if (size_t(end - name) <= length || std::memcmp(name, word, length) != 0) return false;
        const char after = name[length];
        return after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\r' ||
               after == '\n';
    };
    int depth = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p))))) {
        ++p;
        const bool closing = p < end && *p == '/';
        const char* name = closing ? p + 1 : p;
        if (!tagIs(name, "array") && !tagIs(name, "dict")) continue;
        const char* close = static_cast<const char*>(std::memchr(name, '>', size_t(end - name)));
        if (!close) break;
        if (closing)
            --depth;
        else if (close[-1] != '/' && ++depth > limit)
            return false;
        p = close;
    }
    return true;
}

QVariant dictToVariant(plist_t node, int depth) {
    QVariantMap map;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    if (!it) return map;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (!value) {
            std::free(key);
            break;
        }
        const QVariant converted = toVariant(value, depth + 1);
        if (key && converted.isValid()) map.insert(QString::fromUtf8(key), converted);
        std::free(key);
    }
    std::free(it);
    return map;
}

QVariant toVariant(plist_t node, int depth) {
    if (!node || depth > MaxPropertyListDepth) return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return qlonglong(v);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        QString text = QString::fromUtf8(s ? s : "");
        std::free(s);
        return text;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, qsizetype(length));
        std::free(bytes);
        return data;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        const qint64 ms = (qint64(sec) + ReferenceDateOffset) * 1000 + usec / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return qlonglong(v);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i), depth + 1);
            if (v.isValid()) list.append(std::move(v));
        }
        return list;
    }
    case PLIST_DICT:
        return dictToVariant(node, depth);
    default:
        return {};
    }
}

} // namespace

std::optional<QVariant> PropertyListFromData(const QByteArray& data,
                                             const QSet<QString>& base64Keys) {
    if (data.startsWith("bplist00")) return ReadBinaryPlist(data, base64Keys);
    // XML text never holds a NUL byte, and libplist aborts the process on
    // strings that do: such bytes are no property list.
    if (data.isEmpty() || data.size() > qsizetype(UINT32_MAX) || data.contains('\0') ||
        !xmlNestingWithin(data, MaxPropertyListDepth))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) return std::nullopt;
    PlistPtr owner(root, &plist_free);
    QVariant result = toVariant(root, 0);
    if (!result.isValid()) return std::nullopt;
    return result;
}

std::optional<QByteArray> BinaryPropertyList(const QVariant& value) {
    return WriteBinaryPlist(value);
}
