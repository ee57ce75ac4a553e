#pragma once
// The services of no desktop at all, for a Tavo started without one on
// purpose (offscreen, by TAVO_PLATFORM=none): each answers at once that
// there is nothing there, as its interface says it fails. The clipboard is
// Tavo's own and no other program's. The loader also takes the services
// that are not the desktop's from here when it is given none of them.

#include "platform/desktop/desktop_workspace.h"
#include "platform/desktop/snapshot_clipboard.h"
#include "platform/platform.h"

class NullClipboard : public SnapshotClipboard {
    Q_OBJECT

  protected:
    // Nobody else copies, so there is never another program's copy to read.
    Read typesRead() override;
    Read formatsRead(const QStringList& offered) override;
    void offer(QMimeData* mime) override;
    bool offerPrimary(QMimeData* mime) override;
};

class NullWorkspace : public DesktopWorkspace {
    Q_OBJECT
  public:
    std::optional<platform::RunningApp> activeApp() override { return std::nullopt; }
    bool activate(const platform::RunningApp&) override { return false; }
    bool isTerminated(const platform::RunningApp&) override { return true; }
    void keepOnAllDesktopsAbovePanels(QWindow*) override {}
    bool hasCompositor() override { return false; }
};

class NullHotKeys : public platform::HotKeys {
    Q_OBJECT
  public:
    std::optional<int> registerHotKey(int, const QString&) override { return std::nullopt; }
    void unregisterHotKey(int) override {}
};

class NullTrayIcon : public platform::TrayIcon {
    Q_OBJECT
  public:
    void setAppearance(const QIcon&, const QString&, const QString&) override {}
    bool isTrayIconWindow(const QObject*) const override { return false; }
    QRect geometry() const override { return {}; }
};

class NullKeychain : public platform::Keychain {
  public:
    platform::KeychainSecret read(const QString&, const QString&) override {
        return {platform::KeychainSecret::Outcome::Absent, {}};
    }
    platform::KeychainStore write(const QString&, const QString&, const QByteArray&) override {
        return platform::KeychainStore::NoKeyring;
    }
    bool remove(const QString&, const QString&) override { return true; }
};

class NullAutostart : public platform::Autostart {
  public:
    platform::AutostartStatus status() override { return platform::AutostartStatus::NotRegistered; }
    platform::AutostartChange enable() override;
    platform::AutostartChange disable() override { return {true, {}}; }
};

class NullKeySender : public platform::KeySender {
  public:
    bool canSendKeys() override { return false; }
    std::optional<QString> requestPermission() override;
    bool sendPaste(const platform::RunningApp&) override { return false; }
    bool pastesPrimarySelection(const platform::RunningApp&) override { return false; }
};

class NullScreens : public platform::Screens {
  public:
    QList<platform::ScreenInfo> screens() override { return {}; }
    QPoint pointerPosition() override { return {}; }
    QRect workArea(const QPoint&) override { return {}; }
    void hideOwnWindows(std::function<void()> done) override;
    void grab(std::function<void(const platform::ScreenPictures&)> done) override;
};

class NullNotifications : public platform::Notifications {
  public:
    std::optional<int> notify(const QString&, const QString&) override { return std::nullopt; }
    void withdraw(int) override {}
};

class NullThumbnailer : public platform::Thumbnailer {
  public:
    QImage thumbnail(const QString&, const QSize&) override { return {}; }
};

class NullTextRecognizer : public platform::TextRecognizer {
  public:
    std::optional<QStringList> recognize(const QByteArray&) override { return std::nullopt; }
};

class NullLinkMetadata : public platform::LinkMetadata {
  public:
    void fetch(const QUrl& url,
               std::function<void(std::optional<platform::LinkPreview>)> done) override;
};
