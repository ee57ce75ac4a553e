#pragma once
// The history on disk as launch reads it, for tests that look at the files
// Tavo wrote: the history file with the journal's entries that follow it.

#include "history/clip_record.h"
#include "history/history_journal.h"
#include "history/history_writer.h"
#include "history/record_plist.h"

#include <QFile>

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The journal beside the history file at path.
inline QString JournalPath(const QString& historyFile) {
    return JournalFileFor(WrittenHistoryFile(historyFile));
}

// The contents of the history file at path with the journal applied; what
// the journal holds past an entry that cannot be applied is left out.
inline HistoryContents ContentsOnDisk(const QString& path) {
    const auto root = PropertyListFromData(FileBytes(path));
    const QVariantMap top = root ? root->toMap() : QVariantMap();
    HistoryContents contents{
        ClipsFromRecords(top.value(QStringLiteral("guest")).toList()).value_or(ClipList()),
        top.value(QStringLiteral("queues")).toMap()};
    const JournalReading journal = ReadJournal(FileBytes(JournalPath(path)));
    if (journal.snapshot == top.value(SnapshotNameKey).toString()) {
        JournalReplay replay(contents);
        for (const QVariant& entry : journal.entries)
            if (!replay.apply(entry)) break;
    }
    return contents;
}
