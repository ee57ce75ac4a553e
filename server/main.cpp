// tavo-server: the account service Tavo syncs with.

#include "account_server.h"
#include "crypto.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavo-server"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tavo's account service.\n\n"
        "  tavo-server serve                       answer requests (the default)\n"
        "  tavo-server reset-password TOKEN NEW    set a password with a mailed reset token"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("serve or reset-password"));
    const QCommandLineOption db(QStringLiteral("db"), QStringLiteral("The database (sqlite:PATH)."),
                                QStringLiteral("url"), QStringLiteral("sqlite:tavo-server.db"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("The address to listen on (default 127.0.0.1)."),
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
    parser.addOptions({db, listen, port, mailDir, tlsCert, tlsKey});
    parser.process(app);

    if (!InitCrypto()) {
        std::fprintf(stderr, "tavo-server: libsodium could not start\n");
        return 1;
    }
    Store store;
    if (const auto error = store.open(parser.value(db))) {
        std::fprintf(stderr, "tavo-server: %s\n", qPrintable(*error));
        return 1;
    }
    Mailer mailer(parser.value(mailDir));
    Service service(store, mailer);

    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0, QStringLiteral("serve"));
    if (command == u"reset-password") {
        if (arguments.size() != 3) parser.showHelp(2);
        if (!service.resetPassword(arguments.at(1), arguments.at(2))) {
            std::fprintf(stderr, "tavo-server: the token is unknown, used or expired, or the "
                                 "password is shorter than 8 characters\n");
            return 1;
        }
        std::printf("The password is changed.\n");
        return 0;
    }
    if (command != u"serve") parser.showHelp(2);

    bool portOk = false;
    const uint wanted = parser.value(port).toUInt(&portOk);
    const QHostAddress address(parser.value(listen));
    if (!portOk || wanted > 65535 || address.isNull()) parser.showHelp(2);
    AccountServer server(service);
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
                qPrintable(address.toString()), *bound, ServicePath,
                address.isLoopback() ? " (this computer only)" : "");
    if (!tls) std::printf("Without --tls-cert and --tls-key: put an HTTPS proxy in front.\n");
    std::fflush(stdout);
    return app.exec();
}
