#pragma once
// An in-memory desktop for tests: records what Tavo asks of it and can be told
// to fail. Never used by the product.

#include "platform/platform.h"

#include <QMimeData>

#include <atomic>
#include <functional>

class FakeClipboard : public platform::Clipboard {
    Q_OBJECT
  public:
    qint64 changeCount() const override { return count; }
    QStringList types() override;
    int itemCount() override { return int(items.size()); }
    QStringList itemTypes(int item) override;
    std::optional<QByteArray> data(int item, const QString& type) override;
    std::optional<QString> string(const QString& type) override;
    void writeItems(const QList<platform::PasteboardItem>& items, bool concealed) override;
    void writeString(const QString& text, bool concealed) override;
    bool writePrimary(const QList<platform::PasteboardItem>& items) override;
    QMimeData* mimeDataForItems(const QList<platform::PasteboardItem>& items) const override;
    void keepContents() override;
    bool exceedsSizeLimit() override { return tooLarge; }
    void setCopyFilter(CopyFilter wanted) override { filter = std::move(wanted); }

    // Another program copies: the contents change and the counter moves. A
    // copy the filter turns down shows its types, and no bytes.
    void copy(const QList<platform::PasteboardItem>& newItems);
    // The program that copied exits: the contents go with it.
    void ownerExits();

    qint64 count = 0;
    QList<platform::PasteboardItem> items;
    QList<platform::PasteboardItem> lastCopy;
    int keeps = 0;
    bool lastWriteConcealed = false;
    int reads = 0;
    std::function<void()> onRead; // runs inside the next data() call
    CopyFilter filter;
    bool unread = false;   // the current copy was turned down
    bool tooLarge = false; // the current copy is over the limit
    // What each write of the primary selection offered; none is kept when refused.
    QList<QList<platform::PasteboardItem>> primaryWrites;
    bool primaryRefused = false;
};

class FakeWorkspace : public platform::Workspace {
    Q_OBJECT
  public:
    std::optional<platform::RunningApp> activeApp() override { return active; }
    bool activate(const platform::RunningApp& app) override;
    bool isTerminated(const platform::RunningApp& app) override {
        return terminated.contains(app.pid);
    }
    std::optional<platform::AppInfo> applicationInfo(const QString& desktopId) override;
    std::optional<platform::AppInfo> applicationInfoAt(const QString& path) override;
    bool openUrl(const QUrl& url) override;
    QString hostDisplayName() override { return hostName; }
    bool reduceMotion() override { return reducedMotion; }
    void keepOnAllDesktopsAbovePanels(QWindow* window) override { keptAbove = window; }
    bool hasCompositor() override { return false; }

    // Another window becomes active.
    void activateApp(const platform::RunningApp& app);

    std::optional<platform::RunningApp> active;
    QList<platform::RunningApp> activated;
    QList<qint64> terminated;
    QMap<QString, platform::AppInfo> installed; // by app id
    QMap<QString, platform::AppInfo> entriesAt; // by desktop entry path
    QList<QUrl> opened;
    QString hostName = QStringLiteral("Test Host");
    bool reducedMotion = true;
    QWindow* keptAbove = nullptr;
};

class FakeHotKeys : public platform::HotKeys {
    Q_OBJECT
  public:
    std::optional<int> registerHotKey(int keyCode, const QString& description) override;
    void unregisterHotKey(int handle) override;

    // The user presses a registered combination; false when none is registered.
    bool press(int keyCode);

    // The desktop answers later and refuses a grab it gave a handle for.
    void refuse(int handle);

    QMap<int, int> grabs;            // key codes by handle
    QMap<int, QString> descriptions; // by handle
    QList<int> taken;                // key codes another program holds
    int nextHandle = 1;
};

class FakeTrayIcon : public platform::TrayIcon {
    Q_OBJECT
  public:
    void setAppearance(const QIcon& icon, const QString& toolTip,
                       const QString& description) override;
    bool isTrayIconWindow(const QObject* object) const override {
        return object && object == window;
    }
    QRect geometry() const override { return iconGeometry; }

    QIcon icon;
    QString toolTip, description;
    int appearanceChanges = 0;
    const QObject* window = nullptr;
    QRect iconGeometry;
};

class FakeKeychain : public platform::Keychain {
  public:
    platform::KeychainSecret read(const QString& service, const QString& account) override;
    platform::KeychainStore write(const QString& service, const QString& account,
                                  const QByteArray& data) override;
    bool remove(const QString& service, const QString& account) override;

    QMap<QPair<QString, QString>, QByteArray> items;
    bool unavailable = false; // behaves like a keyring that never answers
    bool noKeyring = false;   // behaves like a session with no keyring running
    // Runs while a write waits for its answer, as the event loop does while
    // a slow keyring daemon answers.
    std::function<void()> whileWriting;
};

class FakeAutostart : public platform::Autostart {
  public:
    platform::AutostartStatus status() override { return current; }
    platform::AutostartChange enable() override;
    platform::AutostartChange disable() override;

