// Writes Tavo's application icon for the freedesktop icon theme, drawn by the
// same code as the icon Tavo shows itself: DIR/hicolor/scalable/apps/ID.svg and
// DIR/hicolor/NxN/apps/ID.png for each size N given.

#include "app/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3) {
        std::fputs("Usage: tavo-icons DIR SIZE...\n", stderr);
        return 2;
    }
    const QDir theme(arguments.at(1) + QStringLiteral("/hicolor"));
    const QString name = QStringLiteral(TAVO_DESKTOP_ID);
    const auto fail = [](const QString& path) {
        std::fprintf(stderr, "tavo-icons: cannot write %s\n", qPrintable(path));
        return 1;
    };

    const QString scalable = QStringLiteral("scalable/apps");
    QSaveFile svg(theme.filePath(scalable + u'/' + name + QStringLiteral(".svg")));
    if (!theme.mkpath(scalable) || !svg.open(QIODevice::WriteOnly) ||
        svg.write(ApplicationIconSvg()) < 0 || !svg.commit())
        return fail(svg.fileName());

    for (const QString& argument : arguments.mid(2)) {
        bool ok = false;
        const int size = argument.toInt(&ok);
        if (!ok || size < 1 || size > 1024) {
            std::fprintf(stderr, "tavo-icons: not a size: %s\n", qPrintable(argument));
            return 2;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString png = theme.filePath(folder + u'/' + name + QStringLiteral(".png"));
        if (!theme.mkpath(folder) || !ApplicationIconImage(size).save(png, "PNG")) return fail(png);
    }
    return 0;
}
