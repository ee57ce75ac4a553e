// The desktop's notifications on the test desktop's session bus: a history
// that cannot be saved reaches a notification server there, once.

#include "app/tavo.h"
#include "full_disk.h"
#include "platform/loader.h"
#include "test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

// The least of a notification server: it keeps what it is asked to show.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Shown {
        QString appName;
        QString appIcon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    QList<Shown> shown;
    QList<uint> closed;

    // Its own connection, as another program's would be.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("notification-server"));
    bool start() {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationServer() override {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(bus.name());
    }

  public slots:
    uint Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap& hints, int) {
        shown.append({appName, appIcon, summary, body, hints});
        return uint(shown.size());
    }
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("Tavo tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("notification-server");
    }
};

} // namespace

class TestX11Notifications : public QObject {
    Q_OBJECT
  private slots:
    void aHistoryThatCannotBeSavedIsNotifiedOnce() {
        NotificationServer server;
        QVERIFY(server.start());
        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);
        Tavo tavo(*x11);
        tavo.launch();
        History& history = tavo.history();
        const auto save = [&](const char* text) {
            history.saveClip(tavo.capture().newClip({}, QString::fromLatin1(text), ClipType::Text));
            return history.waitForWrites();
        };
        QVERIFY(save("saved"));
        {
            const FullDisk full;
            QVERIFY(!save("lost"));
            QTRY_COMPARE(server.shown.size(), 1);
            const NotificationServer::Shown& shown = server.shown.first();
            QCOMPARE(shown.appName, QStringLiteral("Tavo"));
            QCOMPARE(shown.appIcon, QStringLiteral(TAVO_DESKTOP_ID));
            QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(),
                     QStringLiteral(TAVO_DESKTOP_ID));
            QCOMPARE(shown.summary, QStringLiteral("Tavo couldn’t save local clipboard history."));
            QVERIFY(shown.body.contains(
                QDir::toNativeSeparators(QFileInfo(history.historyFile()).absolutePath())));
            QVERIFY(!save("lost too"));
        }
        // Saving works again: the notification is taken back, and the second
        // failure above showed none of its own.
        QVERIFY(save("saved again"));
        QTRY_COMPARE(server.closed, QList<uint>({1}));
        QCOMPARE(server.shown.size(), 1);
    }
};

TAVO_TEST_MAIN(TestX11Notifications)
#include "test_x11_notifications.moc"
