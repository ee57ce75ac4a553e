#include "app/instance_request.h"

#include "history/history_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int AnswerWait = 2000; // ms; the running Tavo may be busy for a moment

} // namespace

const char* UnansweredText(InstanceAnswer answer) {
    return answer == InstanceAnswer::ForeignSocket
               ? "Tavo: the socket of the running Tavo belongs to another user; not using it.\n"
               : "Tavo is not running.\n";
}

QString InstanceSocketPath() {
    // The runtime folder belongs to the user alone (Qt creates it 0700 when
    // the session did not), so no other user can reach the socket.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("tavo-") +
                                 StorageKey(LocalHistoryFolder()).left(16));
}

InstanceAnswer AskRunningTavo(const QByteArray& word) {
    const QString path = InstanceSocketPath();
    // Only a socket of this user's is spoken to, whoever made the folder it is in.
    const QFileInfo socketFile(path);
    if (socketFile.exists() && socketFile.ownerId() != ::getuid())
        return InstanceAnswer::ForeignSocket;
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path)) return InstanceAnswer::NoneRunning;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return InstanceAnswer::NoneRunning;
    const auto done = [fd](InstanceAnswer answer) {
        ::close(fd);
        return answer;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return done(InstanceAnswer::NoneRunning);
    const QByteArray line = word + '\n';
    if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        return done(InstanceAnswer::NoneRunning);
    // The running Tavo closes the connection once it has the request.
    pollfd closed{fd, POLLIN, 0};
    char ignored[64];
    while (::poll(&closed, 1, AnswerWait) > 0 && ::read(fd, ignored, sizeof ignored) > 0) {
    }
    return done(InstanceAnswer::Taken);
}

std::variant<int, Request> AnswerWithoutStarting(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString problem;
    const std::optional<Request> request = ParseCommandLine(arguments, &problem);
    if (!request) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(problem), qPrintable(CommandLineUsage()));
        return 2;
    }
    if (*request == Request::Help) {
        std::fputs(qPrintable(CommandLineUsage()), stdout);
        return 0;
    }
    if (*request == Request::Version) {
        std::puts("Tavo " TAVO_VERSION);
        return 0;
    }
    const InstanceAnswer answer = AskRunningTavo(RequestWord(*request));
    if (answer == InstanceAnswer::Taken) return 0;
    if (NeedsRunningTavo(*request)) {
        std::fputs(UnansweredText(answer), stderr);
        return 1;
    }
    return *request;
}
