// The shelf on a real X server with a window manager: the shortcut opens it
// along the bottom of the screen at the stored height, and typing narrows it.

#include "app/tavo.h"
#include "editor/editor.h"
#include "history/clip.h"
#include "platform/loader.h"
#include "platform/pasteboard_types.h"
#include "shelf_window.h"
#include "test_support.h"
#include "x11_desktop.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace {

// Where the window manager really put a window, in root coordinates.
QRect onScreen(QWidget* window) {
    xcb_connection_t* c =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const auto id = xcb_window_t(window->winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr);
    const QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    free(geometry);
    free(origin);
    return rect;
}

// The place of a window's frame among the screen's top-level windows, bottom first.
int stackingPlace(QWidget* window) {
    xcb_connection_t* c =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    auto treeOf = [c](xcb_window_t w) {
        return std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)>(
            xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr), &std::free);
    };
    auto frame = xcb_window_t(window->winId());
    for (auto tree = treeOf(frame); tree && tree->parent != tree->root; tree = treeOf(frame))
        frame = tree->parent;
    const auto top = treeOf(frame);
    if (!top) return -1;
    const auto screen = treeOf(top->root);
    if (!screen) return -1;
    const xcb_window_t* children = xcb_query_tree_children(screen.get());
    const int count = xcb_query_tree_children_length(screen.get());
    return int(std::find(children, children + count, frame) - children);
}

// Runs xdotool while Tavo keeps handling events, as it does for a person.
void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QTRY_VERIFY(process.state() == QProcess::NotRunning);
}

// Moves the pointer there and clicks, as a person does.
void clickAt(const QPoint& at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

// No clips from an earlier test: the next Tavo starts with none.
void removeHistory() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/Tavo/");
    QFile::remove(folder + QStringLiteral("History.plist"));
    QFile::remove(folder + QStringLiteral("History.journal"));
}

// A panel of another program's along the bottom of part of the desktop: a
// dock window, on a connection of its own, that reserves the strip it covers
// (_NET_WM_STRUT_PARTIAL) as panels do. The window manager places it and
// takes it into the desktop's one work area.
class BottomPanel {
  public:
    explicit BottomPanel(const QRect& frame) : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t background = 0x3a3a40;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, int16_t(frame.x()),
                          int16_t(frame.y()), uint16_t(frame.width()), uint16_t(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                          &background);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, 1, &dock);
        // Depths from the left, right, top and bottom edges of the root
        // window, then the span each covers: along the bottom, the panel's own.
        uint32_t strut[12] = {};
        strut[3] = uint32_t(screen->height_in_pixels - frame.y());
        strut[10] = uint32_t(frame.left());
        strut[11] = uint32_t(frame.right());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, 12, strut);
        const uint32_t allDesktops = 0xFFFFFFFF;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        // Where it asked to be, as the user had placed it (ICCCM's USPosition).
        uint32_t hints[18] = {1 | 2, uint32_t(frame.x()), uint32_t(frame.y()),
                              uint32_t(frame.width()), uint32_t(frame.height())};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~BottomPanel() { xcb_disconnect(c_); }
    BottomPanel(const BottomPanel&) = delete;
    BottomPanel& operator=(const BottomPanel&) = delete;

  private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = XCB_NONE;
};

bool xrandr(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xrandr"), arguments) == 0;
}

