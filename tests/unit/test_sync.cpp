// The service client, the account service and the sync engine against a real
// tavo-server on 127.0.0.1: answers and what they mean, two computers of one
// account converging, refusals, invitations, session expiry and the sign-in
// merge.

#include "fault_proxy.h"
#include "fixtures.h"
#include "forms/invitation.h"
#include "history/record_json.h"
#include "mutate.h"
#include "platform/pasteboard_types.h"
#include "sync/account_service.h"
#include "sync/account_settings.h"
#include "sync/service_client.h"
#include "sync/session.h"
#include "sync/sync_engine.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace {

// The port is fixed, so two servers cannot run at the same time. Each test lets its own go before
// the next one starts.
constexpr int ServerPort = 18951;

QString Endpoint() {
    return QStringLiteral("http://127.0.0.1:%1/api/tavo/").arg(ServerPort);
}

// tavo-server on a scratch database and outbox, for as long as it lives; the
// sessions made afterwards talk to it.
class LocalService {
  public:
    // The address goes into the environment before the server starts and so before the test makes
    // any session.
    LocalService() {
        qputenv(EnvironmentVariable::ApiUrl, Endpoint().toUtf8());
        start();
    }
    ~LocalService() { stop(); }
    // Also brings the service back after stop(), on the same database and port, so accounts and
    // sessions outlive a restart.
    void start() {
        process_.start(QStringLiteral(TAVO_SERVER_BINARY),
                       {QStringLiteral("serve"), QStringLiteral("--db"),
                        QStringLiteral("sqlite:") + folder_.filePath(QStringLiteral("db")),
                        QStringLiteral("--port"), QString::number(ServerPort),
                        QStringLiteral("--mail-dir"), outbox()});
        // The output is collected because the word may arrive split over two reads. Each wait
        // allows ten seconds, and a server that says nothing ends the whole test program, since no
        // test after it could mean anything.
        QByteArray said;
        while (!said.contains("Listening") && process_.waitForReadyRead(10000))
            said += process_.readAllStandardOutput();
        if (!said.contains("Listening")) qFatal("tavo-server did not start");
    }
    // The process is killed without a chance to tidy up, so whatever it had confirmed must already
    // be in its database. Waiting for its end lets start() use the port again.
    void stop() {
        process_.kill();
        process_.waitForFinished();
    }
    QString outbox() const { return folder_.filePath(QStringLiteral("outbox")); }
    // The newest verification code mailed.
    QString code() const {
        // The newest mail is the last by name, so this relies on the names sorting in the order of
        // sending.
        QDir dir(outbox());
        const QStringList mails = dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        // value() is used because an empty outbox makes the index -1, for which it returns an
        // empty name.
        QFile file(dir.filePath(mails.value(mails.size() - 1)));
        file.open(QIODevice::ReadOnly);
        // Gives an empty string if the mail holds no code of eight digits.
        return QRegularExpression(QStringLiteral("code is (\\d{8})"))
            .match(QString::fromUtf8(file.readAll()))
            .captured(1);
    }

  private:
    // Declared before the process, so the folder with the database is removed after the server
    // using it has gone.
    QTemporaryDir folder_;
    QProcess process_;
};

struct Reply {
    // A status of -1 means that no answer has come yet. A request that got no HTTP answer ends
    // with 0 instead.
    QVariantMap answer;
    int status = -1;
};

// Waits for the answer to one request; fails the test unless it comes once.
Reply Ask(ServiceClient& client, const QVariantMap& body) {
    // The callback writes to these locals by reference, so the function waits for the answer
    // before it returns.
    Reply reply;
    int calls = 0;
    client.request(body, [&](const QVariantMap& answer, int status) {
        reply = {answer, status};
        ++calls;
    });
    // The macro returns without a value on failure, which a function with a result cannot do, so
    // it sits in a lambda of its own. After a failure the caller gets the reply with status -1.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 25000); }();
    return reply;
}

// One computer's side of an account: its settings file, keychain, history,
// client and engine.
struct Computer {
    FakePlatform platform;
    QTemporaryDir folder;
    Settings defaults{folder.filePath(QStringLiteral("Tavo.conf"))};
    Session session{platform.keychain()};
    History history{platform, defaults};
    ServiceClient client{session};
    SyncEngine engine{history, session, client, defaults};
    QStringList messages, refusals, invitations;
    QList<QVariantMap> settingsReceived;

    Computer() {
        session.restore();
        QObject::connect(
            &engine, &SyncEngine::messageChanged,
            [this](const std::optional<QString>& m) { messages.append(m.value_or(QString())); });
        QObject::connect(&engine, &SyncEngine::refused,
                         [this](const QString& m) { refusals.append(m); });
        QObject::connect(&engine, &SyncEngine::invitationReceived,
                         [this](const QString& code) { invitations.append(code); });
        QObject::connect(&engine, &SyncEngine::settingsReceived,
                         [this](const QVariantMap& s) { settingsReceived.append(s); });
        // Queued changes go out at once, as the application wires it.
        QObject::connect(&history, &History::changeQueued, &engine, &SyncEngine::flush);
    }
    void signIn(const QString& token, const QString& email) {
        session.signIn(token, email);
        history.setAccount(session.accountStorageKey());
        engine.resumeAccountHistory();
        session.keep();
        engine.poll();
    }
    QStringList ids() const {
        QStringList out;
        for (const Clip& clip : history.clips())
            out.append(IdOf(clip));
        out.sort();
        return out;
    }
    bool idle() const { return !engine.isBusy() && history.pending().isEmpty(); }
};

