// Tavo's forms on a real X server with a window manager: the keys in their
// drop-down lists, and the keyboard focus of a form that follows another.

#include "app/tavo.h"
#include "forms/tavo_form.h"
#include "platform/loader.h"
#include "test_support.h"
#include "x11_desktop.h"

#include <QComboBox>
#include <QProcess>
#include <QWindow>

namespace {

// Runs xdotool while Tavo keeps handling events, as it does for a person.
void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QTRY_VERIFY(process.state() == QProcess::NotRunning);
}

void clickAt(const QPoint& at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

QComboBox* listNamed(QWidget& form, const QString& name) {
    for (QComboBox* box : form.findChildren<QComboBox*>())
        if (box->accessibleName() == name) return box;
    return nullptr;
}

// Whether this window has the keys, as Tavo and as the X server see it.
bool hasTheKeys(QWidget& window) {
    return QApplication::activeWindow() == &window &&
           ActiveWindow() == QString::number(window.winId());
}

} // namespace

class TestX11Forms : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void init() { QFile::remove(SettingsPath()); }

    // Return or Escape in an open list of the settings window closes the
    // list and nothing more: neither Save nor Cancel. In the window itself
    // they do, and the question that Save brings has the keys.
    void keysThatCloseAListInTheSettingsEndThere_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("moved"); // where the list's choice went
        QTest::newRow("Return chooses") << QStringLiteral("Return") << -1;
        QTest::newRow("Escape keeps the choice") << QStringLiteral("Escape") << 0;
    }
    void keysThatCloseAListInTheSettingsEndThere() {
        QFETCH(QString, key);
        QFETCH(int, moved);
        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);
        platform::Platform& platform = *x11;
        Tavo tavo(platform);
        tavo.launch();
        QString asked;
        WhenModalIsActive([&](QWidget& form) {
            QComboBox* keep = listNamed(form, QStringLiteral("Keep history"));
            QVERIFY(keep);
            const int before = keep->currentIndex();
            clickAt(keep->mapToGlobal(keep->rect().center()));
            QTRY_VERIFY(QApplication::activePopupWidget());
            xdotool({QStringLiteral("key"), QStringLiteral("Up"), key});
            QTRY_VERIFY(!QApplication::activePopupWidget());
            QTRY_COMPARE(keep->currentIndex(), before + moved);
            WaitOutAnyAnswer(); // where the same key would end the window
            QCOMPARE(QApplication::activeModalWidget(), &form);
            QTRY_VERIFY(hasTheKeys(form));

            // The key in the window itself: Escape cancels; Return saves,
            // and a shorter retention is asked about first. The answer is no.
            xdotool({QStringLiteral("key"), key});
            QTRY_VERIFY(!form.isVisible());
            if (key == u"Escape") return;
            WhenModalIsActive([&](QWidget& question) {
                asked = question.windowTitle();
                QTRY_VERIFY(hasTheKeys(question));
                xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            });
        });
        // Whatever happens, no window stays up.
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        closer.start(20000);
        tavo.settingsWindow().settings();
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(asked, key == u"Return" ? QStringLiteral("Apply the shorter retention period?")
                                         : QString());
        QVERIFY(!tavo.settings().storedInteger(SettingsKey::Retention));
    }

    // The window manager's minimise button on a form, which waits for its
    // answer, brings it straight back with the keys.
    void aMinimisedFormComesBack() {
        bool back = false, minimised = false;
        WhenModalIsActive([&](QWidget& form) {
            connect(form.windowHandle(), &QWindow::windowStateChanged, &form,
                    [&](Qt::WindowState state) {
                        minimised = minimised || state == Qt::WindowMinimized;
                    });
            xdotool({QStringLiteral("windowminimize"), QString::number(form.winId())});
            QTRY_VERIFY(minimised);
            QTRY_VERIFY_WITH_TIMEOUT(
                !(form.windowState() & Qt::WindowMinimized) && hasTheKeys(form), 5000);
            back = true;
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        });
        QTimer closer;
        connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        closer.start(15000);
        TavoForm form(QStringLiteral("A question"), QStringLiteral("Minimise me."), 420);
        form.runWithButtons({QStringLiteral("Cancel"), QStringLiteral("OK")});
        QVERIFY(back);
    }
};

TAVO_TEST_MAIN(TestX11Forms)
#include "test_x11_forms.moc"
