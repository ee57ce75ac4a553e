#pragma once
// Binary property lists made by hand, byte by byte, for the reader's hostile cases.

#include <QByteArray>
#include <QList>

inline QByteArray BigEndian(quint64 value, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xff);
    return out;
}

// An object's marker with its length, for strings, data and containers.
inline QByteArray PlistMarker(int type, quint64 length) {
    if (length < 15) return QByteArray(1, char(type << 4 | int(length)));
    return QByteArray(1, char(type << 4 | 0xf)) + "\x12" + BigEndian(length, 4);
}

// References of this width, for a container's body.
inline QByteArray PlistRefs(const QList<quint64>& objects, int width) {
    QByteArray out;
    for (quint64 object : objects)
        out += BigEndian(object, width);
    return out;
}

// bplist00 bytes of these objects, with offsets and references this wide.
// count: the object count the trailer claims, when not the objects' own (the
// extra offsets point at the first object).
inline QByteArray CraftedPlist(const QList<QByteArray>& objects, quint64 top = 0, int width = 1,
                               quint64 count = 0) {
    QByteArray out("bplist00");
    QByteArray table;
    for (const QByteArray& object : objects) {
        table += BigEndian(quint64(out.size()), width);
        out += object;
    }
    const quint64 tableOffset = quint64(out.size());
    if (count == 0) count = quint64(objects.size());
    for (quint64 extra = quint64(objects.size()); extra < count; ++extra)
        table += BigEndian(8, width);
    return out + table + QByteArray(6, '\0') + char(width) + char(width) + BigEndian(count, 8) +
           BigEndian(top, 8) + BigEndian(tableOffset, 8);
}
