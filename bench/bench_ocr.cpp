// Reading the text of a 1200 x 800 screenshot: Tavo's recogniser against the
// tesseract command line on the same image, both on one thread.

#include "bench_support.h"
#include "text/tesseract_recognizer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QImage shot(1200, 800, QImage::Format_RGB32);
    shot.fill(QColor(250, 250, 250));
    QPainter painter(&shot);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    for (int line = 0; line < 28; ++line)
        painter.drawText(
            40, 40 + line * 27,
            QStringLiteral("Line %1: the clipboard keeps every copy, text and pictures alike.")
                .arg(line + 1));
    painter.end();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/shot.png");
    shot.save(path);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray png = file.readAll();

    TesseractRecognizer recognizer;
    QStringList lines;
    const double first =
        BestMs(1, [&] { lines = recognizer.recognize(png).value_or(QStringList()); });
    const double warm = BestMs(3, [&] { recognizer.recognize(png); });
    const double cli = BestMs(3, [&] {
        QProcess tesseract;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        tesseract.setProcessEnvironment(env);
        tesseract.start(QStringLiteral("tesseract"), {path, QStringLiteral("stdout")});
        tesseract.waitForFinished(60000);
    });
    std::printf("ocr 1200x800 lines read: %lld of 28\n", qlonglong(lines.size()));
    std::printf("ocr 1200x800 ms, first call (engine start): %.0f\n", first);
    std::printf("ocr 1200x800 ms, engine kept: %.0f\n", warm);
    std::printf("ocr 1200x800 ms, tesseract command line: %.0f\n", cli);
    std::printf("ocr ratio to the command line, engine kept: %.2f (budget 1.2)\n", warm / cli);
    return 0;
}