// The desktop's one work area as the window manager publishes it, for the
// first desktop; empty when it publishes none.
QString publishedWorkArea() {
    const QString said = OutputOf(QStringLiteral("xprop"),
                                  {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
    const qsizetype values = said.indexOf(u'=');
    return values < 0 ? QString() : said.mid(values + 1).section(u',', 0, 3).trimmed();
}

// Tavo on the real desktop with its shelf up.
struct ShownShelf {
    const std::unique_ptr<platform::Platform> x11 = platform::LoadPlatform(platform::Session::X11);
    platform::Platform& platform = *x11;
    Tavo tavo{platform};
    ShownShelf() {
        tavo.launch();
        tavo.shelf().showShelf();
        // Slid and faded in, the window manager caught up, with the keys.
        QWidget* panel = ShelfWindow();
        QTRY_VERIFY(panel->isVisible() && panel->windowOpacity() == 1.0 &&
                    onScreen(panel) == panel->geometry() && QApplication::activeWindow() == panel);
    }
    // Text clips copied in no app in particular, oldest first.
    void addClips(std::initializer_list<const char*> texts) {
        for (const char* text : texts)
            tavo.history().saveClip(
                tavo.capture().newClip({}, QString::fromLatin1(text), ClipType::Text));
    }
};

} // namespace

class TestX11Shelf : public QObject {
    Q_OBJECT
  private slots:
    void shortcutOpensTheShelfAndTypingNarrowsIt() {
        QFile::remove(SettingsPath());
        removeHistory();
        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);
        platform::Platform& platform = *x11;
        Tavo tavo(platform);
        tavo.launch();
        tavo.settings().setValue(SettingsKey::Height, 320);
        for (const char* text :
             {"quarterly report", "grocery list", "https://example.org/recipes", "report draft"}) {
            const QString t = QString::fromUtf8(text);
            tavo.history().saveClip(tavo.capture().newClip(
                {}, t, t.startsWith(u"https") ? ClipType::Link : ClipType::Text));
        }

        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("super+shift+v")});
        QTRY_VERIFY(tavo.shelf().isOpen());
        // Above the desktop's bottom panel (the tray), which stays reachable.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.bottom() < QGuiApplication::primaryScreen()->geometry().bottom());
        const QRect expected(screen.x(), screen.bottom() + 1 - 320, screen.width(), 320);
        QTRY_COMPARE_WITH_TIMEOUT(onScreen(ShelfWindow()), expected, 3000);
        QCOMPARE(tavo.shelf().visible().size(), 4);

        // Typing into the search field narrows the cards at each key.
        QTest::mouseClick(ShelfSearchField(), Qt::LeftButton);
        QTRY_VERIFY(ShelfSearchField()->hasFocus());
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("type"), QStringLiteral("report")});
        QTRY_COMPARE(tavo.shelf().searchText(), QStringLiteral("report"));
        QTRY_COMPARE(tavo.shelf().visible().size(), 2);
        QCOMPARE(tavo.shelf().cards().rowCount(), 2);

        // The shortcut again closes it.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("key"), QStringLiteral("super+shift+v")});
        QTRY_VERIFY(!tavo.shelf().isOpen());
        QTRY_VERIFY(!ShelfWindow()->isVisible());
    }

    // Xvfb's one output shown as two monitors side by side, with a panel
    // along the bottom of the right one only, taller than the tray there. The
    // shelf opens on the monitor under the pointer, above that monitor's
    // panels and none other's. Qt's own idea of a monitor's room is the whole
    // monitor, or the desktop's one work area once that changed after Qt
    // learnt of the monitors: wrong on one monitor either way.
    void eachMonitorKeepsItsOwnPanelsClear_data() {
        QTest::addColumn<bool>("panelFirst");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");
        const QRect right(800, 1000 - 40 - 292, 800, 292), left(0, 1000 - 292, 800, 292);
        for (const bool panelFirst : {true, false}) {
            const char* order = panelFirst ? "panel, then monitors" : "monitors, then panel";
            QTest::addRow("%s: the monitor with the panel", order)
                << panelFirst << QPoint(1200, 500) << right;
            QTest::addRow("%s: the monitor beside it", order)
                << panelFirst << QPoint(400, 500) << left;
        }
    }

    void eachMonitorKeepsItsOwnPanelsClear() {
        QFETCH(bool, panelFirst);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        QFile::remove(SettingsPath());
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1600, 1000));
        const QString oneMonitor = publishedWorkArea();
        std::optional<BottomPanel> panel;
        const auto restore = qScopeGuard([&panel, oneMonitor] {
            panel.reset();
            xrandr({QStringLiteral("--delmonitor"), QStringLiteral("RIGHT")});
            xrandr({QStringLiteral("--delmonitor"), QStringLiteral("LEFT")});
            QTRY_COMPARE(QGuiApplication::screens().size(), 1);
            QTRY_COMPARE(publishedWorkArea(), oneMonitor);
        });
        const auto addPanel = [&panel] {
            panel.emplace(QRect(800, 960, 800, 40));
            // The window manager's one work area loses the panel's strip on
            // both monitors alike.
            QTRY_COMPARE(publishedWorkArea(), QStringLiteral("0, 0, 1600, 960"));
        };
        if (panelFirst) addPanel();
        if (QTest::currentTestFailed()) return;
        QVERIFY(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("LEFT"),
                        QStringLiteral("800/200x1000/200+0+0"), QStringLiteral("screen")}));
        QVERIFY(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"),
                        QStringLiteral("800/200x1000/200+800+0"), QStringLiteral("none")}));
        QTRY_COMPARE(QGuiApplication::screens().size(), 2);
        if (!panelFirst) addPanel();
        if (QTest::currentTestFailed()) return;

        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);

        platform::Platform& platform = *x11;
        Tavo tavo(platform);
        tavo.launch();
        xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()),
                 QString::number(pointer.y())});
        tavo.shelf().showShelf();
        QTRY_COMPARE(onScreen(ShelfWindow()), expected);
        tavo.shelf().dismissShelfRestoringFocus(false);
        QTRY_VERIFY(!ShelfWindow()->isVisible());
    }

    void draggingTheTopEdgeResizesAndIsRemembered() {
        QFile::remove(SettingsPath());
        ShownShelf shelf;
        Tavo& tavo = shelf.tavo;
        const QRect before = onScreen(ShelfWindow());
        QCOMPARE(before.height(), 292);
        const QString x = QString::number(before.center().x());
        xdotool({QStringLiteral("mousemove"), x, QString::number(before.top() + 1),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        xdotool({QStringLiteral("mousemove"), x, QString::number(before.top() - 50)});
        xdotool({QStringLiteral("mousemove"), x, QString::number(before.top() - 99)});
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QTRY_COMPARE(tavo.settings().integerValue(SettingsKey::Height), 392);
        QCOMPARE(onScreen(ShelfWindow()).bottom(), before.bottom());
        QVERIFY(tavo.shelf().isOpen());
        QCOMPARE(tavo.shelf().cardsRect().height(), 392 - 58);
    }

    void aClickOnTheBareDesktopClosesTheShelf() {
        ShownShelf shelf;
        Tavo& tavo = shelf.tavo;
        const QRect panel = ShelfWindow()->frameGeometry();
        // Inside the panel: it stays.
        xdotool({QStringLiteral("mousemove"), QString::number(panel.center().x()),
                 QString::number(panel.bottom() - 5), QStringLiteral("click"),
                 QStringLiteral("1")});
        WaitOutAnyAnswer();
        QVERIFY(tavo.shelf().isOpen());
        // Scrolling over the desktop (wheel notches, sideways too) is no click.
        for (const char* button : {"4", "5", "6", "7"})
            xdotool({QStringLiteral("mousemove"), QString::number(panel.center().x()),
                     QString::number(panel.top() - 200), QStringLiteral("click"),
                     QString::fromLatin1(button)});
        WaitOutAnyAnswer();
        QVERIFY(tavo.shelf().isOpen());
        // On the desktop above it, where no window takes the focus: it goes.
        xdotool({QStringLiteral("mousemove"), QString::number(panel.center().x()),
                 QString::number(panel.top() - 200), QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY(!tavo.shelf().isOpen());
    }

    void aClickWhileTheShelfFadesReachesTheWindowBeneath() {
        ShownShelf shelf;
        Tavo& tavo = shelf.tavo;
        const QRect panel = ShelfWindow()->frameGeometry();
        QPushButton beneath(QStringLiteral("beneath"));
        beneath.setGeometry(panel.x() + 40, panel.bottom() - 80, 160, 50);
        beneath.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beneath));
        ShelfWindow()->raise();
        QTRY_VERIFY(stackingPlace(ShelfWindow()) > stackingPlace(&beneath));
        QSignalSpy clicked(&beneath, &QPushButton::clicked);
        tavo.shelf().dismissShelfRestoringFocus(false);
        QVERIFY(ShelfWindow()->isVisible()); // still fading
        const QPoint at = beneath.mapToGlobal(beneath.rect().center());
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE(clicked.size(), 1);
    }

    void theShelfHasTheKeysAgainAfterAForm() {
        ShownShelf shelf;
        Tavo& tavo = shelf.tavo;
        shelf.addClips({"older", "newer"});
        const qsizetype clips = tavo.history().clips().size();
        QTRY_COMPARE(QApplication::activeWindow(), ShelfWindow());
        // Delete asks first; the person answers Escape.
        WhenModalIsActive([](QWidget&) {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("key"), QStringLiteral("Escape")});
        });
        xdotool({QStringLiteral("key"), QStringLiteral("Delete")});
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(tavo.history().clips().size(), clips);
        // The next key is the shelf's again, without a click.
        QTRY_COMPARE(QApplication::activeWindow(), ShelfWindow());
        xdotool({QStringLiteral("key"), QStringLiteral("Right")});
        QTRY_COMPARE(tavo.shelf().selection(), std::set<int>{1});
        QVERIFY(tavo.shelf().isOpen());
    }

    // Return or Escape in an open filter list is the list's alone: it neither
    // pastes a card nor closes the shelf.
    void keysThatCloseAFilterListEndThere() {
        ShownShelf shelf;
        Tavo& tavo = shelf.tavo;
        shelf.addClips({"older", "newer"});
        QComboBox* types = nullptr;
        for (QComboBox* box : ShelfWindow()->findChildren<QComboBox*>())
            if (box->itemText(0) == u"All Types") types = box;
        QVERIFY(types);
        const qint64 clipboard = shelf.platform.clipboard().changeCount();
        const auto openList = [&] {
            clickAt(types->mapToGlobal(types->rect().center()));
            QTRY_VERIFY(QApplication::activePopupWidget());
        };
        openList();
        xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QTRY_COMPARE(types->currentIndex(), 1);
        WaitOutAnyAnswer(); // where a stray Return would act
        QVERIFY(tavo.shelf().isOpen());
        QCOMPARE(shelf.platform.clipboard().changeCount(), clipboard);
        openList();
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY(!QApplication::activePopupWidget());
        WaitOutAnyAnswer();
        QVERIFY(tavo.shelf().isOpen());
    }

    // Holding the shortcut repeats its letter with Super down: nothing types.
    void holdingTheShortcutTypesNothing() {
        ShownShelf shelf;
        Tavo& tavo = shelf.tavo;
        QTRY_COMPARE(QApplication::activeWindow(), ShelfWindow());
        KeyPresses v(XK_v);
        xdotool({QStringLiteral("keydown"), QStringLiteral("super+shift+v")});
        QTRY_VERIFY(v.count() >= 3); // held until the X server repeats it
        xdotool({QStringLiteral("keyup"), QStringLiteral("super+shift+v")});
        WaitOutAnyAnswer();
        QCOMPARE(tavo.shelf().searchText(), QString());
    }

    // People let go of Super a moment before the letter: the repeats that
    // come after it are still the shortcut's, not a letter for the search.
    void lettingGoOfSuperFirstTypesNothing_data() {
        QTest::addColumn<bool>("detectable");
        QTest::newRow("repeats as releases and presses") << false;
        QTest::newRow("detectable auto-repeat: presses alone") << true;
    }
    void lettingGoOfSuperFirstTypesNothing() {
        QFETCH(bool, detectable);
        // Tavo's connection to the X server is this process's own.
        Display* display = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
        Bool supported = False;
        QVERIFY(XkbSetDetectableAutoRepeat(display, detectable, &supported) == detectable);
        const auto plainRepeats = qScopeGuard(
            [display, &supported] { XkbSetDetectableAutoRepeat(display, False, &supported); });
        QFile::remove(SettingsPath());
        const std::unique_ptr<platform::Platform> x11 =
            platform::LoadPlatform(platform::Session::X11);
        platform::Platform& platform = *x11;
        Tavo tavo(platform);
        tavo.launch();
        KeyPresses v(XK_v);
        xdotool({QStringLiteral("keydown"), QStringLiteral("super+shift+v")});
        QTRY_VERIFY(tavo.shelf().isOpen() && QApplication::activeWindow() == ShelfWindow());
        xdotool({QStringLiteral("keyup"), QStringLiteral("super")});
        const int beforeRepeats = v.count();
        QTRY_VERIFY(v.count() >= beforeRepeats + 3); // repeated with Shift alone
        xdotool({QStringLiteral("keyup"), QStringLiteral("v"), QStringLiteral("shift")});
        WaitOutAnyAnswer();
        QCOMPARE(tavo.shelf().searchText(), QString());
        QVERIFY(tavo.shelf().isOpen());
        // Once let go of, the key is the shortcut's again at its next press.
        xdotool({QStringLiteral("key"), QStringLiteral("super+shift+v")});
        QTRY_VERIFY(!tavo.shelf().isOpen());
    }

    // The shelf's keys are those of any list: Home, End and the page keys
    // move the selection, Escape clears a search before it closes, Return
    // in the search pastes its first card, and a wheel notch moves the
    // cards by a good part of one.
    void theShelfsKeysAreThoseOfAList() {
        QFile::remove(SettingsPath());
        removeHistory();
        ShownShelf shelf;
        Shelf& s = shelf.tavo.shelf();
        for (int i = 29; i >= 0; --i) {
            const QString text = QStringLiteral("card %1").arg(i);
            ClipItem item;
            item.setData(PasteboardType::String, text.toUtf8());
            shelf.tavo.history().saveClip(
                shelf.tavo.capture().newClip({item}, text, ClipType::Text));
        }
        QTRY_COMPARE(s.visible().size(), 30);
        const auto press = [](const char* key) {
            xdotool({QStringLiteral("key"), QString::fromLatin1(key)});
        };
        const auto shown = [&s](int card) { return s.cardsRect().contains(s.cardRect(card)); };
        int inView = 0;
        while (shown(inView))
            ++inView;
        QVERIFY(inView > 1 && inView < 15);
        using Cards = std::set<int>;

        press("End");
        QTRY_COMPARE(s.selection(), Cards{29});
        QVERIFY(shown(29));
        press("Home");
        QTRY_COMPARE(s.selection(), Cards{0});
        QVERIFY(shown(0));
        press("Page_Down");
        QTRY_COMPARE(s.selection(), Cards{inView});
        press("Page_Down");
        QTRY_COMPARE(s.selection(), Cards{2 * inView});
        QVERIFY(shown(2 * inView));
        press("Page_Up");
        QTRY_COMPARE(s.selection(), Cards{inView});
        press("shift+Page_Up");
        Cards firstPage;
        for (int card = 0; card <= inView; ++card)
            firstPage.insert(card);
        QTRY_COMPARE(s.selection(), firstPage);
        press("Home");
        QTRY_COMPARE(s.selection(), Cards{0});

        // One notch of a wheel: between a third and half of a card.
        const QPoint over = s.cardsRect().center();
        const int before = s.cardRect(0).left();
        xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y()),
                 QStringLiteral("click"), QStringLiteral("5")});
        QTRY_VERIFY(s.cardRect(0).left() < before);
        const int moved = before - s.cardRect(0).left(),
                  pitch = s.cardRect(1).left() - s.cardRect(0).left();
        QVERIFY2(moved * 3 >= pitch && moved * 2 <= pitch,
                 qPrintable(QStringLiteral("%1 px of a %2 px card").arg(moved).arg(pitch)));

        // Typed on the cards, a search; Escape takes it away, then the shelf.
        xdotool({QStringLiteral("type"), QStringLiteral("card 2")});
        QTRY_COMPARE(s.searchText(), QStringLiteral("card 2"));
        QTRY_COMPARE(s.visible().size(), 11); // card 2 and card 20 to card 29
        press("Escape");
        QTRY_COMPARE(s.visible().size(), 30);
        QCOMPARE(s.searchText(), QString());
        QVERIFY(s.isOpen());
        press("Escape");
        QTRY_VERIFY(!s.isOpen());

        // Return in the search pastes the first card it found, at once.
        s.showShelf();
        QTRY_COMPARE(QApplication::activeWindow(), ShelfWindow());
        QTest::mouseClick(ShelfSearchField(), Qt::LeftButton);
        QTRY_VERIFY(ShelfSearchField()->hasFocus());
        xdotool({QStringLiteral("type"), QStringLiteral("card 7")});
        QTRY_COMPARE(s.visible().size(), 1);
        press("Return");
        QTRY_COMPARE(shelf.platform.clipboard().string(PasteboardType::String),
                     QStringLiteral("card 7"));
        QTRY_VERIFY(!s.isOpen());
    }

    // A click outside the shelf closes it also while a preview is up; a click
    // in the preview does not.
    void anOutsideClickClosesTheShelfUnderAPreview() {
        ShownShelf shelf;
        Tavo& tavo = shelf.tavo;
        const Clip clip = tavo.capture().newClip({}, QStringLiteral("previewed"), ClipType::Text);
        tavo.history().saveClip(clip);
        tavo.editor().preview(clip);
        QTRY_VERIFY(tavo.editor().popover() && tavo.editor().popover()->isVisible());
        const QRect popover = tavo.editor().popover()->frameGeometry();
        clickAt(popover.center());
        WaitOutAnyAnswer();
        QVERIFY(tavo.shelf().isOpen());
        QVERIFY(tavo.editor().popover());
        const QRect panel = ShelfWindow()->frameGeometry();
        clickAt({panel.left() + 20, std::min(panel.top(), popover.top()) - 100});
        QTRY_VERIFY(!tavo.shelf().isOpen());
    }

    void theAccountButtonOpensTheSignInForm() {
        ShownShelf shelf;
        QToolButton* account = nullptr;
        for (QToolButton* button : ShelfWindow()->findChildren<QToolButton*>())
            if (button->accessibleName() == u"Account") account = button;
        QVERIFY(account);
        const QPoint at = account->mapToGlobal(account->rect().center());
        QString title, focused;
        WhenModalIsActive([&](QWidget& form) {
            title = form.windowTitle();
            if (const QWidget* field = QApplication::focusWidget())
                focused = field->accessibleName();
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("key"), QStringLiteral("Escape")});
        });
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE(title, QStringLiteral("Tavo Account"));
        // Signed out with no address yet: typing starts in the address field.
        QCOMPARE(focused, QStringLiteral("Email address"));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The shelf made way for the form and stays away.
        QVERIFY(!shelf.tavo.shelf().isOpen());
    }
};

TAVO_TEST_MAIN(TestX11Shelf)
#include "test_x11_shelf.moc"
