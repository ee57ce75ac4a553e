#include "app/tavo.h"

#include "app/local_event_monitor.h"
#include "app/quitting.h"
#include "forms/invitation.h"
#include "forms/modal.h"
#include "forms/tavo_form.h"
#include "platform/environment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>

#include <malloc.h>

namespace {

// Long enough to be read, short enough not to hide the standing notice
// (paused, on this computer) for long.
constexpr int CopyProblemShownMs = 8000;

// A long history's lists (a pointer a clip: 800 KB at 100,000 clips) are
// made anew by every search. Left to itself, glibc soon takes blocks that
// size from the heap, where the holes they leave keep whole pages from
// going back to the system; mapped on their own, they go back when freed.
void KeepLargeBlocksOffTheHeap() {
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

} // namespace

Tavo::Tavo(platform::Platform& platform, QObject* parent)
    : QObject(parent), platform_(platform), defaults_(SettingsPath()),
      session_(platform.keychain()), history_(platform, defaults_),
      failureNotifications_(history_, platform.notifications()), client_(session_),
      accountService_(client_), sync_(history_, session_, client_, defaults_),
      capture_(platform, defaults_, history_), paster_(platform, defaults_, capture_),
      linkPreviews_(history_, platform), shelf_(history_, capture_, paster_, platform, defaults_),
      settingsWindow_(history_, platform, defaults_), editor_(history_, capture_, shelf_, platform),
      accountForms_(session_, accountService_, sync_, history_, capture_, applicationIcon()),
      snipe_(platform, defaults_, history_, capture_) {
    KeepLargeBlocksOffTheHeap();
    connect(&history_, &History::problem, this, &Tavo::setMessage);
    connect(&history_, &History::recovered, this, [this](const QString& text) {
        if (message_ == text) setMessage(std::nullopt);
    });
    connect(&capture_, &Capture::problem, this, &Tavo::setCopyProblem);
    // Each of these makes a problem with an earlier copy old news.
    connect(&capture_, &Capture::copyRecorded, this, [this] { setCopyProblem(std::nullopt); });
    connect(&capture_, &Capture::pauseChanged, this, [this] { setCopyProblem(std::nullopt); });
    copyProblemShown_ = new QTimer(this);
    copyProblemShown_->setObjectName(QStringLiteral("copyProblemShown"));
    copyProblemShown_->setSingleShot(true);
    copyProblemShown_->setInterval(CopyProblemShownMs);
    connect(copyProblemShown_, &QTimer::timeout, this, [this] { setCopyProblem(std::nullopt); });
    connect(&sync_, &SyncEngine::messageChanged, this, &Tavo::setMessage);
    connect(&sync_, &SyncEngine::answered, this, &Tavo::showStatus);
    connect(&sync_, &SyncEngine::refused, this, &Alert);
    connect(&sync_, &SyncEngine::invitationReceived, this,
            [this](const QString& code) { InviteCode(code, platform_.clipboard(), capture_); });
    connect(&sync_, &SyncEngine::settingsReceived, this, &Tavo::applyAccountSettings);
    connect(&accountForms_, &AccountForms::formShowing, this,
            [this] { shelf_.dismissShelfRestoringFocus(false); });
    connect(&accountForms_, &AccountForms::busyMessage, this, &Tavo::setMessage);
    connect(&accountForms_, &AccountForms::alert, this, &Alert);
    connect(&accountForms_, &AccountForms::signedIn, this, [this] {
        // An undo would bring a guest clip back into the account.
        shelf_.forgetUndo();
        showStatus();
        if (!shelf_.isOpen()) toggle();
    });
    connect(&sync_, &SyncEngine::sessionEnding, this, [this] {
        shelf_.forgetUndo();
        editor_.cancelEdit();
    });
    connect(&snipe_, &Snipe::starting, this, [this] { shelf_.dismissShelfRestoringFocus(false); });
    connect(&snipe_, &Snipe::failed, this, &Alert);
    connect(&paster_, &Paster::alert, this, &Alert);
    connect(&capture_, &Capture::pauseChanged, this, &Tavo::showStatus);
    connect(&history_, &History::changed, this, &Tavo::showStatus);
    connect(&history_, &History::changeQueued, this, [this] {
        showStatus();
        sync_.flush();
    });
    connect(&capture_, &Capture::linkCaptured, &linkPreviews_, &LinkPreviews::enrich);

    connect(&shelf_, &Shelf::opened, &sync_, &SyncEngine::poll);
    connect(&shelf_, &Shelf::settingsRequested, &settingsWindow_, &SettingsWindow::settings);
    // Saved settings take effect at once.
    connect(&settingsWindow_, &SettingsWindow::saved, this, [this] {
        registerShortcuts();
        history_.expire();
        shelf_.refresh();
    });
    connect(&shelf_, &Shelf::pauseRequested, this, &Tavo::pause);
    connect(&shelf_, &Shelf::newTextRequested, this, [this] { editor_.edit(std::nullopt); });
    connect(&shelf_, &Shelf::accountRequested, this, &Tavo::account);
    connect(&shelf_, &Shelf::actionsRequested, this,
            [this](const QPoint& at) { actionsMenu()->popup(at); });
    connect(&shelf_, &Shelf::editRequested, this, [this](const Clip& clip) { editor_.edit(clip); });
    connect(&shelf_, &Shelf::previewRequested, &editor_, &Editor::preview);
    connect(&shelf_, &Shelf::openRequested, &editor_, &Editor::open);
    connect(&shelf_, &Shelf::renameRequested, &editor_, &Editor::rename);
}

Tavo::~Tavo() {
    // The monitor holds a reference to shelf_, but as a child of this object it is deleted only
    // after the members are gone. Without this, an event arriving in between would reach a
    // destroyed shelf. It is null when launching never got that far.
    if (monitor_) qApp->removeEventFilter(monitor_);
}

namespace {

// Password managers and secret stores, by the ids of their desktop entries
// (distribution packages and Flatpaks) and, for windows without one, their
// lower-cased window class.
const QString DefaultExcludedApps =
    QStringLiteral("org.keepassxc.KeePassXC\nkeepassxc\n"
                   "bitwarden\ncom.bitwarden.desktop\n"
                   "1password\n"
                   "org.gnome.World.Secrets\n"
                   "org.gnome.seahorse.Application\n"
                   "org.kde.kwalletmanager5\norg.kde.kwalletmanager\nkwalletmanager5\n"
                   "proton-pass\nme.proton.Pass\n"
                   "enpass\n"
                   "keepass2\n"
                   "qtpass");

} // namespace

void Tavo::launch() {
    // Fallbacks for every setting the user has not stored; never written.
    defaults_.registerDefaults(
        {{SettingsKey::SaveScreengrabs, true}, {SettingsKey::KeepClipboard, true}});
    defaults_.registerDefaults({
        {SettingsKey::Retention, 30},
        {SettingsKey::Excluded, DefaultExcludedApps},
        {SettingsKey::Height, 292},
        {SettingsKey::StartAtLogin,
         platform_.autostart().status() == platform::AutostartStatus::Enabled},
    });

    if (session_.restore() == platform::KeychainSecret::Outcome::Failed)
        setMessage(QStringLiteral(
            "Tavo couldn’t read your sign-in from the keyring, which is locked or didn’t answer, "
            "so this computer’s history is shown. Unlock the keyring and restart Tavo to use "
            "your account."));
    history_.setAccount(session_.accountStorageKey());

    // Whatever is on the clipboard at launch is never recorded.
    capture_.start();

    platform::TrayIcon& status = platform_.trayIcon();
    connect(&status, &platform::TrayIcon::leftClicked, this, [this] { statusClick(false); });
    connect(&status, &platform::TrayIcon::rightClicked, this, [this] { statusClick(true); });
    setStatusAppearance(false);

    connect(&platform_.hotKeys(), &platform::HotKeys::pressed, this, &Tavo::hotKeyPressed);
    connect(&platform_.hotKeys(), &platform::HotKeys::refused, this, &Tavo::hotKeyRefused);
    registerShortcuts();

    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        if (!HasModalWindow()) sync_.poll();
    });
    pollTimer_.start(12000);

    // A press anywhere on the display, or Tavo losing the focus, closes the
    // shelf; the local monitor sees Tavo's own key and mouse presses.
    connect(&platform_.workspace(), &platform::Workspace::mousePressedAnywhere, &shelf_,
            &Shelf::dismissForOutsideClick);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) return;
                shelf_.applicationDidResignActive();
                snipe_.applicationDidResignActive();
            });
    monitor_ = new LocalEventMonitor(shelf_, platform_.trayIcon(), this);
    qApp->installEventFilter(monitor_);

    history_.loadLocalHistory(session_.endpoint());
    if (session_.isSignedIn()) {
        sync_.resumeAccountHistory();
    } else {
        history_.showGuestHistory();
        history_.expireSoon();
    }

    sync_.poll();
    if (EnvironmentFlag(EnvironmentVariable::OpenOnLaunch))
        QMetaObject::invokeMethod(this, &Tavo::toggle, Qt::QueuedConnection);
}

