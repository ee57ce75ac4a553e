#include "platform/null/null_platform.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QTimer>

namespace {

const char* const NoDesktop = "Tavo runs without a desktop here.";

} // namespace

SnapshotClipboard::Read NullClipboard::typesRead() {
    return [](const std::function<bool()>&) { return ClipboardContents(); };
}

SnapshotClipboard::Read NullClipboard::formatsRead(const QStringList&) {
    return [](const std::function<bool()>&) { return ClipboardContents(); };
}

void NullClipboard::offer(QMimeData* mime) {
    // What Tavo writes is read back from the snapshot; no program takes it.
    delete mime;
}

bool NullClipboard::offerPrimary(QMimeData* mime) {
    delete mime;
    return false;
}

platform::AutostartChange NullAutostart::enable() {
    return {false, QString::fromUtf8(NoDesktop)};
}

std::optional<QString> NullKeySender::requestPermission() {
    return QString::fromUtf8(NoDesktop);
}

void NullScreens::hideOwnWindows(std::function<void()> done) {
    // No window of Tavo's is on any screen; done still comes later, as promised.
    QTimer::singleShot(0, qApp, std::move(done));
}

void NullScreens::grab(std::function<void(const platform::ScreenPictures&)> done) {
    done({{}, QString::fromUtf8(NoDesktop)});
}

void NullLinkMetadata::fetch(const QUrl&,
                             std::function<void(std::optional<platform::LinkPreview>)> done) {
    // Pages are never fetched: an answer inside the caller's call would come
    // before it is ready for one.
    QTimer::singleShot(0, qApp, [done = std::move(done)] { done(std::nullopt); });
}
