#include "history/history.h"

#include "history/clip_record.h"
#include "history/record.h"
#include "history/record_plist.h"
#include "platform/environment.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString GuestKey = QStringLiteral("guest");
const QString QueuesKey = QStringLiteral("queues");
constexpr QFile::Permissions OwnerOnlyFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Creates the folder (and missing parents) for the owner alone, and makes
// sure an existing one is the owner's alone too.
bool prepareFolder(const QString& path) {
    QDir dir(path);
    if (!dir.exists()) {
        QDir parent = QFileInfo(path).dir();
        if (!parent.exists() && !prepareFolder(parent.path())) return false;
        if (!parent.mkdir(QFileInfo(path).fileName(), OwnerOnlyFolder) && !dir.exists())
            return false;
    }
    return QFileInfo(path).isDir() && ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// A write cut short by a crash leaves its temporary copy of the whole history
// behind. Only one Tavo uses a history folder, so any such copy is left over.
void removeLeftoverCopies(const QString& folder) {
    QDir dir(folder);
    const QStringList copies =
        dir.entryList({QStringLiteral(".History.plist.??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : copies)
        dir.remove(name);
}

} // namespace

void History::loadLocalHistory(const QString& endpoint) {
    // A write under way has a temporary file in the folder, which the tidying
    // below would take for a crash's leftover; and the file read must be whole.
    writer_.waitForWrites();
    guestHistory_.clear();
    savedQueues_.clear();

    QString folder = LocalHistoryFolder();
    if (endpoint != BuiltInEndpoint()) folder += u'/' + StorageKey(endpoint);
    if (!prepareFolder(folder)) {
        emit problem(QStringLiteral("Tavo couldn’t open its local history folder."));
        return;
    }

    historyFile_ = folder + QStringLiteral("/History.plist");
    removeLeftoverCopies(folder);
    // Writes go beside the file a link points to, and so would a crash's leftover.
    const QString linkedFolder = QFileInfo(WrittenHistoryFile(historyFile_)).path();
    if (linkedFolder != folder) removeLeftoverCopies(linkedFolder);
    QVariantMap contents;
    QFile file;
    const bool present = QFileInfo::exists(historyFile_) || QFileInfo(historyFile_).isSymLink();
    if (present) {
        // Opened without waiting, and read only when it is a plain file: a
        // pipe or a device in its place would block the launch for ever.
        const int fd =
            ::open(QFile::encodeName(historyFile_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        const bool regular = fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
        if (!regular || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            if (fd >= 0) ::close(fd);
            emit problem(QStringLiteral("Tavo couldn’t read its local history."));
            return;
        }
        const auto parsed = PropertyListFromData(file.readAll());
        const auto dictionary = parsed ? AsMap(*parsed) : std::nullopt;
        if (file.error() != QFile::NoError || !dictionary) {
            emit problem(QStringLiteral("Tavo couldn’t read its local history."));
            return;
        }
        contents = *dictionary;
    }
    // A file that parses but does not hold the two parts Tavo writes, or
    // whose history holds something other than clips, is damaged: taken as
    // empty, the next copy would write over the history.
    QVariant guest = contents.take(GuestKey), queues = contents.take(QueuesKey);
    const bool isList = guest.typeId() == QMetaType::QVariantList;
    const auto clips = ClipsFromRecords(guest.toList());
    // The clips hold nothing of what was read: it goes whole, and goes back
    // to the system rather than staying with the process while it runs.
    guest = QVariant();
    ::malloc_trim(0);
    if (present && (!isList || !clips || queues.typeId() != QMetaType::QVariantMap)) {
        emit problem(QStringLiteral("Tavo couldn’t read its local history."));
        return;
    }
    guestHistory_ = *clips;
    savedQueues_ = std::exchange(queues, QVariant()).toMap();
    localStorageReady_ = true;
}

bool History::persistHistory() {
    if (!localStorageReady_) return false;
    if (account_ && !account_->isEmpty()) {
        if (pending_.isEmpty())
            savedQueues_.remove(*account_);
        else
            savedQueues_.insert(*account_, pending_);
    }
    writer_.write(historyFile_, [guest = guestHistory_, queues = savedQueues_] {
        return QVariantMap{{GuestKey, ClipRecords(guest)}, {QueuesKey, queues}};
    });
    return true;
}

bool History::waitForWrites() {
    return writer_.waitForWrites();
}

bool History::finishWrites() {
    if (waitForWrites()) return true;
    retry_.stop();
    return persistHistory() && waitForWrites();
}
