// Another program for the paste tests: one focused line edit that reports
// every change of its text on standard output; with --rich, a rich-text
// editor that reports its HTML on one line. Either also reports each key
// pressed in it with the modifiers held, so a test sees the keystroke itself.
// With --app-id ID it names itself ID where the desktop asks: a Wayland app
// id, which Qt takes from the desktop file name, or through XWayland its X11
// class, which Qt takes from the application name.

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QTextEdit>

#include <cstdio>

namespace {

void report(const char* what, const QString& value) {
    std::printf("%s:%s\n", what, value.toUtf8().constData());
    std::fflush(stdout);
}

class KeyReporter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* press = static_cast<QKeyEvent*>(event);
        switch (press->key()) {
        case Qt::Key_Control:
        case Qt::Key_Shift:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
            return false;
        default:
            report("KEY", QKeySequence(press->keyCombination()).toString());
            return false;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const qsizetype appId = arguments.indexOf(QStringLiteral("--app-id"));
    if (appId >= 0) {
        QGuiApplication::setDesktopFileName(arguments.value(appId + 1));
        QCoreApplication::setApplicationName(arguments.value(appId + 1));
    }
    KeyReporter keys;
    if (arguments.contains(QStringLiteral("--rich"))) {
        static QTextEdit editor;
        editor.setWindowTitle(QStringLiteral("rich paste probe"));
        editor.resize(400, 200);
        editor.installEventFilter(&keys);
        QObject::connect(&editor, &QTextEdit::textChanged,
                         [] { report("HTML", editor.toHtml().replace(u'\n', u' ')); });
        editor.show();
        editor.activateWindow();
        return app.exec();
    }
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("paste probe"));
    field.resize(400, 40);
    field.installEventFilter(&keys);
    QObject::connect(&field, &QLineEdit::textChanged,
                     [](const QString& text) { report("TEXT", text); });
    field.show();
    field.activateWindow();
    return app.exec();
}
