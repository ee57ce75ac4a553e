#pragma once
// Shared by the benchmarks: a scratch HOME, timing, and made-up history.

#include "history/clip.h"
#include "platform/pasteboard_types.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

inline void UseScratchHome(const QTemporaryDir& home) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
}

// Resident memory of the process, in MiB.
inline double ResidentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Bytes this process has handed to write() so far, by any of its threads.
inline qint64 BytesWritten() {
    QFile io(QStringLiteral("/proc/self/io"));
    io.open(QIODevice::ReadOnly);
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    return 0;
}

// The middle value.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

// The best of several runs, in milliseconds.
template <typename F> double BestMs(int runs, F f) {
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// count personal text clips of about 1 KB each, as copied in a text editor.
inline ClipList TextHistory(int count) {
    ClipList list;
    list.reserve(count);
    const QString filler =
        QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(9);
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("Clip %1: ").arg(i) + filler;
        ClipItem item;
        item.setData(PasteboardType::String, text.toUtf8());
        Clip clip = NewClip({item}, text, ClipType::Text,
                            platform::RunningApp{0, 0, QStringLiteral("org.gnome.TextEditor"),
                                                 QStringLiteral("Text Editor")},
                            QStringLiteral("workstation"));
        clip.edit().date = Now() - i;
        list.append(clip);
    }
    return list;
}
