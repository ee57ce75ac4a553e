#pragma once
// The installed applications' desktop entries, for naming the app behind a window.

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct DesktopEntry {
    QString id;   // file id without ".desktop"
    QString name; // localized Name
    QString icon; // theme name or absolute path
    QString path; // the .desktop file
    QString startupWMClass;
    QString execName; // base name of the program Exec runs
};

// What a window says about itself.
struct WindowIdentity {
    QString instance;      // WM_CLASS, first string
    QString windowClass;   // WM_CLASS, second string
    QString applicationId; // _GTK_APPLICATION_ID
    QString executable;    // base name of /proc/<pid>/exe
};

// Parses one desktop entry; nullopt when it is not an application or is hidden.
std::optional<DesktopEntry> ParseDesktopEntry(const QByteArray& contents, const QString& id,
                                              const QString& locale);

class DesktopEntries {
  public:
    // The entry standing for a window, tried by WM_CLASS class then instance
    // (StartupWMClass, file id, Exec), then the GTK application id, then the executable.
    std::optional<DesktopEntry> match(const WindowIdentity& window);
    // The entry with this file id (case-insensitive).
    std::optional<DesktopEntry> find(const QString& id);

  private:
    void ensureLoaded(bool missed);
    std::optional<DesktopEntry> lookup(const WindowIdentity& window) const;

    QList<DesktopEntry> entries_;
    QHash<QString, int> byId_, byWMClass_, byExec_; // lower-cased keys
    QElapsedTimer loaded_;
};
