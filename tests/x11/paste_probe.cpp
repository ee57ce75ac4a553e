// Another program for the paste tests: one focused line edit that reports
// every change of its text on standard output; with --rich, a rich-text
// editor that reports its HTML on one line.

#include <QApplication>
#include <QLineEdit>
#include <QTextEdit>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--rich"))) {
        static QTextEdit editor;
        editor.setWindowTitle(QStringLiteral("rich paste probe"));
        editor.resize(400, 200);
        QObject::connect(&editor, &QTextEdit::textChanged, [] {
            const QString html = editor.toHtml().replace(u'\n', u' ');
            std::printf("HTML:%s\n", html.toUtf8().constData());
            std::fflush(stdout);
        });
        editor.show();
        editor.activateWindow();
        return app.exec();
    }
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("paste probe"));
    field.resize(400, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("TEXT:%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    field.show();
    field.activateWindow();
    return app.exec();
}
