#include "platform/loader.h"

#include "platform/desktop/tray_icon.h"
#include "platform/freedesktop/autostart.h"
#include "platform/freedesktop/desktop_notifications.h"
#include "platform/freedesktop/portal_hot_keys.h"
#include "platform/freedesktop/portal_screens.h"
#include "platform/freedesktop/secret_service_keychain.h"
#include "platform/freedesktop/thumbnail_cache.h"
#include "platform/null/null_platform.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_data_control.h"
#include "platform/wayland/wayland_key_sender.h"
#include "platform/wayland/wayland_screens.h"
#include "platform/wayland/wayland_toplevels.h"
#include "platform/wayland/wayland_workspace.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_hot_keys.h"
#include "platform/x11/x11_key_sender.h"
#include "platform/x11/x11_screens.h"
#include "platform/x11/x11_tray.h"
#include "platform/x11/x11_workspace.h"

namespace platform {

namespace {

bool isSet(const char* name) {
    return !qEnvironmentVariableIsEmpty(name);
}

// One service of each kind, whichever desktop each came from. The members
// are made in the order below and go in reverse: the Wayland connection
// outlives everything that speaks through it.
class LoadedPlatform : public Platform {
  public:
    Capabilities capabilities() override {
        Capabilities can = fixed;
        can.sendsKeys = keySenderService->canSendKeys();
        return can;
    }
    Clipboard& clipboard() override { return *clipboardService; }
    Workspace& workspace() override { return *workspaceService; }
    HotKeys& hotKeys() override { return *hotKeysService; }
    TrayIcon& trayIcon() override { return *trayIconService; }
    Keychain& keychain() override { return *keychainService; }
    Autostart& autostart() override { return *autostartService; }
    TextRecognizer& textRecognizer() override { return *services.textRecognizer; }
    KeySender& keySender() override { return *keySenderService; }
    Thumbnailer& thumbnailer() override { return *thumbnailerService; }
    LinkMetadata& linkMetadata() override { return *services.linkMetadata; }
    Screens& screens() override { return *screensService; }
    Notifications& notifications() override { return *notificationsService; }

    // What the desktop lets Tavo do as it was loaded; the key sender tells
    // its own part as it goes.
    Capabilities fixed;
    std::unique_ptr<WaylandConnection> wayland;
    Services services;
    std::unique_ptr<TrayIcon> trayIconService;
    std::unique_ptr<Clipboard> clipboardService;
    std::unique_ptr<Workspace> workspaceService;
    std::unique_ptr<HotKeys> hotKeysService;
    std::unique_ptr<Keychain> keychainService;
    std::unique_ptr<Autostart> autostartService;
    std::unique_ptr<KeySender> keySenderService;
    std::unique_ptr<Thumbnailer> thumbnailerService;
    std::unique_ptr<Screens> screensService;
    std::unique_ptr<Notifications> notificationsService;

    // The services of no desktop at all.
    void loadNone() {
        trayIconService = std::make_unique<NullTrayIcon>();
        clipboardService = std::make_unique<NullClipboard>();
        workspaceService = std::make_unique<NullWorkspace>();
        hotKeysService = std::make_unique<NullHotKeys>();
        keychainService = std::make_unique<NullKeychain>();
        autostartService = std::make_unique<NullAutostart>();
        keySenderService = std::make_unique<NullKeySender>();
        thumbnailerService = std::make_unique<NullThumbnailer>();
        screensService = std::make_unique<NullScreens>();
        notificationsService = std::make_unique<NullNotifications>();
    }

    // What every session with a display shares: the tray (whose colour hint
    // only an X11 tray gives), the keyring, autostart, thumbnails and notifications.
    void loadFreedesktop() {
        trayIconService = std::make_unique<DesktopTrayIcon>(X11TrayForeground);
        keychainService = std::make_unique<SecretServiceKeychain>();
        autostartService = std::make_unique<XdgAutostart>();
        thumbnailerService = std::make_unique<ThumbnailCache>();
        notificationsService = std::make_unique<DesktopNotifications>();
    }