    platform::AutostartStatus current = platform::AutostartStatus::NotRegistered;
    bool failWrites = false;
    QString failureReason; // what a failed write says; none when empty
};

// Answers from a table set up before the test; called from Tavo's worker thread.
class FakeTextRecognizer : public platform::TextRecognizer {
  public:
    std::optional<QStringList> recognize(const QByteArray& image) override;

    QMap<QByteArray, QStringList> results; // image -> lines; other images fail
    std::atomic<int> calls = 0;
    std::atomic<bool> calledOnMainThread = false;
};

class FakeKeySender : public platform::KeySender {
  public:
    bool canSendKeys() override { return allowed; }
    std::optional<QString> requestPermission() override {
        ++permissionRequests;
        return allowed ? std::nullopt : std::optional(QStringLiteral("No keys here."));
    }
    bool sendPaste(const platform::RunningApp& to) override;
    bool pastesPrimarySelection(const platform::RunningApp& to) override {
        return primaryPasters.contains(to.desktopId);
    }

    bool allowed = true;
    QStringList primaryPasters; // the ids of apps whose paste key reads the primary selection
    int permissionRequests = 0;
    QList<platform::RunningApp> pastes;
};

// Records what was shown and withdrawn.
class FakeNotifications : public platform::Notifications {
  public:
    std::optional<int> notify(const QString& title, const QString& body) override {
        shown.append({title, body});
        return int(shown.size());
    }
    void withdraw(int handle) override { withdrawn.append(handle); }

    struct Shown {
        QString title;
        QString body;
    };
    QList<Shown> shown; // the handle of each is its position, from 1
    QList<int> withdrawn;
};

class FakeThumbnailer : public platform::Thumbnailer {
  public:
    QImage thumbnail(const QString& localPath, const QSize& size) override;

    QMap<QString, QImage> images; // path -> thumbnail; other files have none
    std::atomic<int> calls = 0;
};

// Answers fetches from a table, at once.
class FakeLinkMetadata : public platform::LinkMetadata {
  public:
    void fetch(const QUrl& url,
               std::function<void(std::optional<platform::LinkPreview>)> done) override;

    QMap<QUrl, platform::LinkPreview> pages;
    QList<QUrl> fetched;
};

// Monitors and their pictures from a table; Tavo's windows are "hidden" on
// the next pass of the event loop.
class FakeScreens : public platform::Screens {
  public:
    QList<platform::ScreenInfo> screens() override { return monitors; }
    QPoint pointerPosition() override { return pointer; }
    // The monitor's entry in workAreas, else the whole monitor; with no
    // monitors set, the offscreen platform's one screen.
    QRect workArea(const QPoint& at) override;
    void hideOwnWindows(std::function<void()> done) override;
    void grab(std::function<void(const platform::ScreenPictures&)> done) override;

    QList<platform::ScreenInfo> monitors;
    QMap<QString, QRect> workAreas; // id -> what the monitor's panels leave
    QMap<QString, QImage> pictures; // id -> the whole monitor; others cannot be read
    std::optional<QString> refusal; // the desktop lets no monitor be read
    QPoint pointer;
    int hides = 0;
};

class FakePlatform : public platform::Platform {
  public:
    // As on a real desktop, the key sender tells whether keys reach other apps.
    platform::Capabilities capabilities() override {
        platform::Capabilities can = capable;
        can.sendsKeys = fakeKeySender.allowed;
        return can;
    }
    platform::Clipboard& clipboard() override { return fakeClipboard; }
    platform::Workspace& workspace() override { return fakeWorkspace; }
    platform::HotKeys& hotKeys() override { return fakeHotKeys; }
    platform::TrayIcon& trayIcon() override { return fakeTrayIcon; }
    platform::Keychain& keychain() override { return fakeKeychain; }
    platform::Autostart& autostart() override { return fakeAutostart; }
    platform::TextRecognizer& textRecognizer() override { return fakeTextRecognizer; }
    platform::KeySender& keySender() override { return fakeKeySender; }
    platform::Thumbnailer& thumbnailer() override { return fakeThumbnailer; }
    platform::LinkMetadata& linkMetadata() override { return fakeLinkMetadata; }
    platform::Screens& screens() override { return fakeScreens; }
    platform::Notifications& notifications() override { return fakeNotifications; }

    FakeClipboard fakeClipboard;
    FakeWorkspace fakeWorkspace;
    FakeHotKeys fakeHotKeys;
    FakeTrayIcon fakeTrayIcon;
    FakeKeychain fakeKeychain;
    FakeAutostart fakeAutostart;
    FakeTextRecognizer fakeTextRecognizer;
    FakeKeySender fakeKeySender;
    FakeThumbnailer fakeThumbnailer;
    FakeLinkMetadata fakeLinkMetadata;
    FakeScreens fakeScreens;
    FakeNotifications fakeNotifications;
    // What this desktop lets Tavo do, but for sending keys: everything.
    platform::Capabilities capable{
        .namesSourceApps = true, .grabsShortcutEverywhere = true, .readsScreens = true};
};
