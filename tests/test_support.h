#pragma once
// Every test runs with a scratch HOME and XDG folders so no user's files are touched.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

inline void UseScratchHome(QTemporaryDir& home) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    QStandardPaths::setTestModeEnabled(true);
}

// Installs an app for the desktop-entry lookups, in the scratch HOME.
inline void InstallDesktopEntry(const QString& id, const QString& contents) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/applications");
    QDir().mkpath(folder);
    QFile file(folder + u'/' + id + QStringLiteral(".desktop"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents.toUtf8());
}

#define TAVO_TEST_MAIN(TestClass)                                                                  \
    int main(int argc, char** argv) {                                                              \
        QTemporaryDir home;                                                                        \
        UseScratchHome(home);                                                                      \
        QApplication app(argc, argv);                                                              \
        QApplication::setQuitOnLastWindowClosed(false);                                            \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// A list of texts from UTF-8 literals, for tables of expected titles.
inline QStringList Strings(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

// A PNG picture of one colour, as the clipboard carries pictures.
inline QByteArray PngOf(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Waits out an answer that must not come: a program answers an input (a
// click, a key, a request) within a few turns of its event loop and a round
// trip to the X server, far inside this.
inline void WaitOutAnyAnswer() {
    QTest::qWait(300);
}

// Acts in a modal window once it is up and has the keys, as a person would:
// from the event loop, which a modal window runs on its own. One that does not
// come in time is a failure, and whatever modal window is up is closed.
inline void WhenModalIsActive(std::function<void(QWidget&)> act, int timeoutMs = 10000) {
    auto* poll = new QTimer(qApp);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(poll, &QTimer::timeout, [poll, clock, timeoutMs, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool active = modal && QApplication::activeWindow() == modal;
        if (!active && !clock.hasExpired(timeoutMs)) return;
        poll->stop();
        poll->deleteLater();
        if (active) {
            act(*modal);
            return;
        }
        QTest::qFail("no modal window came up with the keys", __FILE__, __LINE__);
        if (modal) modal->close();
    });
    poll->start(20);
}

// The markers another program's copy may carry to keep it out of any
// history, one row each under the column "marker": every desktop's capture
// test goes through the same list.
inline void AddConcealmentMarkerRows() {
    QTest::addColumn<QString>("marker");
    QTest::newRow("a password manager's hint") << QStringLiteral("x-kde-passwordManagerHint");
    QTest::newRow("the concealed type's MIME form")
        << QStringLiteral("application/x-nspasteboard-concealed-type");
    QTest::newRow("the transient type's MIME form")
        << QStringLiteral("application/x-nspasteboard-transient-type");
}
