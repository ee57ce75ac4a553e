// libFuzzer entry for the history journal as launch reads it: any bytes are
// read up to what cannot be, without a crash or undefined behaviour; what
// cannot be read is set aside exactly as it was, never written over; and the
// history read is on the disk whole, so a second launch reads the same.

#include "fake_platform.h"
#include "held_history.h"
#include "history/clip_record.h"
#include "history/history.h"
#include "history/history_folder.h"
#include "history/history_journal.h"
#include "history/record_plist.h"
#include "platform/environment.h"
#include "scratch_home.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UseScratchHome();
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    FakePlatform platform;
    Settings defaults(ScratchFolder().filePath(QStringLiteral("settings.plist")));
    const QString folder = LocalHistoryFolder();
    // A journal without a snapshot, as the first launch leaves it.
    QDir(folder).removeRecursively();
    const QString journal = JournalFileFor(folder + QStringLiteral("/History.plist"));
    {
        QDir().mkpath(folder);
        QFile file(journal);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != qint64(size)) std::abort();
    }
    History first(platform, defaults);
    first.loadLocalHistory(BuiltInEndpoint());
    if (!first.isLocalStorageReady() || !first.waitForWrites()) std::abort();
    const QStringList aside =
        QDir(folder).entryList({QStringLiteral("History.journal.unread-*")}, QDir::Files);
    if (aside.size() > 1 ||
        (aside.size() == 1 && FileContents(folder + u'/' + aside.first()) != bytes))
        std::abort();
    History second(platform, defaults);
    second.loadLocalHistory(BuiltInEndpoint());
    if (!second.isLocalStorageReady() || HeldHistory(second) != HeldHistory(first)) std::abort();
    return 0;
}
