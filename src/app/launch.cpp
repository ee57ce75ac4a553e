#include "app/tavo.h"

#include "app/environment.h"
#include "app/local_event_monitor.h"
#include "forms/tavo_form.h"
#include "sync/session.h"

#include <QApplication>
#include <QCoreApplication>
#include <QUndoStack>

Tavo::Tavo(platform::Platform& platform, QObject* parent)
    : QObject(parent), platform(platform), defaults(DefaultsPath()) {
    recognition_.setMaxThreadCount(1);
    recognition_.setExpiryTimeout(-1);
    recognition_.setThreadPriority(QThread::LowPriority);
}

Tavo::~Tavo() {
    if (monitor) qApp->removeEventFilter(monitor);
}

bool Tavo::hasModalWindow() {
    return QApplication::activeModalWidget() != nullptr;
}

void Tavo::applicationDidFinishLaunching() {
    using platform::LoginItemStatus;

    // 1. Registered defaults, in two registrations.
    defaults.registerDefaults({{DefaultsKey::SaveScreengrabs, true}});
    const LoginItemStatus login = platform.loginItem().status();
    defaults.registerDefaults({
        {DefaultsKey::Retention, 30},
        {DefaultsKey::Excluded, QStringLiteral("com.apple.Passwords\norg.keepassxc.KeePassXC\n"
                                               "keepassxc\nbitwarden\n1password\n"
                                               "org.gnome.World.Secrets\n"
                                               "org.gnome.seahorse.Application")},
        {DefaultsKey::Height, 292},
        {DefaultsKey::StartAtLogin,
         login == LoginItemStatus::Enabled || login == LoginItemStatus::RequiresApproval},
    });

    // 2. Service endpoint.
    endpoint = AcceptedEndpoint(EnvironmentValue(EnvironmentVariable::ApiUrl));

    // 3. Stored session; any failure means signed out, silently.
    if (const auto data = platform.keychain().read(SessionKeychainService(), endpoint)) {
        const StoredSession session = ParseStoredSession(*data);
        token = session.token;
        email = session.email;
    }

    // 4. Empty state.
    objects.clear();
    visible.clear();
    pending.clear();
    thumbnails.clear();
    thumbnailRequests.clear();
    deviceName = platform.workspace().hostDisplayName();
    if (deviceName.isEmpty()) deviceName = QStringLiteral("Mac");
    undo = new QUndoStack(this);
    selection.clear();

    // 5. Whatever is on the clipboard at launch is never recorded.
    changes = platform.clipboard().changeCount();

    // 6. Frontmost application tracking.
    platform::Workspace& workspace = platform.workspace();
    if (auto front = workspace.frontmostApplication();
        front && front->pid != QCoreApplication::applicationPid())
        lastTarget = front;
    connect(&workspace, &platform::Workspace::applicationActivated, this, &Tavo::appChanged);

    // 7. Status item.
    status = &platform.statusItem();
    connect(status, &platform::StatusItem::leftClicked, this, [this] { statusClick(false); });
    connect(status, &platform::StatusItem::rightClicked, this, [this] { statusClick(true); });
    setStatusAppearance(false);

    // 8. Global shortcut.
    connect(&platform.hotKeys(), &platform::HotKeys::pressed, this,
            [this](quint32 signature, quint32 id) { HotKey(this, signature, id); });
    registerShortcuts();

    // 9. Timers; neither acts while a modal dialog is up.
    connect(&captureTimer_, &QTimer::timeout, this, [this] {
        if (!hasModalWindow()) capture();
    });
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        if (!hasModalWindow()) poll();
    });
    captureTimer_.start(1000);
    pollTimer_.start(12000);
    // Besides the poll, a pass shortly after the desktop reports a copy, so a
    // copy shows up at once and two quick copies are both recorded.
    captureSoon_.setSingleShot(true);
    captureSoon_.setInterval(50);
    connect(&captureSoon_, &QTimer::timeout, this, [this] {
        if (!hasModalWindow()) capture();
    });
    connect(&platform.clipboard(), &platform::Clipboard::changed, &captureSoon_,
            qOverload<>(&QTimer::start));

    // 10. Event monitors: a press anywhere on the display, and Tavo losing the
    // focus; the local one sees Tavo's own key and mouse presses.
    outsideMonitor = connect(&workspace, &platform::Workspace::mousePressedAnywhere, this,
                             &Tavo::dismissForOutsideClick);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationActive) applicationDidResignActive();
            });
    monitor = new LocalEventMonitor(this);
    qApp->installEventFilter(monitor);

    // 11. Test token.
    if (const auto test = TestToken(endpoint, EnvironmentValue(EnvironmentVariable::TestToken)))
        token = test;

    // 12. History.
    loadLocalHistory();
    if (token) {
        resumeAccountHistory();
    } else {
        objects = guestHistory;
        expire();
    }

    // 13-14.
    poll();
    if (EnvironmentFlag(EnvironmentVariable::OpenOnLaunch))
        QMetaObject::invokeMethod(this, &Tavo::toggle, Qt::QueuedConnection);
}

void Tavo::appChanged(const platform::RunningApp& app) {
    if (app.pid != QCoreApplication::applicationPid()) lastTarget = app;
}

void Tavo::toggle() {
    if (hasModalWindow()) return;
    if (shelfOpen)
        dismissShelfRestoringFocus(true);
    else
        showShelf();
}

void Tavo::quit() {
    dismissShelfRestoringFocus(false);
    TavoForm form(QStringLiteral("Exit Tavo?"),
                  QStringLiteral("Clipboard capture stops until you reopen Tavo."), 410);
    if (form.runWithButtons({QStringLiteral("Cancel"), QStringLiteral("Exit Tavo")}) ==
        FormResultBase + 1)
        QCoreApplication::quit();
}
