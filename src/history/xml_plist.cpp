#include "history/xml_plist.h"

#include "history/binary_plist.h"

#include <QDateTime>
#include <QList>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <utility>

namespace {

// A dict or array whose end tag has not come yet.
struct Open {
    bool dict = false;
    QVariantList list;
    QVariantMap map;
    std::optional<QString> key; // a dict's key waiting for its value
};

std::optional<QVariant> integer(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const bool hex = t.startsWith(u"0x", Qt::CaseInsensitive);
    const qlonglong value = t.toLongLong(&ok, hex ? 16 : 10);
    if (ok) return value;
    // Unsigned values past the signed range keep their bits, as the binary form does.
    const qulonglong unsignedValue = t.toULongLong(&ok, hex ? 16 : 10);
    if (ok) return qlonglong(unsignedValue);
    return std::nullopt;
}

std::optional<QVariant> real(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<QVariant> date(const QString& text) {
    QDateTime when = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!when.isValid()) return std::nullopt;
    // Property-list dates are UTC, also when a writer leaves out the "Z".
    if (when.timeSpec() == Qt::LocalTime) when.setTimeSpec(Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(when.toMSecsSinceEpoch(), Qt::UTC);
}

std::optional<QVariant> data(const QString& text) {
    // Writers wrap the Base64 in lines and indent it.
    QByteArray compact = text.toLatin1();
    compact.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    // Strict standard Base64 underneath: padded, nothing else in it.
    if (compact.size() % 4 != 0) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

// The value of an element whose whole content is text, or nullopt when it
// is malformed; leaves the reader at its end tag.
std::optional<QVariant> scalar(QXmlStreamReader& xml) {
    const QStringView name = xml.name();
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        const QString inside = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError() || !inside.trimmed().isEmpty()) return std::nullopt;
        return value;
    }
    enum { String, Integer, Real, Date, Data } kind;
    if (name == u"string")
        kind = String;
    else if (name == u"integer")
        kind = Integer;
    else if (name == u"real")
        kind = Real;
    else if (name == u"date")
        kind = Date;
    else if (name == u"data")
        kind = Data;
    else
        return std::nullopt;
    const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError()) return std::nullopt;
    switch (kind) {
    case String:
        return text;
    case Integer:
        return integer(text);
    case Real:
        return real(text);
    case Date:
        return date(text);
    case Data:
        return data(text);
    }
    return std::nullopt;
}

} // namespace

std::optional<QVariant> ReadXmlPlist(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    QList<Open> open;
    std::optional<QVariant> root;
    bool inPlist = false, plistClosed = false;

    // A finished value goes into the container around it, or is the root.
    const auto place = [&](QVariant value) {
        if (open.isEmpty()) {
            if (root) return false; // one value per file
            root = std::move(value);
            return true;
        }
        Open& parent = open.last();
        if (!parent.dict) {
            parent.list.append(std::move(value));
            return true;
        }
        if (!parent.key) return false; // a dict value needs its key first
        parent.map.insert(*std::exchange(parent.key, std::nullopt), std::move(value));
        return true;
    };

    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            if (plistClosed) return std::nullopt;
            if (name == u"plist") {
                if (inPlist || !open.isEmpty() || root) return std::nullopt;
                inPlist = true;
            } else if (name == u"dict" || name == u"array") {
                if (open.size() >= MaxPropertyListDepth) return std::nullopt;
                open.append(Open{name == u"dict", {}, {}, std::nullopt});
            } else if (name == u"key") {
                if (open.isEmpty() || !open.last().dict || open.last().key) return std::nullopt;
                const QString key = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
                if (xml.hasError()) return std::nullopt;
                open.last().key = key;
            } else {
                std::optional<QVariant> value = scalar(xml);
                if (!value || !place(std::move(*value))) return std::nullopt;
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const QStringView name = xml.name();
            if (name == u"plist") {
                plistClosed = true;
            } else if (name == u"dict" || name == u"array") {
                if (open.isEmpty() || open.last().key) return std::nullopt;
                Open finished = open.takeLast();
                if (!place(finished.dict ? QVariant(std::move(finished.map))
                                         : QVariant(std::move(finished.list))))
                    return std::nullopt;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace()) return std::nullopt; // text between elements
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || !open.isEmpty() || !root) return std::nullopt;
    return root;
}
