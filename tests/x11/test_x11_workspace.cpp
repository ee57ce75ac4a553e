// The real workspace on a real X server with a window manager: which app is in
// front, and what it is called.

#include "platform/x11/x11_workspace.h"
#include "test_support.h"

#include <QProcess>
#include <QSignalSpy>

namespace {

// An app of another process with a window that takes the focus.
class OtherApp {
  public:
    // The -name option sets the instance part of the window's WM_CLASS, which the tests match
    // against StartupWMClass. Waiting for the start makes pid() valid, but the window may appear
    // later, so tests still wait for the focus.
    explicit OtherApp(const QString& name) {
        process_.start(QStringLiteral("xmessage"),
                       {QStringLiteral("-name"), name, QStringLiteral("-center"),
                        QStringLiteral("focus test")});
        process_.waitForStarted();
    }
    ~OtherApp() {
        // Killing the process drops its X connection, and the server then destroys its window.
        // Waiting makes sure the process is gone before the test goes on.
        process_.kill();
        process_.waitForFinished();
    }
    qint64 pid() const { return process_.processId(); }

  private:
    QProcess process_;
};

} // namespace

class TestX11Workspace : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // Exec names probe-tool while the process is xmessage, so only StartupWMClass can link the
        // window to this entry.
        InstallDesktopEntry(
            QStringLiteral("org.example.Probe"),
            QStringLiteral(
                "[Desktop Entry]\nType=Application\nName=Probe\nName[de]=Sonde\n"
                "Exec=probe-tool %u\nStartupWMClass=probe-window\nIcon=dialog-information\n"));
        InstallDesktopEntry(
            QStringLiteral("org.example.Hidden"),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n"
                           "StartupWMClass=hidden-window\n"));
    }

    void focusedWindowResolvesToItsDesktopEntry() {
        X11Workspace workspace;
        QSignalSpy activated(&workspace, &platform::Workspace::applicationActivated);
        OtherApp app(QStringLiteral("probe-window"));
        QTRY_VERIFY_WITH_TIMEOUT(workspace.activeApp() && workspace.activeApp()->pid == app.pid(),
                                 10000);
        const platform::RunningApp front = *workspace.activeApp();
        QCOMPARE(front.desktopId, QStringLiteral("org.example.Probe"));
        QCOMPARE(front.name, QStringLiteral("Probe"));
        QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty(), 5000);
        QCOMPARE(activated.last().at(0).value<platform::RunningApp>().pid, app.pid());
        QVERIFY(!workspace.isTerminated(front));
        const auto info = workspace.applicationInfo(QStringLiteral("org.example.probe"));
        QVERIFY(info);
        QCOMPARE(info->name, QStringLiteral("Probe"));
    }

    void windowWithoutEntryIsNamedByItsClass() {
        X11Workspace workspace;
        // Named like a hidden (deleted) entry: that entry must not match.
        OtherApp app(QStringLiteral("hidden-window"));
        QTRY_VERIFY_WITH_TIMEOUT(workspace.activeApp() && workspace.activeApp()->pid == app.pid(),
                                 10000);
        const platform::RunningApp front = *workspace.activeApp();
        // xmessage's class is "Xmessage" and its Exec matches nothing installed here.
        QCOMPARE(front.desktopId, QStringLiteral("xmessage"));
        QCOMPARE(front.name, QStringLiteral("Xmessage"));
    }

    void activatingBringsAWindowBackAndGoneWindowsAreTerminated() {
        X11Workspace workspace;
        std::optional<platform::RunningApp> first;
        {
            OtherApp a(QStringLiteral("probe-window"));
            QTRY_VERIFY_WITH_TIMEOUT(workspace.activeApp() && workspace.activeApp()->pid == a.pid(),
                                     10000);
            first = workspace.activeApp();
            OtherApp b(QStringLiteral("second"));
            QTRY_VERIFY_WITH_TIMEOUT(workspace.activeApp() && workspace.activeApp()->pid == b.pid(),
                                     10000);
            QVERIFY(workspace.activate(*first));
            QTRY_COMPARE_WITH_TIMEOUT(workspace.activeApp()->pid, a.pid(), 5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(workspace.isTerminated(*first), 5000);
        QVERIFY(!workspace.activate(*first));
    }

    void anAppStartedAgainIsReportedAgain() {
        // X hands a new client the id range of one that left, so the restarted
        // app's window may have the very id the closed one had.
        X11Workspace workspace;
        QSignalSpy activated(&workspace, &platform::Workspace::applicationActivated);
        qint64 before = 0;
        {
            OtherApp first(QStringLiteral("restarted"));
            before = first.pid();
            QTRY_VERIFY_WITH_TIMEOUT(!activated.isEmpty() &&
                                         activated.last().at(0).value<platform::RunningApp>().pid ==
                                             before,
                                     10000);
        }
        OtherApp again(QStringLiteral("restarted"));
        QTRY_VERIFY_WITH_TIMEOUT(
            activated.last().at(0).value<platform::RunningApp>().pid == again.pid(), 10000);
        QVERIFY(again.pid() != before);
    }

    void pressesAnywhereAreSeen() {
        X11Workspace workspace;
        QSignalSpy pressed(&workspace, &platform::Workspace::mousePressedAnywhere);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("700"),
                           QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY(pressed.size() >= 1);
    }

    void hostNameIsNeverEmpty() {
        X11Workspace workspace;
        QVERIFY(!workspace.hostDisplayName().isEmpty());
    }
};

TAVO_TEST_MAIN(TestX11Workspace)
#include "test_x11_workspace.moc"
