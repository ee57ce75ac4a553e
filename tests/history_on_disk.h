#pragma once
// The history on disk as launch reads it, for tests that look at the files
// Tavo wrote: the history file with the journal's entries that follow it.

#include "history/clip_record.h"
#include "history/history_journal.h"
#include "history/history_snapshot.h"
#include "history/history_writer.h"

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
    // Before the first snapshot, the journal follows an empty one.
    const auto snapshot =
        QFile::exists(path) ? ReadHistorySnapshot(FileBytes(path)) : HistorySnapshot();
    HistoryContents contents = snapshot ? snapshot->contents : HistoryContents();
    const JournalReading journal = ReadJournal(FileBytes(JournalPath(path)));
    if (snapshot && journal.snapshot == snapshot->name) {
        JournalReplay replay(contents);
        for (const QByteArrayView entry : journal.entries)
            if (!replay.apply(entry)) break;
    }
    return contents;
}
