#include "history/history_journal.h"

#include "history/binary_plist.h"
#include "history/binary_plist_reader.h"
#include "history/record.h"

#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <zlib.h>

namespace {

// The file's first bytes, then frames: a mark, the payload's length and a
// CRC-32 of the length and payload (all little-endian), and the payload, a
// binary property list. The header's payload is a dictionary, an entry's a
// list of changes.
constexpr char Magic[8] = {'T', 'a', 'v', 'o', 'J', 'n', 'l', '1'};
constexpr char Mark[4] = {'\xE2', '\x96', '\xB6', '\n'};
constexpr qsizetype FrameHead = 12;
// Far above any entry Tavo writes, and below what a damaged length could ask
// a reader to allocate.
constexpr quint32 LongestPayload = 1u << 30;

const QString SnapshotKey = QStringLiteral("snapshot");
const QString ChangeKey = QStringLiteral("change");
const QString ClipsKey = QStringLiteral("clips");
const QString PositionsKey = QStringLiteral("positions");
const QString IdsKey = QStringLiteral("ids");
const QString AccountKey = QStringLiteral("account");
const QString ChangesKey = QStringLiteral("changes");

namespace Kind {
const QString Save = QStringLiteral("save");
const QString Remove = QStringLiteral("remove");
const QString Guest = QStringLiteral("guest");
const QString Enqueue = QStringLiteral("enqueue");
const QString Dequeue = QStringLiteral("dequeue");
const QString Queue = QStringLiteral("queue");
} // namespace Kind

// The CRC-32 of zip and PNG, continued from crc.
quint32 crc32(const char* data, qsizetype size, quint32 crc = 0) {
    return quint32(::crc32_z(crc, reinterpret_cast<const Bytef*>(data), size_t(size)));
}

QByteArray frame(const QByteArray& payload) {
    QByteArray out(FrameHead, Qt::Uninitialized);
    std::memcpy(out.data(), Mark, sizeof Mark);
    qToLittleEndian(quint32(payload.size()), out.data() + 4);
    const quint32 check = crc32(payload.constData(), payload.size(), crc32(out.constData() + 4, 4));
    qToLittleEndian(check, out.data() + 8);
    return out + payload;
}

// The payload of the frame at `at`, when the whole frame is there and checks.
std::optional<QByteArrayView> frameAt(const QByteArray& bytes, qsizetype at) {
    if (bytes.size() - at < FrameHead || std::memcmp(bytes.constData() + at, Mark, sizeof Mark))
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    if (length > LongestPayload || quint64(length) > quint64(bytes.size() - at - FrameHead))
        return std::nullopt;
    const char* payload = bytes.constData() + at + FrameHead;
    if (crc32(payload, length, crc32(bytes.constData() + at + 4, 4)) !=
        qFromLittleEndian<quint32>(bytes.constData() + at + 8))
        return std::nullopt;
    return QByteArrayView(payload, length);
}

// Whether the bytes from `at` on are the start of a frame and no more: what a
// crash while a frame is appended leaves. A frame that is all there and does
// not check was damaged after it was written.
bool cutShort(const QByteArray& bytes, qsizetype at) {
    const qsizetype rest = bytes.size() - at;
    if (std::memcmp(bytes.constData() + at, Mark, size_t(std::min(rest, qsizetype(sizeof Mark)))))
        return false;
    if (rest < FrameHead) return true;
    const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
    return length <= LongestPayload && quint64(length) > quint64(rest - FrameHead);
}

// Whether a whole frame that checks begins anywhere after `at`: what tells a
// damaged entry in the middle from a last one a crash cut short.
bool frameFollows(const QByteArray& bytes, qsizetype at) {
    for (qsizetype next = bytes.indexOf(QByteArrayView(Mark, sizeof Mark), at + 1); next >= 0;
         next = bytes.indexOf(QByteArrayView(Mark, sizeof Mark), next + 1))
        if (frameAt(bytes, next)) return true;
    return false;
}

QVariantList positionList(const QList<qsizetype>& positions) {
    QVariantList list;
    list.reserve(positions.size());
    for (const qsizetype p : positions)
        list.append(qlonglong(p));
    return list;
}

bool isStringList(const QVariantList& list) {
    return std::all_of(list.cbegin(), list.cend(),
                       [](const QVariant& v) { return v.typeId() == QMetaType::QString; });
}

} // namespace