void Tavo::toggle() {
    // A dialog waits for an answer before anything else: the click or the
    // shortcut brings it back to the front, wherever it went.
    if (RaiseModalWindow()) return;
    if (shelf_.isOpen())
        shelf_.dismissShelfRestoringFocus(true);
    else
        shelf_.showShelf();
}

// A Start that arrives here comes from a second tavo, since main does not pass on its own, so it
// toggles like the shortcut. Show leaves an open shelf alone.
void Tavo::perform(Request request) {
    switch (request) {
    case Request::Start:
    case Request::Toggle:
        toggle();
        break;
    case Request::Show:
        if (!shelf_.isOpen()) toggle();
        break;
    case Request::Snipe:
        snipe();
        break;
    case Request::Settings:
        settingsWindow_.settings();
        break;
    case Request::Quit:
        // Asked for from a script or a key binding: no question in the way.
        shelf_.dismissShelfRestoringFocus(false);
        // Unlike quit, this does not check for unsaved copies: main calls finishWrites after the
        // loop and reports a failure on stderr with exit status 1.
        QuitTavo();
        break;
    // The asking process answers these itself in AnswerWithoutStarting, so there is nothing to do
    // here.
    case Request::Version:
    case Request::Help:
        break;
    }
}

void Tavo::quit() {
    shelf_.dismissShelfRestoringFocus(false);
    TavoForm form(QStringLiteral("Exit Tavo?"),
                  QStringLiteral("Clipboard capture stops until you reopen Tavo."), 410);
    // Results count the buttons from FormResultBase: Cancel is FormResultBase and Exit Tavo is
    // FormResultBase + 1. Any other result keeps Tavo running.
    if (form.runWithButtons({QStringLiteral("Cancel"), QStringLiteral("Exit Tavo")}) !=
        FormResultBase + 1)
        return;
    // Copies made while the disk was full are only in memory: one last try,
    // and the user decides when even that fails.
    if (!history_.finishWrites()) {
        TavoForm unsaved(QStringLiteral("Tavo couldn’t save local clipboard history."),
                         QStringLiteral("The copies made since the last save are lost if Tavo "
                                        "exits now. Make room on the disk, then exit again."),
                         410);
        unsaved.destructiveButtonTitle = QStringLiteral("Exit Anyway");
        if (unsaved.runWithButtons({QStringLiteral("Cancel"), QStringLiteral("Exit Anyway")}) !=
            FormResultBase + 1)
            return;
    }
    // main calls finishWrites again once the loop has ended, so even after Exit Anyway the copies
    // get one more try.
    QuitTavo();
}

// An empty optional clears the message, and showStatus falls back to the pause, sync or guest
// notice.
void Tavo::setMessage(const std::optional<QString>& text) {
    message_ = text;
    showStatus();
}
