// tavo-server: the account service Tavo syncs with.

#include "account_server.h"
#include "crypto.h"
#include "reset_page.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// The new password for reset-password: typed twice at a terminal, which
// does not show it, or one line of standard input; nullopt, said why, when
// none came or the two typed differ.
std::optional<QString> NewPasswordFromInput() {
    const bool terminal = ::isatty(STDIN_FILENO);
    termios shown{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &shown) == 0) {
        termios hidden = shown;
        hidden.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    QTextStream in(stdin);
    auto line = [&](const char* prompt) {
        if (terminal) std::fputs(prompt, stderr);
        const QString typed = in.readLine();
        if (terminal) std::fputc('\n', stderr);
        return typed;
    };
    const QString password = line("New password: ");
    const QString again = terminal && !password.isNull() ? line("Once more: ") : password;
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
    if (password.isNull()) {
        std::fprintf(stderr, "tavo-server: no new password was given\n");
        return std::nullopt;
    }
    if (password != again) {
        std::fprintf(stderr, "tavo-server: the two passwords differ; nothing changed\n");
        return std::nullopt;
    }
    return password;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavo-server"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tavo's account service.\n\n"
        "  tavo-server serve                          answer requests (the default)\n"
        "  tavo-server reset-password TOKEN [NEW]     set a password with a mailed reset token\n"
        "                                             (asked for when not given)\n"
        "  tavo-server boards EMAIL                   the pinboards an account belongs to\n"
        "  tavo-server invite BOARD --role ROLE       a code that lets someone join a pinboard\n"
        "  tavo-server join EMAIL CODE                make an account a member with a code\n"
        "  tavo-server remove-member BOARD EMAIL      take an account off a pinboard\n"
        "  tavo-server delete-board BOARD             delete a pinboard and its clips\n"
        "  tavo-server accounts                       every account and what it keeps\n"
        "  tavo-server delete-account EMAIL           delete an account and all it keeps\n"
        "  tavo-server backup FILE                    a copy of the SQLite database, made while\n"
        "                                             the service serves"));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("serve, reset-password, boards, invite, join, remove-member, "
                       "delete-board, accounts, delete-account or backup, and its arguments"));
    const QCommandLineOption db(
        QStringLiteral("db"),
        QStringLiteral("The database: sqlite:PATH or postgres://user@host:port/name (default "
                       "%1, the one the systemd unit serves).")
            .arg(QLatin1String(DefaultDatabase)),
        QStringLiteral("url"), QLatin1String(DefaultDatabase));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("The address to listen on, or any for every IPv4 and IPv6 "
                       "address (default 127.0.0.1)."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The port (default 8080)."),
                                  QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption mailDir(QStringLiteral("mail-dir"),
                                     QStringLiteral("Where mail is written, one file a message."),
                                     QStringLiteral("folder"), QStringLiteral("mail-outbox"));
    const QCommandLineOption tlsCert(
        QStringLiteral("tls-cert"),
        QStringLiteral("Serve HTTPS with this certificate chain (PEM)."), QStringLiteral("file"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"),
                                    QStringLiteral("The certificate's private key (PEM)."),
                                    QStringLiteral("file"));
    const QCommandLineOption smtpUrl(
        QStringLiteral("smtp-url"),
        QStringLiteral("Send mail through this server (smtp://[user@]host:port or smtps://…); "
                       "its password in the environment variable TAVO_SMTP_PASSWORD."),
        QStringLiteral("url"));
    const QCommandLineOption mailFrom(QStringLiteral("mail-from"),
                                      QStringLiteral("The sender of mail sent through SMTP."),
                                      QStringLiteral("address"));
    const QCommandLineOption publicUrl(
        QStringLiteral("public-url"),
        QStringLiteral("Where people reach this service (https://host), for the password-reset "
                       "links in mails; without it the mail says how to reset on the server."),
        QStringLiteral("url"));
    const QCommandLineOption role(QStringLiteral("role"),
                                  QStringLiteral("What an invitation lets do: editor or viewer."),
                                  QStringLiteral("role"), QStringLiteral("editor"));
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("A reverse proxy in front of the service: requests through it count as "
                       "from the address it names in X-Forwarded-For. Repeat for several."),
        QStringLiteral("address"));
    parser.addOptions({db, listen, port, mailDir, smtpUrl, mailFrom, publicUrl, tlsCert, tlsKey,
                       role, trustedProxy});
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0, QStringLiteral("serve"));

    if (!InitCrypto()) {
        std::fprintf(stderr, "tavo-server: libsodium could not start\n");
        return 1;
    }
    const QUrl smtp(parser.value(smtpUrl));
    if (parser.isSet(smtpUrl))
        if (const auto error = Mailer::checkSmtp(smtp, parser.value(mailFrom))) {
            std::fprintf(stderr, "tavo-server: %s\n", qPrintable(*error));
            return 2;
        }
    Mailer mailer = parser.isSet(smtpUrl)
                        ? Mailer::viaSmtp(smtp, parser.value(mailFrom),
                                          qEnvironmentVariable("TAVO_SMTP_PASSWORD"))
                        : Mailer::toFolder(parser.value(mailDir));
    QUrl resetPage;
    if (parser.isSet(publicUrl)) {
        resetPage = QUrl(parser.value(publicUrl));
        const bool local =
            resetPage.scheme() == u"http" && QHostAddress(resetPage.host()).isLoopback();
        if (!resetPage.isValid() || (resetPage.scheme() != u"https" && !local)) {
            std::fprintf(stderr, "tavo-server: give --public-url as https://host\n");
            return 2;
        }
        resetPage.setPath(resetPage.path().chopped(resetPage.path().endsWith(u'/') ? 1 : 0) +
                          QLatin1String(ResetPath));
    }
    const QString program = QCoreApplication::applicationFilePath();
    MailOutbox outbox(std::move(mailer));
    Store store;
    Service service(store, outbox, Limits{}, resetPage, program);

    // Each command with the number of words it takes, itself included.
    const std::map<QString, std::pair<qsizetype, std::function<Service::Outcome()>>> admin = {
        {QStringLiteral("boards"), {2, [&] { return service.boards(arguments.value(1)); }}},
        {QStringLiteral("invite"),
         {2, [&] { return service.invite(arguments.value(1), parser.value(role)); }}},
        {QStringLiteral("join"),
         {3, [&] { return service.join(arguments.value(1), arguments.value(2)); }}},
        {QStringLiteral("remove-member"),
         {3, [&] { return service.removeMember(arguments.value(1), arguments.value(2)); }}},
        {QStringLiteral("delete-board"),
         {2, [&] { return service.deleteBoard(arguments.value(1)); }}},
        {QStringLiteral("accounts"), {1, [&] { return service.accounts(); }}},
        {QStringLiteral("delete-account"),
         {2, [&] { return service.deleteAccount(arguments.value(1)); }}},
        {QStringLiteral("backup"),
         {2,
          [&] {
              const auto error = store.backUpTo(arguments.value(1));
              return Service::Outcome{
                  !error,
                  error
                      ? *error
                      : QStringLiteral("The database is copied to %1.\n").arg(arguments.value(1))};
          }}},
    };
    const auto found = admin.find(command);
    const bool serving = command == u"serve";
    if (serving ? arguments.size() > 1
        : command == u"reset-password"
            ? arguments.size() != 2 && arguments.size() != 3
            : found == admin.end() || arguments.size() != found->second.first)
        parser.showHelp(2);
    // Only the service makes its database: a command on a wrong address
    // says so instead of leaving an empty database behind.
    if (const auto error = store.open(parser.value(db),
                                      serving ? Store::Missing::Create : Store::Missing::Refuse)) {
        std::fprintf(stderr, "tavo-server: %s\n", qPrintable(*error));
        return 1;
    }

    if (command == u"reset-password") {
        const std::optional<QString> password =
            arguments.size() == 3 ? arguments.at(2) : NewPasswordFromInput();
        if (!password) return 1;
        switch (service.resetPassword(arguments.at(1), *password)) {
        case Service::Reset::Refused:
            std::fprintf(stderr,
                         "tavo-server: the token is unknown, used or expired, or the "
                         "password is shorter than %d characters\n",
                         ShortestPassword);
            return 1;
        case Service::Reset::Failed:
            std::fprintf(stderr, "tavo-server: the database did not answer; try again\n");
            return 1;
        case Service::Reset::Changed:
            break;
        }
        std::printf("The password is changed.\n");
        return 0;
    }
    if (found != admin.end()) {
        const Service::Outcome outcome = found->second.second();
        std::fprintf(outcome.ok ? stdout : stderr, "%s%s",
                     outcome.ok ? "" : "tavo-server: ", qPrintable(outcome.text));
        if (!outcome.ok) std::fputc('\n', stderr);
        return outcome.ok ? 0 : 1;
    }

    bool portOk = false;
    const uint wanted = parser.value(port).toUInt(&portOk);
    // "any" is every address of both families on one socket.
    const bool everywhere = parser.value(listen) == u"any";
    const QHostAddress address =
        everywhere ? QHostAddress(QHostAddress::Any) : QHostAddress(parser.value(listen));
    if (!portOk || wanted > 65535 || address.isNull()) parser.showHelp(2);
    QList<QHostAddress> proxies;
    for (const QString& given : parser.values(trustedProxy)) {
        const QHostAddress proxy(given);
        if (proxy.isNull()) {
            std::fprintf(stderr, "tavo-server: %s is no address for --trusted-proxy\n",
                         qPrintable(given));
            return 2;
        }
        proxies.append(proxy);
    }
    ServiceSettings settings{parser.value(db), Limits{}, resetPage};
    settings.program = program;
    AccountServer server(std::move(settings), outbox);
    server.trustProxies(proxies);
    if (const auto error = server.start()) {
        std::fprintf(stderr, "tavo-server: %s\n", qPrintable(*error));
        return 1;
    }
    const bool tls = parser.isSet(tlsCert) || parser.isSet(tlsKey);
    if (tls) {
        if (!parser.isSet(tlsCert) || !parser.isSet(tlsKey)) parser.showHelp(2);
        if (const auto error = server.useTls(parser.value(tlsCert), parser.value(tlsKey))) {
            std::fprintf(stderr, "tavo-server: %s\n", qPrintable(*error));
            return 1;
        }
    }
    const auto bound = server.listen(address, quint16(wanted));
    if (!bound) {
        std::fprintf(stderr, "tavo-server: cannot listen on %s:%u\n",
                     qPrintable(address.toString()), wanted);
        return 1;
    }
    std::printf("Listening on %s://%s:%u%s%s\n", tls ? "https" : "http",
                everywhere ? "[::]" : qPrintable(address.toString()), *bound, ServicePath,
                everywhere             ? " (every IPv4 and IPv6 address)"
                : address.isLoopback() ? " (this computer only)"
                                       : "");
    if (!tls) std::printf("Without --tls-cert and --tls-key: put an HTTPS proxy in front.\n");
    std::fflush(stdout);
    return app.exec();
}