QString JournalFileFor(const QString& historyFile) {
    const QFileInfo file(historyFile);
    return file.path() + u'/' + file.completeBaseName() + QStringLiteral(".journal");
}

JournalReading ReadJournal(const QByteArray& bytes) {
    JournalReading reading;
    if (bytes.isEmpty()) return reading;
    // Anything but the start of a journal in its place is not Tavo's to drop.
    const qsizetype start = std::min(bytes.size(), qsizetype(sizeof Magic));
    if (std::memcmp(bytes.constData(), Magic, size_t(start)) != 0) {
        reading.end = JournalReading::End::Damaged;
        return reading;
    }
    const auto header = frameAt(bytes, sizeof Magic);
    const auto headerMap =
        header ? AsMap(ReadBinaryPlist(*header).value_or(QVariant())) : std::nullopt;
    const auto snapshot = headerMap ? StringValue(*headerMap, SnapshotKey) : std::nullopt;
    if (!snapshot) {
        // Cut short while the journal was being started again, or damaged.
        reading.end = !header && cutShort(bytes, sizeof Magic) && !frameFollows(bytes, sizeof Magic)
                          ? JournalReading::End::TornTail
                          : JournalReading::End::Damaged;
        return reading;
    }
    reading.snapshot = *snapshot;
    reading.bytes = bytes;
    qsizetype at = qsizetype(sizeof Magic) + FrameHead + header->size();
    while (at < bytes.size()) {
        // An entry that checks but cannot be read was written so, not cut
        // short: its replay fails, and that is damage.
        const auto payload = frameAt(bytes, at);
        if (!payload) {
            reading.end = cutShort(bytes, at) && !frameFollows(bytes, at)
                              ? JournalReading::End::TornTail
                              : JournalReading::End::Damaged;
            break;
        }
        reading.entries.append(*payload);
        at += FrameHead + payload->size();
        reading.entryEnds.append(at);
    }
    reading.readLength = at;
    return reading;
}

QByteArray JournalHeader(const QString& snapshot) {
    const QByteArray header =
        WriteBinaryPlist(QVariantMap{{SnapshotKey, snapshot}}).value_or(QByteArray());
    return QByteArray(Magic, sizeof Magic) + frame(header);
}

std::optional<QByteArray> JournalEntry(const QVariantList& changes) {
    const auto payload = WriteBinaryPlist(changes);
    if (!payload) return std::nullopt;
    return frame(*payload);
}

namespace JournalChange {

QVariantMap SaveClips(const ClipList& clips) {
    return {{ChangeKey, Kind::Save}, {ClipsKey, ClipRecords(clips)}};
}

QVariantMap RemoveClips(const QList<qsizetype>& positions, const QStringList& ids) {
    return {{ChangeKey, Kind::Remove},
            {PositionsKey, positionList(positions)},
            {IdsKey, QVariantList(ids.cbegin(), ids.cend())}};
}

QVariantMap ReplaceGuest(const ClipList& clips) {
    return {{ChangeKey, Kind::Guest}, {ClipsKey, ClipRecords(clips)}};
}

QVariantMap Enqueue(const QString& account, const QVariantList& changes) {
    return {{ChangeKey, Kind::Enqueue}, {AccountKey, account}, {ChangesKey, changes}};
}

QVariantMap Dequeue(const QString& account) {
    return {{ChangeKey, Kind::Dequeue}, {AccountKey, account}};
}

QVariantMap ReplaceQueue(const QString& account, const QVariantList& changes) {
    return {{ChangeKey, Kind::Queue}, {AccountKey, account}, {ChangesKey, changes}};
}

} // namespace JournalChange

bool JournalReplay::apply(QByteArrayView entry) {
    BinaryPlistReader reader(entry);
    const auto changes = reader.enter(reader.top(), BinaryPlist::Array, 0);
    if (!changes) return false;
    for (quint64 i = 0; i < changes->count; ++i)
        if (!applyChange(reader, reader.element(*changes, i))) return false;
    reader.leave(*changes);
    return reader.readWhole();
}

