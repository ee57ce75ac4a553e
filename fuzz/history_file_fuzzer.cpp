// libFuzzer entry for the history file as Tavo reads it at launch, in either
// property-list form: any bytes are read or refused without a crash or
// undefined behaviour; a refused file is never written over; a read one
// holds what the file read as values holds, and is written and read again
// to the same history.

#include "fake_platform.h"
#include "held_history.h"
#include "history/clip_record.h"
#include "history/history.h"
#include "history/history_folder.h"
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
    const QString path = folder + QStringLiteral("/History.plist");
    {
        QDir().mkpath(folder);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != qint64(size))
            std::abort();
    }
    History first(platform, defaults);
    first.loadLocalHistory(BuiltInEndpoint());
    if (!first.isLocalStorageReady()) {
        if (first.persistHistory() || FileContents(path) != bytes) std::abort();
        return 0;
    }
    // Launch makes the clips where they lie in the file: the file read as
    // values must hold the very same history.
    const auto values = PropertyListFromData(bytes);
    const QVariantMap top = values ? values->toMap() : QVariantMap();
    const auto clips = ClipsFromRecords(top.value(QStringLiteral("guest")).toList());
    if (!clips || BinaryPropertyList(SnapshotRecord(
                      {*clips, top.value(QStringLiteral("queues")).toMap()})) != HeldHistory(first))
        std::abort();
    if (!first.persistHistory() || !first.waitForWrites()) std::abort();
    History second(platform, defaults);
    second.loadLocalHistory(BuiltInEndpoint());
    if (!second.isLocalStorageReady() || HeldHistory(second) != HeldHistory(first)) std::abort();
    return 0;
}
