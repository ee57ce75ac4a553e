#pragma once
// A Tavo launched on the fake desktop, with its history folder and settings
// starting empty for every test.

#include "platform/environment.h"
#include "app/tavo.h"
#include "fake_platform.h"
#include "forms/tavo_form.h"
#include "history/record.h"
#include "history/record_plist.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

inline QString HistoryFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tavo");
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

// The guest history as it is on disk.
inline QVariantList GuestHistoryOnDisk(const QString& path = HistoryPath()) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto root = PropertyListFromData(file.readAll());
    return root ? root->toMap().value(QStringLiteral("guest")).toList() : QVariantList();
}

struct LaunchedTavo {
    FakePlatform platform;
    Tavo tavo{platform};
    LaunchedTavo() { tavo.applicationDidFinishLaunching(); }
};

// A personal clip dated ageSeconds ago.
inline QVariantMap ClipAged(Tavo& tavo, double ageSeconds,
                            const QString& text = QStringLiteral("x")) {
    QVariantMap clip = tavo.newClip({}, text, ClipType::Text);
    clip.insert(Key::Date, Now() - ageSeconds);
    return clip;
}