// Waits for the one result of an account request made without a session;
// fails the test unless it comes once.
template <typename Result, typename Start> Result AskSignedOut(Start start) {
    // Everything is made afresh with an empty keychain, so the request carries no session. start()
    // gets the account service and the callback for the result. The locals stay alive until the
    // answer is in.
    FakeKeychain keychain;
    Session session(keychain);
    session.restore();
    ServiceClient client(session);
    AccountService account(client);
    std::optional<Result> result;
    int calls = 0;
    start(account, [&](const Result& r) {
        result = r;
        ++calls;
    });
    [&] { QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 25000); }();
    // After a timeout there is no result. A default one lets the calling test go on to its own
    // checks instead of crashing.
    return result.value_or(Result{});
}

// Has 13 characters, just above the 12 the service asks for.
const QString Password = QStringLiteral("correct horse");

SignInResult SignIn(const QString& email, const QString& password = Password) {
    return AskSignedOut<SignInResult>(
        [&](AccountService& account, auto done) { account.signIn(email, password, done); });
}

SignInResult CreateAccount(const QString& email, const QString& password = Password) {
    return AskSignedOut<SignInResult>(
        [&](AccountService& account, auto done) { account.createAccount(email, password, done); });
}

// Sends the shared Password along with the code, so the account must have been created with it.
ServiceResult Verify(const QString& email, const QString& code) {
    return AskSignedOut<ServiceResult>(
        [&](AccountService& account, auto done) { account.verify(email, Password, code, done); });
}

ServiceResult RequestReset(const QString& email) {
    return AskSignedOut<ServiceResult>(
        [&](AccountService& account, auto done) { account.requestReset(email, done); });
}

// A new session of the account; its token.
QString Login(const QString& email) {
    // Each call opens a session of its own, so ending one leaves the others valid. The token is
    // empty if the sign-in failed.
    return SignIn(email).token;
}

// A verified account on the service, signed in; its token.
QString NewAccount(LocalService& service, const QString& email) {
    // The code is read right after the account is created, because the outbox only gives its
    // newest mail. The steps are not checked here: a failure shows as an empty token.
    CreateAccount(email);
    Verify(email, service.code());
    return Login(email);
}

// One exchange with the service, from a fresh start; what came of it.
using Exchange = std::function<ServiceResult(LocalService& service)>;

} // namespace

class TestSync : public QObject {
    Q_OBJECT
  private slots:
    void init() { ResetUserFiles(); }

