#include "platform/freedesktop/portal_screens.h"

#include "platform/freedesktop/portal_messages.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <memory>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// One request in flight: it answers once, by its Response signal, a failed
// call or the end of the wait, whichever comes first.
class PortalRequest : public QObject {
    Q_OBJECT
  public:
    PortalRequest(QObject* parent, std::function<void(const platform::ScreenPictures&)> done,
                  QList<platform::ScreenInfo> screens)
        : QObject(parent), done_(std::move(done)), screens_(std::move(screens)) {}

    void answer(const platform::ScreenPictures& pictures) {
        if (!done_) return;
        const auto done = std::exchange(done_, nullptr);
        deleteLater();
        done(pictures);
    }

  public slots:
    void response(const QDBusMessage& signal) {
        const std::optional<portal::Response> read = portal::ReadResponse(signal);
        if (!read || read->outcome != portal::Outcome::Granted) {
            // Cancelled is the user's no (or the desktop's on the user's
            // behalf); anything else is the portal or its back end failing.
            const bool refused = read && read->outcome == portal::Outcome::Cancelled;
            answer({{}, refused ? ScreenshotRefusedMessage() : ScreenshotFailedMessage()});
            return;
        }
        const QUrl uri(read->results.value(QStringLiteral("uri")).toString());
        const QString path = uri.isLocalFile() ? uri.toLocalFile() : QString();
        const QImage desktop(path);
        if (!path.isEmpty() && IsTemporaryFile(path)) QFile::remove(path);
        answer({SplitDesktopPicture(desktop, screens_), std::nullopt});
    }

  private:
    std::function<void(const platform::ScreenPictures&)> done_;
    QList<platform::ScreenInfo> screens_;
};

} // namespace

QString PortalRequestPath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    sender.remove(u':').replace(u'.', u'_');
    return PortalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

QMap<QString, QImage> SplitDesktopPicture(const QImage& desktop,
                                          const QList<platform::ScreenInfo>& screens) {
    QMap<QString, QImage> parts;
    QRect bounds;
    for (const platform::ScreenInfo& screen : screens)
        bounds |= screen.geometry;
    if (desktop.isNull() || bounds.isEmpty()) return parts;
    const double sx = double(desktop.width()) / bounds.width();
    const double sy = double(desktop.height()) / bounds.height();
    for (const platform::ScreenInfo& screen : screens) {
        const QRect at = screen.geometry.translated(-bounds.topLeft());
        const QRect pixels(QPoint(int(std::lround(at.x() * sx)), int(std::lround(at.y() * sy))),
                           QPoint(int(std::lround((at.x() + at.width()) * sx)) - 1,
                                  int(std::lround((at.y() + at.height()) * sy)) - 1));
        const QImage part = desktop.copy(pixels & desktop.rect());
        if (!part.isNull()) parts.insert(screen.id, part);
    }
    return parts;
}

bool IsTemporaryFile(const QString& path) {
    const QString folder = QFileInfo(path).absoluteDir().canonicalPath();
    for (const QString& temporary :
         {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
          qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        if (temporary.isEmpty()) continue;
        const QString place = QDir(temporary).canonicalPath();
        if (!place.isEmpty() && (folder == place || folder.startsWith(place + u'/'))) return true;
    }
    return false;
}

QString ScreenshotRefusedMessage() {
    return QStringLiteral("The desktop didn’t let Tavo see the screen; allow screenshots for "
                          "Tavo in its privacy settings and try Snipe again.");
}

QString ScreenshotFailedMessage() {
    return QStringLiteral("The desktop’s screenshot service failed. Try Snipe again; if it "
                          "keeps failing, log out and back in.");
}

QString NoScreenSourceMessage() {
    return QStringLiteral("Tavo can’t see the screen here: this desktop offers neither "
                          "screencopy nor a screenshot portal, so install xdg-desktop-portal "
                          "with your desktop’s back end (…-gnome, …-kde or …-wlr) and try "
                          "Snipe again.");
}

namespace {

// What a failed Screenshot call means for the user, by the error it gave.
QString ScreenshotCallMessage(const QDBusError& error) {
    switch (error.type()) {
    // Nobody owns the portal's name and none can be started, or the portal
    // there has no screenshots.
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return NoScreenSourceMessage();
    default:
        if (error.name() == u"org.freedesktop.portal.Error.NotAllowed")
            return ScreenshotRefusedMessage();
        return ScreenshotFailedMessage();
    }
}

} // namespace

PortalScreens::PortalScreens(std::unique_ptr<platform::Screens> windows)
    : windows_(std::move(windows)) {}

void PortalScreens::grab(std::function<void(const platform::ScreenPictures&)> done) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return done({{}, NoScreenSourceMessage()});
    auto* request = new PortalRequest(&guard_, std::move(done), screens());
    const QString token =
        QStringLiteral("tavo") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    // Listened for before asking: the answer may come before the call returns.
    bus.connect(PortalService, PortalRequestPath(bus.baseService(), token),
                QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                request, SLOT(response(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        PortalService, PortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("interactive"), false},
                              {QStringLiteral("modal"), false}};
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(call, int(std::chrono::milliseconds(Patience).count())), request);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, request,
                     [request](QDBusPendingCallWatcher* call) {
                         if (call->isError())
                             request->answer({{}, ScreenshotCallMessage(call->error())});
                     });
    QTimer::singleShot(Patience, request, [request] { request->answer({}); });
}

#include "portal_screens.moc"
