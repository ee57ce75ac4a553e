#include "snipe/screengrab.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

SnipeFailure SnipeError(const QString& message) {
    return {QStringLiteral(TAVO_DESKTOP_ID ".snipe"), 1, message};
}

QSize ScreengrabPixels(const QSizeF& points, double scale) {
    return {int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale))};
}

QImage CropScreengrab(const QImage& screen, const QRect& points, double scale) {
    const QPoint origin(int(std::floor(points.x() * scale)), int(std::floor(points.y() * scale)));
    const QRect pixels = QRect(origin, ScreengrabPixels(points.size(), scale)) & screen.rect();
    if (pixels.isEmpty()) return {};
    QImage part = screen.copy(pixels);
    part.setDevicePixelRatio(1);
    return part;
}

std::optional<QByteArray> ScreengrabPng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image)) return std::nullopt;
    return png;
}

QString ScreengrabName(const QDateTime& at) {
    return QStringLiteral("Tavo Snipe %1.png")
        .arg(QLocale::c().toString(at, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")));
}

QString ScreengrabCollisionName(const QString& name) {
    const QString suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
    return QStringLiteral("%1 (%2).png").arg(QFileInfo(name).completeBaseName(), suffix);
}

namespace {

// The system's words for an error number, as a sentence.
QString systemError(int number) {
    return QString::fromLocal8Bit(std::strerror(number)) + u'.';
}

// Creates the file only if no file has its name, and writes all of it.
std::optional<QString> writeNew(const QString& path, const QByteArray& data) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return systemError(errno);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const QString error = systemError(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            return error;
        }
        written += n;
    }
    if (::close(fd) != 0) {
        const QString error = systemError(errno);
        ::unlink(QFile::encodeName(path).constData());
        return error;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> SaveScreengrab(const QByteArray& png, const QString& folder,
                                      const QDateTime& at) {
    const QDir dir(folder);
    const QString name = ScreengrabName(at);
    // One other name is tried when this one is taken, and that one is never replaced either.
    const QString path =
        dir.filePath(QFileInfo::exists(dir.filePath(name)) ? ScreengrabCollisionName(name) : name);
    return writeNew(path, png);
}

SnipeOutcome DecideSnipeOutcome(const std::optional<QString>& folder,
                                const std::optional<QString>& saveError,
                                const std::optional<QStringList>& lines) {
    std::optional<QString> text;
    if (lines) {
        QStringList kept = *lines;
        kept.removeIf([](const QString& line) { return line.isEmpty(); });
        text = kept.join(u'\n');
    }
    if (folder && saveError)
        return {text,
                SnipeError(QStringLiteral("Tavo couldn’t save the screengrab to %1. %2")
                               .arg(QFileInfo(QDir::cleanPath(*folder)).fileName(), *saveError))};
    if (!text)
        return {std::nullopt,
                SnipeError(QStringLiteral("Tavo couldn’t recognize the text in the screengrab."))};
    if (!text->isEmpty()) return {text, std::nullopt};
    return {text, SnipeError(folder ? QStringLiteral("No text was found. The screengrab was saved.")
                                    : QStringLiteral("No text was found."))};
}