    // How a body, a status and a transport error become one map, checked without a network. An
    // object from the service wins whatever the status, and otherwise the status or the transport
    // decides the words.
    void answers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("transportError");
        QTest::addColumn<QVariantMap>("answer");
        auto error = [](const char* text) {
            return QVariantMap{{Key::Error, QString::fromUtf8(text)}};
        };
        QTest::newRow("503 with a page") << QByteArray("<html>down</html>") << 503 << QString()
                                         << error("Tavo’s server is temporarily unavailable. Try "
                                                  "again later.");
        // The service's own words take precedence over the general text for a 404, which the next
        // row gets because its body is empty.
        QTest::newRow("404 with an object")
            << QByteArray(R"({"error":"gone"})") << 404 << QString() << error("gone");
        QTest::newRow("404 empty") << QByteArray() << 404 << QString()
                                   << error("Tavo’s account service hasn’t been set up yet.");
        // An array is valid JSON, but callers look values up by key, so anything but an object
        // counts as unreadable.
        QTest::newRow("200 with an array")
            << QByteArray("[]") << 200 << QString()
            << error("Tavo couldn’t read the server response. Try again later.");
        // Status 0 stands for no HTTP answer, and the transport's words are passed on as they are.
        QTest::newRow("no answer at all")
            << QByteArray() << 0 << QStringLiteral("Host not found") << error("Host not found");
        QTest::newRow("an object whatever the status")
            << QByteArray(R"({"ok":true})") << 500 << QString() << QVariantMap{{Key::Ok, true}};
    }
    void answers() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, transportError);
        QFETCH(QVariantMap, answer);
        QCOMPARE(ServiceAnswer(body, status, transportError), answer);
    }

    // What each answer means, as tavo-server gives it: the forms and the
    // sync engine act on nothing else.
    void outcomes_data() {
        // The rows hold functions, not results, because each exchange needs a service that is
        // running when the row is tested.
        QTest::addColumn<Exchange>("exchange");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message"); // the service's words, if any
        // The exchanges capture this by value: they run after this function has returned, when its
        // locals are gone.
        const QString who = QStringLiteral("o@example.org");
        auto row = [](const char* name, const Exchange& exchange, Outcome outcome,
                      const char* message) {
            QTest::newRow(name) << exchange << outcome << QString::fromUtf8(message);
        };
        row(
            "a new address needs verifying", [=](LocalService&) { return CreateAccount(who); },
            Outcome::NeedsVerification, "");
        // The password given here has 9 characters. The limit is the service's, so the message has
        // to come from there.
        row(
            "a short password is refused in the service's words",
            [=](LocalService&) { return CreateAccount(who, QStringLiteral("too short")); },
            Outcome::Refused, "Use a password of at least 12 characters.");
        row(
            "an unverified account needs verifying",
            [=](LocalService&) {
                CreateAccount(who);
                return SignIn(who);
            },
            Outcome::NeedsVerification, "");
        row(
            "a verified account signs in",
            [=](LocalService& service) {
                NewAccount(service, who);
                return SignIn(who);
            },
            Outcome::Ok, "");
        // A refusal during sign-in must not be taken for an expired session, although both are
        // about credentials.
        row(
            "a wrong password is refused, no session ended",
            [=](LocalService& service) {
                NewAccount(service, who);
                return SignIn(who, QStringLiteral("not the one at all"));
            },
            Outcome::Refused, "The email address or password is incorrect.");
        row(
            "a wrong code is refused",
            [=](LocalService&) {
                CreateAccount(who);
                return Verify(who, QStringLiteral("00000000"));
            },
            Outcome::Refused, "That code isn’t right. Check the email and try again.");
        row(
            "the mailed code verifies",
            [=](LocalService& service) {
                CreateAccount(who);
                return Verify(who, service.code());
            },
            Outcome::Ok, "");
        // No account with this address exists on the fresh service, and the request is still
        // answered as a success.
        row(
            "a reset link is asked for", [=](LocalService&) { return RequestReset(who); },
            Outcome::Ok, "");
        // Ten attempts are let through and the eleventh is held back. No account is needed, so
        // failed attempts count.
        row(
            "too many sign-ins wait",
            [=](LocalService&) {
                for (int i = 0; i < 10; ++i)
                    SignIn(who);
                return SignIn(who);
            },
            Outcome::TryLater, "Too many attempts. Try again in 15 minutes.");
        // Three requests pass and the fourth has to wait.
        row(
            "too many reset requests wait",
            [=](LocalService&) {
                for (int i = 0; i < 3; ++i)
                    RequestReset(who);
                return RequestReset(who);
            },
            Outcome::TryLater, "Too many reset requests. Try again in an hour.");
        // Stopping the service frees the port, so the connection is refused at once. The
        // destructor stops it a second time, which does nothing.
        row(
            "nothing answers",
            [=](LocalService& service) {
                service.stop();
                return SignIn(who);
            },
            Outcome::Unreachable, "Connection refused");
        // The first request ends the session on the service while the client keeps its token. The
        // second one sends that token again and must be classified as expired, not as an ordinary
        // refusal.
        row(
            "a session ended elsewhere",
            [=](LocalService& service) {
                FakeKeychain keychain;
                Session session(keychain);
                session.restore();
                session.signIn(NewAccount(service, who), who);
                ServiceClient client(session);
                Ask(client, {{Key::Action, Action::Logout}});
                const Reply reply = Ask(client, {{Key::Action, Action::List}});
                return ClassifyAnswer(reply.answer, reply.status, true);
            },
            Outcome::SessionExpired, "Your session expired. Sign in again.");
    }
    void outcomes() {
        QFETCH(Exchange, exchange);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        // A new service with an empty database for every row, so accounts and counted attempts do
        // not carry over.
        LocalService service;
        const ServiceResult result = exchange(service);
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.message.value_or(QString()), message);
    }

    // Spaces around the address and capitals in it do not matter: the account made and the one
    // signed in to are the same, and the tidied address is returned.
    void signingInGivesTheSession() {
        LocalService service;
        const QString email = QStringLiteral("s@example.org");
        const SignInResult created = CreateAccount(QStringLiteral("  S@Example.org "));
        QCOMPARE(created.email, email); // where the code went
        Verify(email, service.code());
        const SignInResult signedIn = SignIn(QStringLiteral("S@example.ORG"));
        QCOMPARE(signedIn.outcome, Outcome::Ok);
        QCOMPARE(signedIn.email, email);
        FakeKeychain keychain;
        Session session(keychain);
        session.restore();
        session.signIn(signedIn.token, signedIn.email);
        ServiceClient client(session);
        // The token is tried in a new session. A status of 200 shows that the service accepts it.
        QCOMPARE(Ask(client, {{Key::Action, Action::List}}).status, 200);
    }

    // Looks at the raw bytes of a request, and at how a request ends that is never answered.
    void requestsOnTheWire() {
        // A server that reads requests and never answers.
        QTcpServer silent;
        // Port 0 lets the system choose a free one, which goes into the address below.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QByteArray received;
        QList<QTcpSocket*> connections;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* socket = silent.nextPendingConnection();
            connections.append(socket);
            connect(socket, &QTcpSocket::readyRead, this,
                    [&, socket] { received += socket->readAll(); });
        });
        // Set before the session and the client are made, so that they talk to this server.
        qputenv(EnvironmentVariable::ApiUrl,
                QStringLiteral("http://127.0.0.1:%1/api/tavo/").arg(silent.serverPort()).toUtf8());
        FakeKeychain keychain;
        Session session(keychain);
        session.restore();
        ServiceClient client(session);
        // A short limit, as each request here runs into it.
        client.setTimeout(300);
        // Sends one request and checks that it completes exactly once, on the main thread, with
        // status 0 and the text for a timeout.
        auto send = [&] {
            received.clear();
            QList<Reply> replies;
            QThread* thread = nullptr;
            client.request({{Key::Action, Action::Logout}}, [&](const QVariantMap& a, int s) {
                replies.append({a, s});
                thread = QThread::currentThread();
            });
            QTRY_COMPARE(replies.size(), 1);
            QTest::qWait(50); // a second completion would come now
            QCOMPARE(replies.size(), 1);
            QCOMPARE(thread, qApp->thread());
            QCOMPARE(replies.first().status, 0);
            QCOMPARE(replies.first().answer,
                     (QVariantMap{{Key::Error, QStringLiteral("The request timed out.")}}));
        };
        send();
        QVERIFY(received.startsWith("POST /api/tavo/ "));
        QVERIFY(received.contains(R"({"action":"logout"})"));
        // Header names may be written in any case, so the bytes are lowered before looking for one
        // that must be missing.
        QVERIFY(!received.toLower().contains("authorization"));
        // The same request from a signed-in session must carry the token in its header, and still
        // no cookie.
        session.signIn(QStringLiteral("s3cret"), QStringLiteral("me@example.org"));
        send();
        QVERIFY(received.contains("Authorization: Bearer s3cret"));
        QVERIFY(!received.toLower().contains("cookie"));
    }

    void twoComputersConverge() {
        LocalService service;
        const QString token = NewAccount(service, QStringLiteral("two@example.org"));
        QVERIFY(!token.isEmpty());
        Computer a;
        a.history.loadLocalHistory(Endpoint());
        a.history.showGuestHistory();
        a.signIn(token, QStringLiteral("two@example.org"));
        // Three quick saves go out one after another and show at once.
        const Clip one = TextClip(QStringLiteral("one")), two = TextClip(QStringLiteral("two")),
                   three = TextClip(QStringLiteral("three"));
        a.history.saveClip(one);
        a.history.saveClip(two);
        a.history.saveClip(three);
        QCOMPARE(a.history.clips().size(), 3);
        QTRY_VERIFY(a.idle());

        Computer b;
        b.signIn(Login(QStringLiteral("two@example.org")), QStringLiteral("two@example.org"));
        QTRY_COMPARE(b.ids(), a.ids());
        b.history.deleteObject(b.history.clipWithId(*two->id).value());
        QTRY_VERIFY(b.idle());
        a.engine.poll();
        QTRY_COMPARE(a.history.clips().size(), 2);
        QCOMPARE(a.ids(), b.ids());

        // Settings saved on one arrive on the other.
        a.defaults.setValue(SettingsKey::Retention, 7);
        a.history.enqueue(
            {{Key::Action, Action::SaveSettings}, {Key::Settings, AccountSettings(a.defaults)}});
        QTRY_VERIFY(a.idle());
        b.engine.poll();
        QTRY_VERIFY(!b.settingsReceived.isEmpty());
        QCOMPARE(b.settingsReceived.last().value(SettingsKey::Retention).toLongLong(), 7);

        // Across a restart of the service.
        service.stop();
        service.start();
        const Clip four = TextClip(QStringLiteral("four"));
        b.history.saveClip(four);
        QTRY_VERIFY(b.idle());
        a.engine.poll();
        QTRY_COMPARE(a.ids(), b.ids());
        QCOMPARE(a.ids().size(), 3);
    }

    void refusalsAndInvitations() {
        LocalService service;
        Computer a;
        a.signIn(NewAccount(service, QStringLiteral("r@example.org")),
                 QStringLiteral("r@example.org"));
        QTRY_VERIFY(a.idle());
        // An identifier the service will not keep: the change is dropped and the user told.
        Clip odd = TextClip(QStringLiteral("odd"));
        odd.edit().id = QString(201, u'x');
        a.history.saveClip(odd);
        QTRY_COMPARE(a.refusals.size(), 1);
        QCOMPARE(a.refusals.first(), QStringLiteral("The clip has no valid identifier."));
        QTRY_VERIFY(a.idle());
        QVERIFY(!a.history.clipWithId(QString(201, u'x')));
        // A save into a new pinboard comes back with its invitation code.
        Clip pinned = TextClip(QStringLiteral("pinned"));
        pinned.edit().board() = QStringLiteral("Team");
        a.history.saveClip(pinned);
        QTRY_COMPARE(a.invitations.size(), 1);
        QCOMPARE(a.invitations.first().size(), 8);
        QTRY_VERIFY(a.idle());
        QCOMPARE(a.history.clipWithId(*pinned->id).value()->role(), QStringLiteral("owner"));
    }

    // Clips saved without an account are handed over at the first sign-in, and the guest history
    // is left empty in memory and on disk.
    void theGuestHistoryJoinsTheAccount() {
        LocalService service;
        const QString token = NewAccount(service, QStringLiteral("m@example.org"));
        Computer a;
        a.history.loadLocalHistory(Endpoint());
        a.history.showGuestHistory();
        for (int i = 0; i < 40; ++i)
            a.history.saveClip(TextClip(QString::number(i)));
        // One the service refuses: being part of the merge, it stays queued.
        Clip odd = TextClip(QStringLiteral("odd"));
        odd.edit().id = QString(201, u'x');
        a.history.saveClip(odd);
        a.signIn(token, QStringLiteral("m@example.org"));
        QVERIFY(a.history.guestHistory().isEmpty());
        QVERIFY(GuestHistoryOnDisk(a.history).isEmpty());
        // The merge shows at once: 40 good clips and the odd one, before the service has answered.
        QCOMPARE(a.history.clips().size(), 41);
        // The 40 good clips are taken and leave the queue, and the odd one stays.
        QTRY_COMPARE(a.history.pending().size(), 1);
        QTRY_VERIFY(!a.engine.isBusy());
        // A refused change from the merge is not dropped as a later one would be: it appears as a
        // message, so the user's old clip is not lost without notice.
        QVERIFY(a.refusals.isEmpty());
        QCOMPARE(a.messages.last(), QStringLiteral("The clip has no valid identifier."));
        Computer b;
        b.signIn(Login(QStringLiteral("m@example.org")), QStringLiteral("m@example.org"));
        // The other computer sees what the service accepted, which leaves out the odd clip.
        QTRY_COMPARE(b.history.clips().size(), 40);
    }

    // A change made after the session ended elsewhere must wait for the next sign-in and then be
    // sent.
    void anExpiredSessionKeepsItsQueue() {
        LocalService service;
        const QString email = QStringLiteral("e@example.org");
        const QString token = NewAccount(service, email);
        Computer a;
        a.history.loadLocalHistory(Endpoint());
        a.signIn(token, email);
        QTRY_VERIFY(a.idle());
        // The service forgets the token (signed out elsewhere).
        FakeKeychain keychain;
        // A second session with the same token logs out, so the first computer still believes it
        // is signed in.
        Session elsewhere(keychain);
        elsewhere.restore();
        elsewhere.signIn(token, email);
        ServiceClient revoke(elsewhere);
        Ask(revoke, {{Key::Action, Action::Logout}});

        const Clip kept = TextClip(QStringLiteral("kept"));
        a.history.saveClip(kept);
        // The refused save is how the computer finds out, and it ends its own session then.
        QTRY_VERIFY(!a.session.isSignedIn());
        QCOMPARE(a.messages.last(), QStringLiteral("Your session expired. Sign in again."));
        // The queue has not been emptied but moved: it is kept under the account's storage key,
        // with the one change in it. Nothing is pending for a signed-out history.
        QVERIFY(a.history.pending().isEmpty());
        QCOMPARE(
            a.history.savedQueues().value(AccountStorageKey(token, email).value()).toList().size(),
            1);
        // A token that is no longer valid is not left in the keychain.
        QVERIFY(a.platform.fakeKeychain.items.isEmpty());
        // Signing in again sends what waited.
        a.signIn(Login(email), email);
        // The new sign-in has another token, yet it finds the queue kept for the same account.
        QTRY_VERIFY(a.idle());
        Computer b;
        b.signIn(Login(email), email);
        QTRY_VERIFY(b.history.clipWithId(*kept->id));
    }

    // Signing out while a request is under way must not let its late answer touch the history or
    // the queue.
    void answersAfterSignOutAreIgnored() {
        LocalService service;
        const QString email = QStringLiteral("i@example.org");
        Computer a;
        a.history.loadLocalHistory(Endpoint());
        a.signIn(NewAccount(service, email), email);
        QTRY_VERIFY(a.idle());
        const Clip late = TextClip(QStringLiteral("late"));
        a.history.saveClip(late);
        // Saving sends at once, so a request is already out when the session is cleared.
        QVERIFY(a.engine.isBusy());
        a.engine.clearSession();
        // The service took the change, but its answer no longer counts here:
        // the queue kept for the account still holds it.
        Computer b;
        b.signIn(Login(email), email);
        QTRY_VERIFY(b.history.clipWithId(*late->id));
        // Leaves time for the late answer to arrive. The kept queue must still be there
        // afterwards.
        QTest::qWait(100);
        QCOMPARE(a.history.savedQueues().size(), 1);
        QVERIFY(!a.engine.isBusy());
    }

    // Goes through the account with the real forms: creating and verifying it, merging, signing
    // out, and two sign-ins that fail.
    void signingUpThroughTheForms() {
        LocalService service;
        const QString email = QStringLiteral("forms@example.org");
        const QString password = QStringLiteral("correct horse");
        QStringList shownLabels;
        // Collects the words of a form while it is on the screen, where the reason for a failed
        // attempt appears.
        auto readLabels = [&](TavoForm& form) {
            shownLabels.clear();
            for (const QLabel* label : form.findChildren<QLabel*>())
                shownLabels.append(label->text());
        };
        LaunchedTavo t;
        // A guest clip from before, to be merged.
        const Clip before = TextClip(QStringLiteral("before"));
        t.history().saveClip(before);
        // A reference to the list the forms take their answers from. Each form shown uses up the
        // first entry, so assigning refills it and an empty list means that every expected form
        // has appeared. An entry may also hold a function that is given the form.
        auto& forms = TavoForm::scriptedAnswers();
        forms = {{1001, {QStringLiteral("  ") + email}},   // Create Account…
                 {1000, {QString(), QStringLiteral("x")}}, // no address: asked again
                 {1000, {email, password}},                // Create Account
                 {1000, {}, [&](TavoForm& form) {          // the code from the mail
                      // The code is read when this form appears, since the mail does not exist
                      // while the script is being written.
                      form.findChild<QLineEdit*>()->setText(service.code());
                  }}};
        t.tavo.accountForms().account();
        QTRY_VERIFY_WITH_TIMEOUT(t.tavo.session().isSignedIn(), 20000);
        const auto shown = TavoForm::shownForms();
        // Four forms: the first one, the create form twice because the first try had no address,
        // and the one for the code.
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown.at(0).buttons.size(), 3);
        QCOMPARE(shown.at(3).title, QStringLiteral("Verify your email"));
        QCOMPARE(shown.at(3).detail,
                 QStringLiteral("Enter the eight-digit code sent to forms@example.org."));
        QCOMPARE(t.tavo.session().email(), email);
        QVERIFY(!t.platform.fakeKeychain.items.isEmpty());
        QTRY_VERIFY(t.shelf().isOpen());
        QTRY_VERIFY(t.history().pending().isEmpty() && !t.tavo.sync().isBusy());
        // The clip saved before signing up has moved into the account and left the guest history.
        QVERIFY(t.history().clipWithId(*before->id));
        QVERIFY(t.history().guestHistory().isEmpty());

        // Signing out asks, then forgets the session at once; the service forgets it too.
        const QString token = t.tavo.session().token().value();
        // One answer for the account form and one for the question whether to sign out.
        forms = {{1001}, {1001}};
        t.tavo.accountForms().account();
        QVERIFY(!t.tavo.session().isSignedIn());
        FakeKeychain keychain;
        Session old(keychain);
        old.restore();
        old.signIn(token, email);
        ServiceClient client(old);
        // The request is repeated until the service refuses the token, as the logout may still be
        // on its way when the computer has already forgotten the session.
        QTRY_COMPARE(Ask(client, {{Key::Action, Action::List}}).status, 401);
        QVERIFY(t.platform.fakeKeychain.items.isEmpty());
        QCOMPARE(TavoForm::shownForms().last().title, QStringLiteral("Sign out of Tavo?"));
        QCOMPARE(TavoForm::shownForms().last().detail,
                 QStringLiteral("Your synced clipboard history will be hidden on this computer "
                                "until you sign in again."));
        QVERIFY(t.history().clips().isEmpty());

        // A wrong password brings the form back with the service's reason.
        forms = {{1000, {email, QStringLiteral("not the one")}}, {0, {}, readLabels}};
        t.tavo.accountForms().account();
        // The script is used up when the form has come back, so its labels can be read from here
        // on.
        QTRY_VERIFY(forms.isEmpty());
        QVERIFY2(
            shownLabels.contains(QStringLiteral("The email address or password is incorrect.")),
            qPrintable(shownLabels.join(u'|')));
        // With no service at all, the form says so.
        service.stop();
        forms = {{1000, {email, password}}, {0, {}, readLabels}};
        t.tavo.accountForms().account();
        QTRY_VERIFY_WITH_TIMEOUT(forms.isEmpty(), 25000);
        QVERIFY(shownLabels.contains(
            QStringLiteral("Couldn’t reach Tavo. Check your connection and try again.")));
        // After both failures the computer is still signed out.
        QVERIFY(!t.tavo.session().isSignedIn());
    }

    // A keyring daemon that answers slowly lets the event loop run while the
    // session is stored: the poll that fires then must find the account's
    // history, and nothing left from the guest history may reach the account.
    void signingInWhileTheKeyringIsSlow() {
        // The token serves a second computer, which puts one clip into the account before this one
        // signs in.
        LocalService service;
        const QString email = QStringLiteral("slow@example.org");
        const QString token = NewAccount(service, email);
        const Clip elsewhere = TextClip(QStringLiteral("copied on another computer"));
        {
            // A scope of its own, so this computer is gone before the history folder is removed
            // below.
            Computer other;
            other.history.loadLocalHistory(Endpoint());
            other.signIn(token, email);
            other.history.saveClip(elsewhere);
            QTRY_VERIFY(other.idle());
        }
        QDir(HistoryFolder()).removeRecursively(); // a computer of its own

        LaunchedTavo t;
        const Clip deleted = TextClip(QStringLiteral("deleted while signed out"));
        // Saved and removed while signed out: the account must not get the clip itself, its
        // deletion, or a later undo of that deletion.
        t.history().saveClip(deleted);
        TavoForm::scriptedAnswers() = {{1001}};
        t.shelf().remove({deleted});
        QVERIFY(t.history().clips().isEmpty());

        bool polled = false;
        // Runs while the keychain is being written, and stands in for a slow daemon by polling and
        // handling events until the engine is done or ten seconds have passed.
        t.platform.fakeKeychain.whileWriting = [&] {
            // Acts on the first write alone. exchange() sets the flag before the events run, so a
            // write that happens meanwhile does not start this again.
            if (std::exchange(polled, true)) return;
            t.tavo.sync().poll();
            QDeadlineTimer deadline(10000);
            while (t.tavo.sync().isBusy() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        };
        TavoForm::scriptedAnswers() = {{1000, {email, QStringLiteral("correct horse")}}};
        t.tavo.accountForms().account();
        QTRY_VERIFY_WITH_TIMEOUT(t.tavo.session().isSignedIn(), 20000);
        // Makes sure the poll really took place during the write, without which the checks below
        // would prove little.
        QVERIFY(polled);
        QTRY_VERIFY(t.history().pending().isEmpty() && !t.tavo.sync().isBusy());
        t.tavo.sync().poll();
        QTRY_VERIFY(!t.tavo.sync().isBusy());
        // Just the clip from the other computer, so the early poll neither lost it nor let in
        // anything of the guest's.
        QCOMPARE(t.history().clips().size(), 1);
        QVERIFY(t.history().clipWithId(*elsewhere->id));

        // The guest's deletion cannot be undone into the account.
        QTRY_VERIFY(t.shelf().isOpen());
        // The undo key is handed straight to the shelf, so the result does not depend on which
        // window has the keyboard.
        QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
        t.shelf().key(&undo);
        // An empty queue shows that nothing was sent for the undo, and the next check that nothing
        // came back on this side.
        QVERIFY(t.history().pending().isEmpty());
        QVERIFY(!t.history().clipWithId(*deleted->id));
    }

    // Leaving from the account panel: a new password, asked with the current
    // one, then the account deleted once its loss is named, which signs out.
    void changingThePasswordAndDeletingTheAccount() {
        LocalService service;
        const QString email = QStringLiteral("leaving@example.org");
        NewAccount(service, email);
        LaunchedTavo t;
        auto& forms = TavoForm::scriptedAnswers();
        forms = {{1000, {email, QStringLiteral("correct horse")}}};
        t.tavo.accountForms().account();
        QTRY_VERIFY_WITH_TIMEOUT(t.tavo.session().isSignedIn(), 20000);
        QTRY_VERIFY(!t.tavo.sync().isBusy());

        forms = {{1002},
                 {1000, {QStringLiteral("wrong"), QStringLiteral("a new long password")}},
                 {1000, {QStringLiteral("correct horse"), QStringLiteral("a new long password")}},
                 {1000}};
        t.tavo.accountForms().account();
        QTRY_VERIFY_WITH_TIMEOUT(forms.isEmpty(), 20000);
        QTRY_COMPARE(TavoForm::shownForms().last().detail,
                     QStringLiteral("Your password is changed."));
        QCOMPARE(TavoForm::shownForms().at(TavoForm::shownForms().size() - 2).title,
                 QStringLiteral("Change Password"));

        forms = {{1003}, {1001, {QStringLiteral("a new long password")}}, {1000}};
        t.tavo.accountForms().account();
        QTRY_VERIFY_WITH_TIMEOUT(!t.tavo.session().isSignedIn(), 20000);
        QTRY_VERIFY(forms.isEmpty());
        const auto shown = TavoForm::shownForms();
        QCOMPARE(shown.at(shown.size() - 2).title, QStringLiteral("Delete your Tavo account?"));
        QVERIFY(shown.at(shown.size() - 2).detail.contains(email));
        QCOMPARE(shown.last().detail, QStringLiteral("Your Tavo account is deleted."));
        QVERIFY(t.platform.fakeKeychain.items.isEmpty());
        // The service no longer knows the address.
        FakeKeychain keychain;
        Session probe(keychain);
        probe.restore();
        ServiceClient client(probe);
        QCOMPARE(Ask(client, {{Key::Action, Action::Login},
                              {Key::Email, email},
                              {Key::Password, QStringLiteral("a new long password")}})
                     .status,
                 401);
    }

    // Signed in where the session cannot be kept: it lasts until Tavo quits,
    // and the user hears so once, with what to do about it.
    void signingInWhereTheSessionCannotBeKept_data() {
        QTest::addColumn<bool>("noKeyring");
        QTest::addColumn<QString>("said");
        QTest::newRow("no keyring running") << true << QStringLiteral("no keyring is running");
        QTest::newRow("the keyring refuses")
            << false << QStringLiteral("couldn’t store your session in the keyring");
    }

    void signingInWhereTheSessionCannotBeKept() {
        QFETCH(bool, noKeyring);
        QFETCH(QString, said);
        LocalService service;
        const QString email = QStringLiteral("nokeyring@example.org");
        NewAccount(service, email);
        LaunchedTavo t;
        t.platform.fakeKeychain.noKeyring = noKeyring;
        t.platform.fakeKeychain.unavailable = !noKeyring;
        TavoForm::scriptedAnswers() = {{1000, {email, QStringLiteral("correct horse")}}, {1000}};
        t.tavo.accountForms().account();
        QTRY_VERIFY_WITH_TIMEOUT(t.tavo.session().isSignedIn(), 20000);
        QTRY_VERIFY(TavoForm::scriptedAnswers().isEmpty());
        const QList<TavoForm::Shown> alerts = TavoForm::shownForms().mid(1);
        QCOMPARE(alerts.size(), 1);
        QVERIFY2(alerts.first().detail.contains(said), qPrintable(alerts.first().detail));
    }

    void copyingAnInvitationMakesNoClip() {
        LaunchedTavo t;
        TavoForm::scriptedAnswers() = {{1000}}; // Copy Code
        // Shows the invitation form and, with the scripted answer, copies the code.
        InviteCode(QStringLiteral("K7M2QXPB"), t.platform.clipboard(), t.tavo.capture());
        const TavoForm::Shown shown = TavoForm::shownForms().last();
        QCOMPARE(shown.title, QStringLiteral("Pinboard Invitation"));
        QCOMPARE(shown.detail,
                 QStringLiteral("Give this code to the recipient. It expires in 7 days."));
        QCOMPARE(t.platform.clipboard().string(PasteboardType::String), QStringLiteral("K7M2QXPB"));
        // The write is marked as concealed, so the code is not meant for clipboard histories.
        QVERIFY(t.platform.fakeClipboard.lastWriteConcealed);
        // Looks at the clipboard directly, so the empty history is not just due to a capture that
        // had not run yet.
        t.tavo.capture().capture();
        QVERIFY(t.history().clips().isEmpty());
    }

    void damagedAnswersNeverBreakTheShelf() {
        // A list answer as the service sends it, damaged in many ways, goes
        // where a real one goes: into the history, the cards and the settings.
        LaunchedTavo t;
        t.shelf().showShelf();
        ClipList objects;
        for (int i = 0; i < 4; ++i) {
            Clip clip = TextClip(QStringLiteral("clip %1").arg(i));
            clip.edit().board() = i == 3 ? QStringLiteral("Team") : QString();
            objects.append(clip);
        }
        const QByteArray seed =
            JsonData(QVariantMap{{Key::Revision, QStringLiteral("12")},
                                 {Key::Objects, ClipRecords(objects)},
                                 {Key::Settings, AccountSettings(t.tavo.settings())}});
        QRandomGenerator random(3);
        const char characters[] = "{}[]\":,0123456789.-tfnul \\";
        const QByteArray alphabet(characters, sizeof characters - 1);
        int lists = 0;
        for (int round = 0; round < 1500; ++round) {
            const QVariantMap answer =
                ServiceAnswer(Mutated(seed, random, alphabet, 8, 6), 200, QString());
            const auto list = AsArray(answer.value(Key::Objects));
            if (const auto received = list ? ClipsFromRecords(*list) : std::nullopt) {
                t.history().showAccountHistory(*received);
                QCOMPARE(t.history().clips().size(), received->size());
                ++lists;
            }
            if (const auto settings = AsMap(answer.value(Key::Settings)))
                ApplyAccountSettings(t.tavo.settings(), *settings);
            t.shelf().refresh();
        }
        QVERIFY(lists > 100); // most damage leaves a readable list
    }

    void convergesThroughFaults() {
        // Thousands of random changes while the network fails in every way it
        // can, and the same account signs out and in now and then. Once the
        // faults stop and the queue drains, the service holds exactly what was
        // made here.
        LocalService service;
        const QString email = QStringLiteral("faults@example.org");
        const QString token = NewAccount(service, email);
        // The sessions for signing in again, made straight with the service: a
        // login through the faults could fail, or reach the service's limit of
        // attempts when retried.
        QStringList sessions;
        for (int i = 0; i < 5; ++i)
            sessions.append(Login(email));
        QVERIFY(!sessions.contains(QString()));
        FaultProxy proxy(ServerPort, 20261216);
        qputenv(EnvironmentVariable::ApiUrl,
                QStringLiteral("http://127.0.0.1:%1/api/tavo/").arg(proxy.port()).toUtf8());
        Computer a;
        a.client.setTimeout(2000);
        a.history.loadLocalHistory(Endpoint());
        a.signIn(token, email);

        constexpr int Steps = 1500;
        QRandomGenerator random(7);
        QMap<QString, QString> expected; // id -> text
        for (int step = 0; step < Steps; ++step) {
            const int roll = int(random.bounded(100));
            const QStringList ids = expected.keys();
            if (roll < 40 || ids.isEmpty()) {
                const Clip clip = TextClip(QStringLiteral("clip %1").arg(step));
                expected.insert(IdOf(clip), TextOf(clip->text));
                a.history.saveClip(clip);
            } else if (roll < 60) {
                const QString id = ids.at(int(random.bounded(int(ids.size()))));
                if (auto clip = a.history.clipWithId(id)) {
                    clip->edit().text = CompactText(QStringLiteral("edited %1").arg(step));
                    expected.insert(id, TextOf((*clip)->text));
                    a.history.saveClip(*clip);
                }
            } else if (roll < 80) {
                const QString id = ids.at(int(random.bounded(int(ids.size()))));
                if (const auto clip = a.history.clipWithId(id)) {
                    expected.remove(id);
                    a.history.deleteObject(*clip);
                }
            } else if (roll < 83) {
                a.defaults.setValue(SettingsKey::AlwaysPlain, bool(step % 2));
                a.history.enqueue({{Key::Action, Action::SaveSettings},
                                   {Key::Settings, AccountSettings(a.defaults)}});
            } else if (roll == 83 && !sessions.isEmpty()) {
                a.engine.clearSession();
                a.signIn(sessions.takeFirst(), email);
            } else {
                a.engine.poll();
            }
            // A person makes changes about as fast as they go out, not a
            // thousand at once: the queue stays short.
            QDeadlineTimer pause(200);
            while (a.history.pending().size() > 3 && !pause.hasExpired()) {
                if (!a.engine.isBusy()) a.engine.poll();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
        }

        proxy.faults = false;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (a.idle()) return true;
                // Changes that failed wait for a poll to go out again.
                if (!a.engine.isBusy()) a.engine.poll();
                return false;
            }(),
            40000);
        QCOMPARE(proxy.mostInFlight, 1);
        QVERIFY(a.refusals.isEmpty());

        // The service's list, as a second computer gets it, is what was made.
        Computer b;
        b.signIn(Login(email), email);
        QTRY_VERIFY(b.idle() && b.engine.revision());
        QMap<QString, QString> stored;
        for (const Clip& clip : b.history.clips())
            stored.insert(IdOf(clip), TextOf(clip->text));
        QCOMPARE(stored, expected);
        a.engine.poll();
        QTRY_COMPARE(a.history.clips(), b.history.clips());
    }
};

// As in the other test program, the generated moc code has to follow the class defined here.
TAVO_TEST_MAIN(TestSync)
#include "test_sync.moc"