    // Everything through the X server.
    void loadX11() {
        loadFreedesktop();
        clipboardService = std::make_unique<X11Clipboard>();
        workspaceService = std::make_unique<X11Workspace>();
        hotKeysService = std::make_unique<X11HotKeys>();
        keySenderService = std::make_unique<X11KeySender>();
        screensService = std::make_unique<X11Screens>(*trayIconService);
        fixed.namesSourceApps = true;
        fixed.grabsShortcutEverywhere = true;
        fixed.readsScreens = true;
    }

    // The compositor's protocols where it offers them, else XWayland's; false
    // when it offers no clipboard and there is no XWayland to read one from.
    bool loadWayland() {
        loadFreedesktop();
        wayland = WaylandConnection::open();
        if (wayland && !OffersDataControl(*wayland)) wayland.reset();
        if (wayland) clipboardService = WaylandClipboard::open(*wayland);
        if (clipboardService) {
            if (auto toplevels = WaylandToplevels::bind(*wayland))
                workspaceService = std::make_unique<WaylandWorkspace>(std::move(toplevels));
            // Without a virtual keyboard, it says so, and the clip waits on
            // the clipboard for Ctrl+V.
            keySenderService = std::make_unique<WaylandKeySender>(*wayland);
        } else {
            // Through XWayland, copies in Wayland windows pass unseen.
            if (!isSet("DISPLAY")) return false;
            clipboardService = std::make_unique<X11Clipboard>();
            keySenderService = std::make_unique<X11KeySender>();
        }
        // Through XWayland the window in front is known only among X11 windows.
        fixed.namesSourceApps = workspaceService != nullptr;
        if (!workspaceService) workspaceService = std::make_unique<X11Workspace>();
        // An X11 grab fires only while one of XWayland's windows has the focus.
        hotKeysService = PortalHotKeys::open();
        fixed.grabsShortcutEverywhere = hotKeysService != nullptr;
        if (!hotKeysService) hotKeysService = std::make_unique<X11HotKeys>();
        // Through XWayland a grab shows the X11 windows alone: screencopy
        // where the compositor offers it, else the desktop portal, which
        // answers in its own time, or tells why it cannot.
        if (wayland) screensService = WaylandScreens::bind(*wayland, *trayIconService);
        if (!screensService)
            screensService =
                std::make_unique<PortalScreens>(std::make_unique<X11Screens>(*trayIconService));
        fixed.readsScreens = true;
        return true;
    }
};

} // namespace

std::optional<Session> ChooseSession() {
    const QByteArray asked = qgetenv("TAVO_PLATFORM");
    if (asked == "x11") return Session::X11;
    if (asked == "wayland") return Session::Wayland;
    if (asked == "none") return Session::None;
    if (!asked.isEmpty()) return std::nullopt;
    if (isSet("WAYLAND_DISPLAY")) return Session::Wayland;
    if (isSet("DISPLAY")) return Session::X11;
    return std::nullopt;
}

QByteArray QtPlatformPlugin(Session session) {
    switch (session) {
    case Session::X11:
        return "xcb";
    case Session::Wayland:
        // Without XWayland, Qt's windows are Wayland's, or none when no
        // compositor answers either.
        return isSet("DISPLAY") ? "xcb" : "wayland;offscreen";
    case Session::None:
        break;
    }
    return "offscreen";
}

std::unique_ptr<Platform> LoadPlatform(Session session, Services services,
                                       std::function<void(DesktopLoss)> lost) {
    auto loaded = std::make_unique<LoadedPlatform>();
    if (!services.textRecognizer) services.textRecognizer = std::make_unique<NullTextRecognizer>();
    if (!services.linkMetadata) services.linkMetadata = std::make_unique<NullLinkMetadata>();
    loaded->services = std::move(services);
    switch (session) {
    case Session::X11:
        loaded->loadX11();
        break;
    case Session::Wayland:
        if (!loaded->loadWayland()) return nullptr;
        break;
    case Session::None:
        loaded->loadNone();
        break;
    }
    if (loaded->wayland && lost)
        QObject::connect(loaded->wayland.get(), &WaylandConnection::lost, loaded->wayland.get(),
                         [lost = std::move(lost)](WaylandConnection::Loss why) {
                             lost(why == WaylandConnection::Loss::KeptBreaking
                                      ? DesktopLoss::KeptClosing
                                      : DesktopLoss::Ended);
                         });
    return loaded;
}

} // namespace platform
