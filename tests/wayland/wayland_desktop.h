#pragma once
// The Wayland test desktop as other programs see it: wl-copy makes the
// copies, and the compositor's window list says which window is in front.
// The Wayland tests wait on these rather than for a while.

#include "paste_probe.h"
#include "platform/wayland/wayland_toplevels.h"
#include "tavo_launch.h"

#include <QProcess>

// Copies with wl-copy, which leaves a process behind to serve the copy until
// the next one replaces it. That one must not hold the test's output open, or
// whoever reads the test's output waits for it too. False when wl-copy failed.
inline bool WlCopy(const QByteArray& bytes, const QStringList& arguments = {}) {
    QProcess copy;
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start(QStringLiteral("wl-copy"), arguments);
    if (!copy.waitForStarted()) return false;
    copy.write(bytes);
    copy.closeWriteChannel();
    return copy.waitForFinished() && copy.exitStatus() == QProcess::NormalExit &&
           copy.exitCode() == 0;
}

// A window of another app, which calls itself appId, takes the focus: a
// native Wayland one, or on "xcb" an X11 one through XWayland.
class AppWindow : public PasteProbe {
  public:
    explicit AppWindow(const QString& appId, const QString& platform = QStringLiteral("wayland"))
        : PasteProbe({QStringLiteral("--app-id"), appId}, platform) {}
};

// Whether the window with the focus is one of the app that calls itself appId.
inline bool InFront(const WaylandToplevels& toplevels, const QString& appId) {
    const auto active = toplevels.active();
    return active && active->appId == appId;
}

// Waits until the tavo running in home records copies. What was on the
// clipboard before it watched counts as seen, so each try is a new copy.
inline bool WaitUntilRecording(const QString& home) {
    static int probes = 0;
    QString probe;
    return QTest::qWaitFor(
        [&] {
            if (!probe.isEmpty() && RecordedClip(home, probe)) return true;
            probe = QStringLiteral("ready %1").arg(++probes);
            return WlCopy(probe.toUtf8()) &&
                   QTest::qWaitFor([&] { return RecordedClip(home, probe).has_value(); }, 1000);
        },
        20000);
}
