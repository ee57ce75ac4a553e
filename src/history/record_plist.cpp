#include "history/record_plist.h"

#include "history/binary_plist.h"
#include "history/xml_plist.h"

std::optional<QVariant> PropertyListFromData(const QByteArray& data) {
    if (data.startsWith("bplist00")) return ReadBinaryPlist(data);
    return ReadXmlPlist(data);
}

std::optional<QByteArray> BinaryPropertyList(const QVariant& value) {
    return WriteBinaryPlist(value);
}
