#pragma once
// The application: creates the subsystems, wires them together, runs the
// launch sequence, and keeps the tray icon, its menus and the small forms
// that belong to no subsystem.

#include "app/command_line.h"
#include "app/failure_notifications.h"
#include "editor/editor.h"
#include "forms/account_forms.h"
#include "forms/settings_window.h"
#include "history/capture.h"
#include "history/history.h"
#include "paste/paster.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "shelf/link_preview.h"
#include "shelf/shelf.h"
#include "snipe/snipe.h"
#include "sync/account_service.h"
#include "sync/service_client.h"
#include "sync/session.h"
#include "sync/sync_engine.h"

#include <QIcon>
#include <QObject>
#include <QTimer>

#include <optional>

class LocalEventMonitor;
class QMenu;

class Tavo : public QObject {
    Q_OBJECT
  public:
    explicit Tavo(platform::Platform& platform, QObject* parent = nullptr);
    ~Tavo() override;

    void launch();
    // Opens the shelf, or closes it giving the focus back.
    void toggle();
    // Asks, then exits.
    void quit();
    // Does what a later start of the program asked for.
    void perform(Request request);

    // Grabs the stored shortcut (Shift+Super+V unless the user chose another).
    void registerShortcuts();
    std::optional<int> historyKey() const { return historyKey_; }
    // A grabbed shortcut was pressed: the history's toggles the shelf.
    void hotKeyPressed(int handle);
    // The desktop refused a shortcut after all: the history's says so.
    void hotKeyRefused(int handle);

    void statusClick(bool rightClick);
    // Brings the tray icon and the shelf's notice up to date.
    void showStatus();
    bool statusShowsPause() const { return statusShowsPause_; }
    // The last problem to tell the user about.
    const std::optional<QString>& message() const { return message_; }
    // What kept the last copy out of the history: told over the standing
    // notice for a few seconds, or until a copy is recorded or capture is
    // paused or resumed.
    const std::optional<QString>& copyProblem() const { return copyProblem_; }
    static QIcon statusIcon();
    static QIcon pausedStatusIcon();
    static QIcon applicationIcon();

    QMenu* statusMenu();
    QMenu* actionsMenu();
    QString captureMenuTitle() const;
    // Pauses capture for a chosen time, or resumes it.
    void pause();
    void about();
    void openVelmora();

    Settings& settings() { return defaults_; }
    Session& session() { return session_; }
    History& history() { return history_; }
    Capture& capture() { return capture_; }
    Paster& paster() { return paster_; }
    Shelf& shelf() { return shelf_; }
    SettingsWindow& settingsWindow() { return settingsWindow_; }
    Editor& editor() { return editor_; }
    SyncEngine& sync() { return sync_; }
    AccountForms& accountForms() { return accountForms_; }
    Snipe& snipeCommand() { return snipe_; }
    // Reads the text in a rectangle the user drags on any monitor.
    void snipe();

  private:
    void setStatusAppearance(bool paused);
    void setMessage(const std::optional<QString>& text);
    void setCopyProblem(const std::optional<QString>& text);

    void account();
    // Brings the settings received from the account into effect.
    void applyAccountSettings(const QVariantMap& settings);

    platform::Platform& platform_;
    Settings defaults_;
    Session session_;
    History history_;
    FailureNotifications failureNotifications_;
    ServiceClient client_;
    AccountService accountService_;
    SyncEngine sync_;
    Capture capture_;
    Paster paster_;
    LinkPreviews linkPreviews_;
    Shelf shelf_;
    SettingsWindow settingsWindow_;
    Editor editor_;
    AccountForms accountForms_;
    Snipe snipe_;

    LocalEventMonitor* monitor_ = nullptr;
    QTimer pollTimer_;
    std::optional<int> historyKey_;
    std::optional<QString> message_;
    std::optional<QString> copyProblem_;
    // A child, so that tests can find it and need not wait it out.
    QTimer* copyProblemShown_ = nullptr;
    bool statusShowsPause_ = false;
};
