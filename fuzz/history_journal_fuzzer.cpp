// libFuzzer entry for the history journal as launch reads it: any bytes are
// read up to what cannot be, without a crash or undefined behaviour; what
// cannot be read is set aside exactly as it was, never written over; and the
// history read is on the disk whole, so a second launch reads the same.

#include "fake_platform.h"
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

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// What the history holds, in one comparable form (NaN reals never compare equal).
QByteArray held(const History& history) {
    return BinaryPropertyList(
               QVariantMap{{QStringLiteral("guest"), ClipRecords(history.guestHistory())},
                           {QStringLiteral("queues"), history.savedQueues()}})
        .value_or(QByteArray("(no form)"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UseScratchHome();
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    FakePlatform platform;
    Defaults defaults(ScratchFolder().filePath(QStringLiteral("settings.plist")));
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
    if (aside.size() > 1 || (aside.size() == 1 && contents(folder + u'/' + aside.first()) != bytes))
        std::abort();
    History second(platform, defaults);
    second.loadLocalHistory(BuiltInEndpoint());
    if (!second.isLocalStorageReady() || held(second) != held(first)) std::abort();
    return 0;
}
