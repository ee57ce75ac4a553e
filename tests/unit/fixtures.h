#pragma once
// What the unit tests start from: the subsystems, or a whole Tavo, on the
// fake desktop, with the history folder and settings empty for every test.

#include "app/tavo.h"
#include "fake_platform.h"
#include "forms/tavo_form.h"
#include "full_disk.h"
#include "history/clip_record.h"
#include "history/history.h"
#include "history/record.h"
#include "history/record_plist.h"
#include "history_on_disk.h"
#include "platform/environment.h"
#include "record_keys.h"
#include "shelf_window.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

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
    QFile::remove(SettingsPath());
    for (const char* name :
         {EnvironmentVariable::ApiUrl, EnvironmentVariable::TestToken,
          EnvironmentVariable::OpenOnLaunch, EnvironmentVariable::DisableCapture})
        qunsetenv(name);
}

inline QString JournalPath() {
    return JournalPath(HistoryPath());
}

// The guest history on disk as it is, read as Tavo reads it.
inline ClipList GuestHistoryInFile(const QString& path = HistoryPath()) {
    return ContentsOnDisk(path).guest;
}

// How many entries the journal holds.
inline qsizetype JournalEntries() {
    return ReadJournal(FileBytes(JournalPath())).entries.size();
}

// The guest history as it is on disk once this history's writes are done.
inline ClipList GuestHistoryOnDisk(History& history, const QString& path = HistoryPath()) {
    history.waitForWrites();
    return GuestHistoryInFile(path);
}

// The history as launch reads it while signed out, on its own.
struct GuestHistory {
    FakePlatform platform;
    Settings defaults{SettingsPath()};
    History history{platform, defaults};
    GuestHistory() {
        history.loadLocalHistory(BuiltInEndpoint());
        history.showGuestHistory();
    }
};

struct LaunchedTavo {
    FakePlatform platform;
    Tavo tavo{platform};
    LaunchedTavo() { tavo.launch(); }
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

// How many times what f does goes to the disk (entries appended to the
// journal), once its writes are done.
template <typename F> qsizetype HistoryWrites(History& history, F f) {
    history.waitForWrites();
    const qsizetype before = JournalEntries();
    f();
    history.waitForWrites();
    return JournalEntries() - before;
}
