#include "history/history_snapshot.h"

#include "history/binary_plist_reader.h"
#include "history/clip_record.h"
#include "history/record_plist.h"

namespace {

const QString GuestKey = QStringLiteral("guest");
const QString QueuesKey = QStringLiteral("queues");

std::optional<HistorySnapshot> fromParts(std::optional<ClipList> guest, const QVariant& queues,
                                         const QVariant& name, const QVariant& previous) {
    if (!guest || queues.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return HistorySnapshot{{std::move(*guest), queues.toMap()},
                           name.toString(),
                           previous.typeId() == QMetaType::QString
                               ? std::optional(previous.toString())
                               : std::nullopt};
}

// The clips are made from the file's bytes as they are read: a launch with
// a long history would otherwise make every record as a tree of values
// first, at several times the file's size.
std::optional<HistorySnapshot> readBinary(const QByteArray& bytes) {
    BinaryPlistReader reader(bytes);
    const auto top = reader.enter(reader.top(), BinaryPlist::Dictionary, 0);
    if (!top) return std::nullopt;
    std::optional<ClipList> guest;
    QVariant queues, name, previous;
    ClipPool pool;
    for (quint64 i = 0; i < top->count; ++i) {
        const auto key = reader.string(reader.key(*top, i));
        const quint64 value = reader.valueOf(*top, i);
        if (!key) return std::nullopt;
        if (*key == GuestKey) {
            guest = ClipsFromPlist(reader, value, 1, pool);
            continue;
        }
        // Read whatever else the file holds, so that a file is taken only
        // when all of it can be read.
        const auto other = reader.value(value, 1);
        if (!other) return std::nullopt;
        if (*key == QueuesKey) queues = *other;
        if (*key == SnapshotNameKey) name = *other;
        if (*key == PreviousSnapshotKey) previous = *other;
    }
    reader.leave(*top);
    if (!reader.readWhole()) return std::nullopt;
    return fromParts(std::move(guest), queues, name, previous);
}

} // namespace

std::optional<HistorySnapshot> ReadHistorySnapshot(const QByteArray& bytes) {
    if (bytes.startsWith("bplist00")) return readBinary(bytes);
    const auto parsed = PropertyListFromData(bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap top = parsed->toMap();
    const QVariant guest = top.value(GuestKey);
    return fromParts(
        guest.typeId() == QMetaType::QVariantList ? ClipsFromRecords(guest.toList()) : std::nullopt,
        top.value(QueuesKey), top.value(SnapshotNameKey), top.value(PreviousSnapshotKey));
}

QVariantMap SnapshotRecord(const HistoryContents& contents) {
    return QVariantMap{{GuestKey, ClipRecords(contents.guest)}, {QueuesKey, contents.queues}};
}
