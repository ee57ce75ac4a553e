#pragma once
// What the unit tests start from: the subsystems, or a whole Tavo, on the
// fake desktop, with the history folder and settings empty for every test.

#include "app/tavo.h"
#include "fake_platform.h"
#include "forms/tavo_form.h"
#include "history/clip_record.h"
#include "history/history.h"
#include "history/record.h"
#include "history/record_plist.h"
#include "platform/environment.h"
#include "record_keys.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/inotify.h>
#include <unistd.h>

inline QString HistoryFolder() {
    return LocalHistoryFolder();
}

inline QString HistoryPath() {
    return HistoryFolder() + QStringLiteral("/History.plist");
}

// Forgets everything a previous test left: history, settings, environment,
// and answers scripted for forms.
inline void ResetUserFiles() {
    TavoForm::scriptedAnswers().clear();
    TavoForm::shownForms().clear();
    QDir(HistoryFolder()).removeRecursively();
    QFile(HistoryFolder()).remove();
    QFile::remove(DefaultsPath());
    for (const char* name :
         {EnvironmentVariable::ApiUrl, EnvironmentVariable::TestToken,
          EnvironmentVariable::OpenOnLaunch, EnvironmentVariable::DisableCapture})
        qunsetenv(name);
}

// The guest history in the file as it is, read as Tavo reads it.
inline ClipList GuestHistoryInFile(const QString& path = HistoryPath()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto root = PropertyListFromData(file.readAll());
    return ClipsFromRecords(root ? root->toMap().value(QStringLiteral("guest")).toList()
                                 : QVariantList())
        .value_or(ClipList());
}

// The guest history as it is on disk once this history's writes are done.
inline ClipList GuestHistoryOnDisk(History& history, const QString& path = HistoryPath()) {
    history.waitForWrites();
    return GuestHistoryInFile(path);
}

// The history as launch reads it while signed out, on its own.
struct GuestHistory {
    FakePlatform platform;
    Defaults defaults{DefaultsPath()};
    History history{platform, defaults};
    GuestHistory() {
        history.loadLocalHistory(BuiltInEndpoint());
        history.showGuestHistory();
    }
};

struct LaunchedTavo {
    FakePlatform platform;
    Tavo tavo{platform};
    LaunchedTavo() { tavo.applicationDidFinishLaunching(); }
    History& history() { return tavo.history(); }
    Shelf& shelf() { return tavo.shelf(); }
};

// A new personal clip copied in no app in particular.
inline Clip TextClip(const QString& text, ClipType type = ClipType::Text,
                     const QList<ClipItem>& items = {}) {
    return NewClip(items, text, type, std::nullopt, QStringLiteral("Mac"));
}

// A personal clip dated ageSeconds ago.
inline Clip ClipAged(double ageSeconds, const QString& text = QStringLiteral("x")) {
    Clip clip = TextClip(text);
    clip.edit().date = Now() - ageSeconds;
    return clip;
}

// An item of these formats.
inline ClipItem Item(std::initializer_list<std::pair<QString, QByteArray>> formats) {
    ClipItem item;
    for (const auto& [type, data] : formats)
        item.setData(type, data);
    return item;
}

// Counts how often the history file is replaced for what f does, once its
// writes are done.
template <typename F> int HistoryWrites(History& history, F f) {
    history.waitForWrites();
    const int fd = inotify_init1(IN_NONBLOCK);
    inotify_add_watch(fd, QFile::encodeName(HistoryFolder()).constData(), IN_MOVED_TO);
    f();
    history.waitForWrites();
    int writes = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            if (event->len && QByteArray(event->name) == "History.plist") ++writes;
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(fd);
    return writes;
}
