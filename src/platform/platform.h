#pragma once
// The desktop services Tavo relies on, one small interface each. The real
// ones live in the folders of platform/ named for what they run on (x11/,
// wayland/, freedesktop/), chosen by loader.h; the tests' in tests/fakes/. Values
// that cross this line (type identifiers, key codes) are the ones stored in
// records and settings, so they stay exchangeable with the account service
// whatever desktop Tavo runs on.

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QMimeData;
class QWindow;

namespace platform {

// One clipboard item: type identifier (see pasteboard_types.h) -> bytes.
using PasteboardItem = QMap<QString, QByteArray>;

// The most a copy may hold, all its formats together, to be recorded.
inline constexpr qsizetype CopySizeLimit = 7 * 1024 * 1024;

// An application as the workspace sees it.
struct RunningApp {
    qint64 pid = 0;     // process id; 0 when unknown
    quint64 window = 0; // the top-level window that stands for it
    QString desktopId;  // desktop-file id, else the lower-cased window class
    QString name;       // localized name, else the window class
    friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

// An installed application found by its id.
struct AppInfo {
    QString name; // localized name
    QIcon icon;   // null when it has none
    QString path; // its desktop entry file
};

// The system clipboard. Reads are lazy and bounded: an owner that stops
// answering costs at most one wait per change, after which every read of that
// change answers "absent".
class Clipboard : public QObject {
    Q_OBJECT
  public:
    // A counter that moves whenever anybody, Tavo included, replaces the contents.
    virtual qint64 changeCount() const = 0;
    // Every type identifier on any item, marker types included; empty when unreadable.
    virtual QStringList types() = 0;
    // Number of items of the current contents; 0 when unreadable.
    virtual int itemCount() = 0;
    // The type identifiers of one item; empty for an index out of range.
    virtual QStringList itemTypes(int item) = 0;
    // The bytes of one type of one item; nullopt when absent or the owner gave up.
    virtual std::optional<QByteArray> data(int item, const QString& type) = 0;
    // The text of a type on the whole clipboard (plain text, URL); nullopt when absent.
    virtual std::optional<QString> string(const QString& type) = 0;
    // Replaces the contents with these items; concealed adds the marker that
    // keeps clipboard managers from recording it. Moves the change count.
    virtual void writeItems(const QList<PasteboardItem>& items, bool concealed) = 0;
    // Replaces the contents with one plain-text string. Moves the change count.
    virtual void writeString(const QString& text, bool concealed) = 0;
    // Offers these items as the primary selection, which some terminals paste,
    // leaving the clipboard and its change count alone; false when the
    // desktop gives Tavo no primary selection to set.
    virtual bool writePrimary(const QList<PasteboardItem>& items) = 0;
    // The same contents as writeItems would offer, for a drag; caller owns it.
    virtual QMimeData* mimeDataForItems(const QList<PasteboardItem>& items) const = 0;
    // Offers again, as Tavo's own, what the last copy offered, after its owner
    // went away (see ownerGone). Moves the change count.
    virtual void keepContents() = 0;
    // Whether the current contents are more than CopySizeLimit in all: then
    // none of them were kept, and every read answers absent.
    virtual bool exceedsSizeLimit() = 0;
    // Asked on the UI thread whether a new copy, known by its type identifiers
    // alone (marker types included), is wanted, before anything else of it is
    // read. A copy turned down still moves the change count; it is never read,
    // so its bytes (a password, say) never reach Tavo's memory.
    using CopyFilter = std::function<bool(const QStringList& types)>;
    virtual void setCopyFilter(CopyFilter wanted) = 0;
  signals:
    // Another program replaced the contents (Tavo's own writes are not reported).
    void changed();
    // The program that owned the last copy exited or closed its window, and
    // took the contents with it; nothing else changed since that copy.
    void ownerGone();
};

// Windows, applications and a few desktop settings.
class Workspace : public QObject {
    Q_OBJECT
  public:
    // The application of the active window; nullopt without one (or without a window manager).
    virtual std::optional<RunningApp> activeApp() = 0;
    // Asks the window manager to bring the app's window forward; false when it is gone.
    virtual bool activate(const RunningApp& app) = 0;
    // Whether the app's window no longer exists.
    virtual bool isTerminated(const RunningApp& app) = 0;
    // Name, icon and desktop entry of an installed app; nullopt when none matches.
    virtual std::optional<AppInfo> applicationInfo(const QString& desktopId) = 0;
    // The same for the desktop entry file at path, wherever it is; nullopt when
    // it cannot be read or is no application.
    virtual std::optional<AppInfo> applicationInfoAt(const QString& path) = 0;
    // Opens a URL in the user's default handler; false when nothing took it.
    virtual bool openUrl(const QUrl& url) = 0;
    // This computer's display name; empty when the system gives none.
    virtual QString hostDisplayName() = 0;
    // Whether the user asked the desktop to avoid animations.
    virtual bool reduceMotion() = 0;
    // Shows a window of Tavo's on every desktop, above docks and panels.
    virtual void keepOnAllDesktopsAbovePanels(QWindow* window) = 0;
    // Whether windows can be translucent (a compositor runs).
    virtual bool hasCompositor() = 0;
  signals:
    // Another window became active (Tavo's own windows included).
    void applicationActivated(const platform::RunningApp& app);
    // A mouse button went down anywhere on the display, Tavo's windows included.
    void mousePressedAnywhere();
};

// System-wide shortcuts: Shift+Super plus a letter.
class HotKeys : public QObject {
    Q_OBJECT
  public:
    // Grabs Shift+Super and the letter stored as keyCode (shortcut_keys.h),
    // described for a desktop that lists the shortcuts it fires; the grab's
    // handle, or nullopt when the number is no letter's, another client holds
    // the combination or there is no display.
    virtual std::optional<int> registerHotKey(int keyCode, const QString& description) = 0;
    // Releases a grab made by registerHotKey; unknown handles are ignored.
    virtual void unregisterHotKey(int handle) = 0;
  signals:
    // A registered shortcut was pressed: the handle registerHotKey gave it.
    void pressed(int handle);
    // A desktop that answers later refused a grab registerHotKey gave a handle
    // for (the user declined it, or the desktop failed); the handle is void.
    void refused(int handle);
};

// The icon in the system tray.
class TrayIcon : public QObject {
    Q_OBJECT
  public:
    // Shows the icon (docked as soon as a tray exists) with its tool tip. Only
    // the icon's shape counts: it is drawn in the colour that reads on the panel.
    virtual void setAppearance(const QIcon& icon, const QString& toolTip,
                               const QString& description) = 0;
    // Whether a Qt object is the tray icon's own window (its clicks are not "outside").
    virtual bool isTrayIconWindow(const QObject* object) const = 0;
    // Where the icon is on screen; empty when the tray does not say.
    virtual QRect geometry() const = 0;
  signals:
    void leftClicked();
    // The icon's menu is wanted; Tavo shows it at the pointer.
    void rightClicked();
};

// The per-user secret store. Every call answers within 5 s.
// What reading a secret found. Absent: none is stored, or no keyring runs to
// hold one; failed: the keyring is there but locked, refusing or too slow.
struct KeychainSecret {
    enum class Outcome { Found, Absent, Failed };
    Outcome outcome = Outcome::Failed;
    QByteArray data; // when found
};

// What came of storing a secret.
enum class KeychainStore { Stored, NoKeyring, Failed };

class Keychain {
  public:
    virtual ~Keychain() = default;
    // The secret stored for (service, account), or why there is none.
    virtual KeychainSecret read(const QString& service, const QString& account) = 0;
    // Stores the secret, replacing any: NoKeyring when no keyring runs to
    // hold it, Failed when it refused or did not answer.
    virtual KeychainStore write(const QString& service, const QString& account,
                                const QByteArray& data) = 0;
    // Removes the secret; true also when there was none.
    virtual bool remove(const QString& service, const QString& account) = 0;
};

// Start at login.
enum class AutostartStatus { NotRegistered, Enabled };

// A change of the autostart entry: made, or not, with the reason the system gave
// (empty when it gave none).
struct AutostartChange {
    bool done = false;
    QString reason;
};

class Autostart {
  public:
    virtual ~Autostart() = default;
    // Whether Tavo starts at login.
    virtual AutostartStatus status() = 0;
    // Makes Tavo start at login.
    virtual AutostartChange enable() = 0;
    // Stops Tavo starting at login.
    virtual AutostartChange disable() = 0;
};

// Synthetic key presses for direct paste.
class KeySender {
  public:
    virtual ~KeySender() = default;
    // Whether keystrokes can be sent to other apps at all.
    virtual bool canSendKeys() = 0;
    // Asks the user for the right to send keystrokes, where the desktop has
    // such a right; when keystrokes cannot be sent even so, why, for the user.
    virtual std::optional<QString> requestPermission() = 0;
    // Sends the paste keystroke suited to the app (terminals differ), after
    // releasing modifiers still held; false when it could not be sent.
    virtual bool sendPaste(const RunningApp& to) = 0;
    // Whether the keystroke sendPaste gives this app pastes the primary
    // selection rather than the clipboard (Shift+Insert in xterm); known from
    // the app's id alone, so it cannot fail.
    virtual bool pastesPrimarySelection(const RunningApp& to) = 0;
};

// A monitor as Snipe sees it.
struct ScreenInfo {
    QString id;      // stable while the layout stays: the output's name
    QRect geometry;  // in device-independent pixels, on the whole desktop
    qreal scale = 1; // device pixels per device-independent pixel
};

// What one reading of the monitors gave.
struct ScreenPictures {
    // Each monitor's picture at its scale, by id; none for a monitor that went
    // away or could not be read in time.
    QMap<QString, QImage> byId;
    // When Tavo can read no monitor at all: why (the desktop refused, failed
    // or has no way to show them), in a sentence the user can act on.
    std::optional<QString> refusal;
};

// The monitors, the room the desktop's panels leave on them, and their
// pixels. X11 has no screen-recording permission: every client may read the
// screen. A Wayland compositor shows a client's pixels to others only through
// a protocol or a portal of its choosing.
class Screens {
  public:
    virtual ~Screens() = default;
    // The monitors, in the desktop's order.
    virtual QList<ScreenInfo> screens() = 0;
    // Where the pointer is, in the coordinates of the screens' geometry.
    virtual QPoint pointerPosition() = 0;
    // The part of the monitor at a point (else the first monitor) that the
    // desktop's panels and docks leave to windows, read afresh each time; the
    // whole monitor where the desktop says nothing of its panels.
    virtual QRect workArea(const QPoint& at) = 0;
    // Takes every window of Tavo's but the tray icon off the screen, then calls
    // done on the main thread once the display server and the window manager
    // have removed them, so a grab shows what lies beneath.
    virtual void hideOwnWindows(std::function<void()> done) = 0;
    // Reads every monitor whole, then calls done on the main thread, possibly
    // before returning. Bounded in time: a desktop that does not answer gives
    // no pictures rather than holding Snipe up.
    virtual void grab(std::function<void(const ScreenPictures&)> done) = 0;
    // Whether a window covering a monitor must be one the window manager
    // places: on a Wayland desktop, an X11 window outside its hands is drawn
    // but never given the keys.
    virtual bool coversNeedTheWindowManager() const { return false; }
};

// Text recognition. Safe to call from worker threads, never from the main one.
class TextRecognizer {
  public:
    virtual ~TextRecognizer() = default;
    // The lines of text in an image (PNG, TIFF …) in reading order; nullopt when
    // the image cannot be read or the engine failed.
    virtual std::optional<QStringList> recognize(const QByteArray& image) = 0;
};

// File thumbnails. Safe to call from worker threads.
class Thumbnailer {
  public:
    virtual ~Thumbnailer() = default;
    // A picture of a local file fitting size; null when none can be made.
    virtual QImage thumbnail(const QString& localPath, const QSize& size) = 0;
};

// What a web page says about itself.
struct LinkPreview {
    QString title;
    QUrl url;         // the final address after redirects
    QByteArray icon;  // encoded image bytes; empty when none
    QByteArray image; // encoded image bytes; empty when none
};

class LinkMetadata {
  public:
    virtual ~LinkMetadata() = default;
    // Fetches a page's preview; done runs on the main thread with nullopt on any
    // failure or after 12 s.
    virtual void fetch(const QUrl& url, std::function<void(std::optional<LinkPreview>)> done) = 0;
};

// The desktop's notifications, for what goes wrong while nobody looks at Tavo.
// Neither call waits for the desktop.
class Notifications {
  public:
    virtual ~Notifications() = default;
    // Shows a notification; a handle for withdraw, or nullopt when there is no
    // session bus to reach a notification server on. Where no server runs,
    // nothing is shown and nothing is said.
    virtual std::optional<int> notify(const QString& title, const QString& body) = 0;
    // Takes a notification notify showed off the screen; unknown handles are ignored.
    virtual void withdraw(int handle) = 0;
};

// What the desktop lets Tavo do, so that the forms and the shelf can say
// what is missing without asking which desktop it is.
struct Capabilities {
    // The app of the window in front is known, so each copy has its source
    // app, excluded apps are not recorded and the focus goes back on paste.
    bool namesSourceApps = false;
    // Keystrokes reach other apps: a chosen clip is pasted for the user.
    bool sendsKeys = false;
    // The shelf's shortcut fires whichever window has the focus.
    bool grabsShortcutEverywhere = false;
    // The monitors' pixels can be read, for Snipe.
    bool readsScreens = false;
    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// Every service, owned by the platform for the life of the process.
class Platform {
  public:
    virtual ~Platform() = default;
    // What this desktop lets Tavo do; asked afresh each time, as a desktop
    // may grant or take back a right while Tavo runs.
    virtual Capabilities capabilities() = 0;
    virtual Clipboard& clipboard() = 0;
    virtual Workspace& workspace() = 0;
    virtual HotKeys& hotKeys() = 0;
    virtual TrayIcon& trayIcon() = 0;
    virtual Keychain& keychain() = 0;
    virtual Autostart& autostart() = 0;
    virtual TextRecognizer& textRecognizer() = 0;
    virtual KeySender& keySender() = 0;
    virtual Thumbnailer& thumbnailer() = 0;
    virtual LinkMetadata& linkMetadata() = 0;
    virtual Screens& screens() = 0;
    virtual Notifications& notifications() = 0;
};

} // namespace platform
