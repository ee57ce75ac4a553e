#include "history/record_plist.h"

#include "history/binary_plist.h"
#include "history/xml_plist.h"

std::optional<QVariant> PropertyListFromData(const QByteArray& data,
                                             const QSet<QString>& base64Keys) {
    if (data.startsWith("bplist00")) return ReadBinaryPlist(data, base64Keys);
    return ReadXmlPlist(data);
}

std::optional<QByteArray> BinaryPropertyList(const QVariant& value) {
    return WriteBinaryPlist(value);
}
