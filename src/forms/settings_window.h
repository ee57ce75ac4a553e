#pragma once
// The settings window: how long history is kept, the excluded apps,
// previews, plain pasting, start at login, the screengrab folder and the
// shortcut letter, each with a word on what the desktop keeps it from doing.
// Nothing is written until "Save"; "Erase History…" deletes the personal
// history.

#include "platform/platform.h"
#include "platform/settings.h"

#include <QObject>

class History;

class SettingsWindow : public QObject {
    Q_OBJECT
  public:
    SettingsWindow(History& history, platform::Platform& platform, Settings& defaults,
                   QObject* parent = nullptr);

    // Shows the window until it is answered, and does what the answer asks.
    void settings();
    // Keeps the desktop's autostart entry in step with enable; tells the user of a
    // problem only when report is set.
    void updateAutostart(bool enable, bool report);

  signals:
    // The settings are written: the shortcut, the retention and the cards follow them now.
    void saved();

  private:
    struct Choices {
        int retention = 30;
        QStringList excluded;
        QVariantMap excludedPaths;
        bool previews = true;
        bool plain = false;
        bool startAtLogin = false;
        bool saveScreengrabs = true;
        QString snipeFolder;
        int historyKey = 9;
    };
    void save(const Choices& choices, bool startAtLoginBefore);
    void erase();

    History& history_;
    platform::Platform& platform_;
    Settings& defaults_;
};
