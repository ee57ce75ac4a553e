#include "history/record_plist.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace {

using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

// Property-list dates count from 2001-01-01.
constexpr qint64 ReferenceDateOffset = 978307200;

QVariant toVariant(plist_t node, int depth);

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
    // Deeper than any record goes; guards the stack against hostile files.
    if (!node || depth > 512) return {};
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

bool isAbsent(const QVariant& value) {
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// Builds a node; nullptr for a value that has no property-list form.
plist_t fromVariant(const QVariant& value, bool& ok) {
    switch (value.typeId()) {
    case QMetaType::QString: {
        return plist_new_string(value.toString().toUtf8().constData());
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::Long:
        // Stored as 64 bits; a negative value reads back with its sign.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - ReferenceDateOffset * 1000;
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            if (isAbsent(item)) continue;
            plist_t child = fromVariant(item, ok);
            if (!child) break;
            plist_array_append_item(array, child);
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend() && ok; ++it) {
            if (isAbsent(it.value())) continue;
            plist_t child = fromVariant(it.value(), ok);
            if (!child) break;
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        ok = false;
        return nullptr;
    }
}

} // namespace

std::optional<QVariant> PropertyListFromData(const QByteArray& data) {
    if (data.isEmpty() || data.size() > qsizetype(UINT32_MAX)) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root) return std::nullopt;
    PlistPtr owner(root, &plist_free);
    QVariant result = toVariant(root, 0);
    if (!result.isValid()) return std::nullopt;
    return result;
}

std::optional<QByteArray> BinaryPropertyList(const QVariant& value) {
    bool ok = true;
    plist_t root = fromVariant(value, ok);
    if (!root) return std::nullopt;
    PlistPtr owner(root, &plist_free);
    if (!ok) return std::nullopt;
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    if (!bytes) return std::nullopt;
    QByteArray out(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return out;
}