// The clips of a change are made where they lie in the entry, as launch
// reads the history file; the rest of a change is small.
bool JournalReplay::applyChange(BinaryPlistReader& reader, quint64 object) {
    const auto change = reader.enter(object, BinaryPlist::Dictionary, 1);
    if (!change) return false;
    std::optional<ClipList> clips;
    QVariantMap rest;
    for (quint64 i = 0; i < change->count; ++i) {
        const auto key = reader.string(reader.key(*change, i));
        if (!key) return false;
        if (*key == ClipsKey) {
            clips = ClipsFromPlist(reader, reader.valueOf(*change, i), 2, pool_);
            if (!clips) return false;
        } else if (const auto value = reader.value(reader.valueOf(*change, i), 2)) {
            rest.insert(*key, *value);
        } else {
            return false;
        }
    }
    reader.leave(*change);
    const auto kind = StringValue(rest, ChangeKey);
    return !reader.failed() && kind && applyChange(*kind, clips, rest);
}

bool JournalReplay::applyChange(const QString& kind, const std::optional<ClipList>& clips,
                                const QVariantMap& change) {
    const auto account = StringValue(change, AccountKey);
    const auto changes = AsArray(change.value(ChangesKey));
    if (kind == Kind::Save && clips) return saveClips(*clips);
    if (kind == Kind::Remove) {
        const auto positions = AsArray(change.value(PositionsKey));
        const auto ids = AsArray(change.value(IdsKey));
        return positions && ids && removeClips(*positions, *ids);
    }
    if (kind == Kind::Guest && clips) {
        contents_.guest = *clips;
        positionsKnown_ = false;
        return true;
    }
    if (!account) return false;
    QVariantMap& queues = contents_.queues;
    if (kind == Kind::Enqueue && changes) {
        QVariantList queue = queues.take(*account).toList();
        queue.append(*changes);
        queues.insert(*account, queue);
        return true;
    }
    if (kind == Kind::Dequeue) {
        QVariantList queue = queues.take(*account).toList();
        if (queue.isEmpty()) return false;
        queue.removeFirst();
        if (!queue.isEmpty()) queues.insert(*account, queue);
        return true;
    }
    if (kind == Kind::Queue && changes) {
        if (changes->isEmpty())
            queues.remove(*account);
        else
            queues.insert(*account, *changes);
        return true;
    }
    return false;
}

bool JournalReplay::saveClips(const ClipList& clips) {
    ClipList& guest = contents_.guest;
    if (!positionsKnown_) {
        // The first clip with an id is the one a save replaces, as in the history.
        positions_.clear();
        positions_.reserve(guest.size());
        for (qsizetype i = guest.size() - 1; i >= 0; --i)
            if (const auto& id = guest.at(i)->id) positions_.insert(*id, i);
        positionsKnown_ = true;
    }
    for (const Clip& clip : clips) {
        const auto& id = clip->id;
        const auto same = id ? positions_.constFind(*id) : positions_.constEnd();
        if (same != positions_.constEnd()) {
            guest[*same] = clip;
        } else {
            if (id) positions_.insert(*id, guest.size());
            guest.append(clip);
        }
    }
    return true;
}

bool JournalReplay::removeClips(const QVariantList& positions, const QVariantList& ids) {
    ClipList& guest = contents_.guest;
    if (positions.size() != ids.size() || !isStringList(ids)) return false;
    qlonglong previous = -1;
    for (qsizetype k = 0; k < positions.size(); ++k) {
        const auto position = AsNumber(positions.at(k));
        const qlonglong at = position ? qlonglong(*position) : -1;
        if (!position || double(at) != *position || at <= previous || at >= guest.size())
            return false;
        if (IdOf(guest.at(at)) != ids.at(k).toString()) return false;
        previous = at;
    }
    // Removed from the back, so the positions still ahead stay where they were.
    for (qsizetype k = positions.size() - 1; k >= 0; --k)
        guest.removeAt(qsizetype(positions.at(k).toLongLong()));
    positionsKnown_ = positions.isEmpty() && positionsKnown_;
    return true;
}
