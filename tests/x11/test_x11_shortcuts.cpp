// The global shortcut and the tray icon on a real X server.

#include "app/tavo.h"
#include "forms/tavo_form.h"
#include "platform/loader.h"
#include "test_support.h"
#include "x11_desktop.h"

#include <QComboBox>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

// Returns once xdotool has exited, which is not yet proof that Tavo has handled the keys, so
// callers wait afterwards with QTRY_COMPARE or WaitOutAnyAnswer. A failed QCOMPARE leaves this
// helper only, not the test that called it.
void press(const char* keys) {
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("key"), QString::fromLatin1(keys)}),
             0);
}

// Another X client that holds Shift+Super+V for as long as it lives.
class OtherGrabber {
  public:
    // The server ties a key grab to the client that made it, so a connection of its own makes this
    // object a rival to Tavo although both live in one process.
    OtherGrabber() {
        connection_ = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_v);
        xcb_grab_key(connection_, 1, root, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4, codes[0],
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        free(codes);
        xcb_key_symbols_free(symbols);
        // xcb buffers requests. Waiting for this reply sends the grab and makes sure the server
        // has handled it before the constructor returns, so a Tavo launched next finds the key
        // taken.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_),
                                       nullptr)); // round trip
    }
    // Closing the connection makes the server drop the grab, which frees the key for later tests.
    ~OtherGrabber() { xcb_disconnect(connection_); }

  private:
    xcb_connection_t* connection_;
};

} // namespace

class TestX11Shortcuts : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }
    void init() { QFile::remove(SettingsPath()); }

    void shortcutPressesReachTavo() {
        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);
        platform::Platform& platform = *x11;
        Tavo tavo(platform);
        tavo.launch();
        QVERIFY(!tavo.message());
        QSignalSpy pressed(&platform.hotKeys(), &platform::HotKeys::pressed);
        press("super+shift+v");
        QTRY_COMPARE(pressed.size(), 1);
        QCOMPARE(pressed.first().at(0).toInt(), tavo.historyKey().value());
        press("super+v");
        press("shift+v");
        WaitOutAnyAnswer();
        QCOMPARE(pressed.size(), 1);

        // Held down, the key repeats; it is still one press.
        KeyPresses v(XK_v);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("keydown"), QStringLiteral("super+shift+v")}),
                 0);
        QTRY_VERIFY(v.count() >= 3); // held until the X server repeats it
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("keyup"), QStringLiteral("super+shift+v")}),
                 0);
        WaitOutAnyAnswer();
        QCOMPARE(pressed.size(), 2);
        press("super+shift+v");
        QTRY_COMPARE(pressed.size(), 3);
        pressed.clear();

        // Choosing J replaces the grab: J answers, V no longer does.
        tavo.settings().setValue(SettingsKey::HistoryKey, 38);
        tavo.registerShortcuts();
        press("super+shift+j");
        QTRY_COMPARE(pressed.size(), 1);
        press("super+shift+v");
        WaitOutAnyAnswer();
        QCOMPARE(pressed.size(), 1);
        // Caps Lock does not get in the way.
        press("Caps_Lock");
        press("super+shift+j");
        press("Caps_Lock");
        QTRY_COMPARE(pressed.size(), 2);
    }

    void settingsFromTheTrayMenuChangeTheShortcut() {
        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);
        platform::Platform& platform = *x11;
        Tavo tavo(platform);
        tavo.launch();
        // In the window, the person picks H and clicks "Save".
        WhenModalIsActive([](QWidget& form) {
            QVERIFY(qobject_cast<TavoForm*>(&form));
            for (QComboBox* box : form.findChildren<QComboBox*>())
                if (box->accessibleName() == u"Open clipboard history") box->setCurrentIndex(3);
            for (QPushButton* button : form.findChildren<QPushButton*>()) {
                if (button->text() != u"Save") continue;
                const QPoint at = button->mapToGlobal(button->rect().center());
                QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QString::number(at.x()),
                                   QString::number(at.y()), QStringLiteral("click"),
                                   QStringLiteral("1")});
            }
        });
        // Whatever happens, the window does not stay up.
        QTimer::singleShot(8000, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        std::unique_ptr<QMenu> menu(tavo.statusMenu());
        for (QAction* action : menu->actions())
            if (action->text() == u"Settings…") action->trigger();
        QCOMPARE(tavo.settings().storedInteger(SettingsKey::HistoryKey), 4);

        press("super+shift+h");
        QTRY_VERIFY(tavo.shelf().isOpen());
        tavo.toggle();
        QTRY_VERIFY(!tavo.shelf().isOpen());
        press("super+shift+v");
        WaitOutAnyAnswer();
        QVERIFY(!tavo.shelf().isOpen());
    }

    void aTakenShortcutIsReported() {
        OtherGrabber other;
        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);
        platform::Platform& platform = *x11;
        Tavo tavo(platform);
        tavo.launch();
        QVERIFY(!tavo.historyKey());
        QCOMPARE(tavo.message(),
                 QStringLiteral(
                     "The clipboard shortcut is already in use. Choose another in Settings."));
    }

    void trayIconDocks() {
        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);
        platform::Platform& platform = *x11;
        Tavo tavo(platform);
        tavo.launch();
        QTRY_VERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        // The icon's window is taken in by the tray: its parent is no longer the root.
        auto trayWindow = []() -> QWidget* {
            for (QWidget* widget : QApplication::allWidgets())
                if (widget->inherits("QSystemTrayIconSys")) return widget;
            return nullptr;
        };
        QTRY_VERIFY(trayWindow() && trayWindow()->isVisible());
        xcb_connection_t* c =
            qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        auto parentOf = [c](xcb_window_t window) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
            const xcb_window_t root = tree ? tree->root : XCB_NONE;
            free(tree);
            return std::pair(parent, root);
        };
        QTRY_VERIFY(parentOf(xcb_window_t(trayWindow()->winId())).first !=
                    parentOf(xcb_window_t(trayWindow()->winId())).second);
        QVERIFY(platform.trayIcon().isTrayIconWindow(trayWindow()->windowHandle()));

        // The test desktop's panel is dark: the glyph on it is light.
        auto lightPixels = [&platform] {
            const QRect icon = platform.trayIcon().geometry();
            const QImage shot = QGuiApplication::primaryScreen()
                                    ->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height())
                                    .toImage();
            int light = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    light += QColor(shot.pixel(x, y)).lightness() > 200;
            return light;
        };
        QTRY_VERIFY_WITH_TIMEOUT(lightPixels() > 20, 5000);
    }
};

TAVO_TEST_MAIN(TestX11Shortcuts)
#include "test_x11_shortcuts.moc"
