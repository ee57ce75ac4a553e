#include "fake_platform.h"

#include "platform/pasteboard_types.h"
#include "platform/shortcut_keys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>

QStringList FakeClipboard::types() {
    QStringList all;
    for (const auto& item : std::as_const(items))
        for (const QString& type : item.keys())
            if (!all.contains(type)) all.append(type);
    return all;
}

QStringList FakeClipboard::itemTypes(int item) {
    return item >= 0 && item < items.size() ? items.at(item).keys() : QStringList();
}

std::optional<QByteArray> FakeClipboard::data(int item, const QString& type) {
    if (unread || tooLarge) return std::nullopt;
    ++reads;
    if (onRead) onRead();
    if (item < 0 || item >= items.size() || !items.at(item).contains(type)) return std::nullopt;
    return items.at(item).value(type);
}

std::optional<QString> FakeClipboard::string(const QString& type) {
    if (unread || tooLarge) return std::nullopt;
    for (const auto& item : std::as_const(items))
        if (item.contains(type)) return QString::fromUtf8(item.value(type));
    return std::nullopt;
}

void FakeClipboard::writeItems(const QList<platform::PasteboardItem>& newItems, bool concealed) {
    items = newItems;
    unread = tooLarge = false;
    lastWriteConcealed = concealed;
    ++count;
}

void FakeClipboard::writeString(const QString& text, bool concealed) {
    writeItems({{{PasteboardType::String, text.toUtf8()}}}, concealed);
}

bool FakeClipboard::writePrimary(const QList<platform::PasteboardItem>& newItems) {
    if (primaryRefused) return false;
    primaryWrites.append(newItems);
    return true;
}

QMimeData* FakeClipboard::mimeDataForItems(const QList<platform::PasteboardItem>& newItems) const {
    auto* mime = new QMimeData;
    for (const auto& item : newItems)
        for (auto it = item.cbegin(); it != item.cend(); ++it)
            mime->setData(it.key(), it.value());
    return mime;
}

void FakeClipboard::copy(const QList<platform::PasteboardItem>& newItems) {
    items = lastCopy = newItems;
    tooLarge = false;
    unread = filter && !filter(types());
    ++count;
}

void FakeClipboard::ownerExits() {
    items.clear();
    emit ownerGone();
}

void FakeClipboard::keepContents() {
    items = lastCopy;
    unread = tooLarge = false;
    ++keeps;
    ++count;
}

bool FakeWorkspace::activate(const platform::RunningApp& app) {
    if (terminated.contains(app.pid)) return false;
    activated.append(app);
    return true;
}

std::optional<platform::AppInfo> FakeWorkspace::applicationInfo(const QString& desktopId) {
    if (!installed.contains(desktopId)) return std::nullopt;
    return installed.value(desktopId);
}

std::optional<platform::AppInfo> FakeWorkspace::applicationInfoAt(const QString& path) {
    if (!entriesAt.contains(path)) return std::nullopt;
    return entriesAt.value(path);
}

bool FakeWorkspace::openUrl(const QUrl& url) {
    opened.append(url);
    return true;
}

void FakeWorkspace::activateApp(const platform::RunningApp& app) {
    active = app;
    emit applicationActivated(app);
}

std::optional<int> FakeHotKeys::registerHotKey(int keyCode, const QString& description) {
    if (!ShortcutLetter(keyCode) || taken.contains(keyCode)) return std::nullopt;
    const int handle = nextHandle++;
    grabs.insert(handle, keyCode);
    descriptions.insert(handle, description);
    return handle;
}

void FakeHotKeys::unregisterHotKey(int handle) {
    grabs.remove(handle);
    descriptions.remove(handle);
}

void FakeHotKeys::refuse(int handle) {
    if (!grabs.contains(handle)) return;
    unregisterHotKey(handle);
    emit refused(handle);
}

bool FakeHotKeys::press(int keyCode) {
    const int handle = grabs.key(keyCode, 0);
    if (handle) emit pressed(handle);
    return handle != 0;
}

void FakeTrayIcon::setAppearance(const QIcon& newIcon, const QString& newToolTip,
                                 const QString& newDescription) {
    icon = newIcon;
    toolTip = newToolTip;
    description = newDescription;
    ++appearanceChanges;
}

platform::KeychainSecret FakeKeychain::read(const QString& service, const QString& account) {
    using Outcome = platform::KeychainSecret::Outcome;
    if (unavailable) return {Outcome::Failed, {}};
    if (noKeyring || !items.contains({service, account})) return {Outcome::Absent, {}};
    return {Outcome::Found, items.value({service, account})};
}

platform::KeychainStore FakeKeychain::write(const QString& service, const QString& account,
                                            const QByteArray& data) {
    if (whileWriting) whileWriting();
    if (unavailable) return platform::KeychainStore::Failed;
    if (noKeyring) return platform::KeychainStore::NoKeyring;
    items.insert({service, account}, data);
    return platform::KeychainStore::Stored;
}

bool FakeKeychain::remove(const QString& service, const QString& account) {
    if (unavailable || noKeyring) return false;
    items.remove({service, account});
    return true;
}

platform::AutostartChange FakeAutostart::enable() {
    if (failWrites) return {false, failureReason};
    current = platform::AutostartStatus::Enabled;
    return {true, {}};
}

platform::AutostartChange FakeAutostart::disable() {
    if (failWrites) return {false, failureReason};
    current = platform::AutostartStatus::NotRegistered;
    return {true, {}};
}

std::optional<QStringList> FakeTextRecognizer::recognize(const QByteArray& image) {
    ++calls;
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        calledOnMainThread = true;
    if (!results.contains(image)) return std::nullopt;
    return results.value(image);
}

bool FakeKeySender::sendPaste(const platform::RunningApp& to) {
    if (!allowed) return false;
    pastes.append(to);
    return true;
}

QImage FakeThumbnailer::thumbnail(const QString& localPath, const QSize&) {
    ++calls;
    return images.value(localPath);
}

void FakeLinkMetadata::fetch(const QUrl& url,
                             std::function<void(std::optional<platform::LinkPreview>)> done) {
    fetched.append(url);
    if (!pages.contains(url)) return done(std::nullopt);
    done(pages.value(url));
}

QRect FakeScreens::workArea(const QPoint& at) {
    if (monitors.isEmpty()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect();
    }
    const auto under = std::find_if(monitors.cbegin(), monitors.cend(), [at](const auto& monitor) {
        return monitor.geometry.contains(at);
    });
    const platform::ScreenInfo& monitor = under != monitors.cend() ? *under : monitors.first();
    return workAreas.value(monitor.id, monitor.geometry);
}

void FakeScreens::hideOwnWindows(std::function<void()> done) {
    ++hides;
    QTimer::singleShot(0, qApp, std::move(done));
}

void FakeScreens::grab(std::function<void(const platform::ScreenPictures&)> done) {
    // Later, as a compositor or a portal answers.
    QTimer::singleShot(0, qApp, [this, done = std::move(done)] {
        done(refusal ? platform::ScreenPictures{{}, refusal}
                     : platform::ScreenPictures{pictures, std::nullopt});
    });
}
