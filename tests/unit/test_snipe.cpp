// Snipe: the rules that need no screen (selection geometry, pixel size, the
// screengrab's name and no-overwrite saving, the outcome the user is told),
// then whole runs on fake monitors driven with the mouse and keys.

#include "fixtures.h"
#include "forms/modal.h"
#include "history/capture.h"
#include "platform/pasteboard_types.h"
#include "snipe/screengrab.h"
#include "snipe/snipe.h"
#include "snipe/snipe_panel.h"
#include "snipe/snipe_selection_view.h"
#include "test_support.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// A picture no two crops of which are alike: each pixel tells where it is.
QImage MonitorPicture(const QSize& pixels, int tint) {
    // Red and green hold x and y modulo 256 and blue holds the 256-pixel block, so (300, 520)
    // becomes red 44, green 8, blue 17 plus tint. The factor 8 keeps blocks apart as long as the
    // picture is narrower than 2048 pixels. The tint makes the same position differ between two
    // monitors.
    QImage picture(pixels, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256 + y / 256 * 8 + tint) % 256));
    return picture;
}

// Looks through the application's top-level widgets, which include hidden ones, so a panel that
// was closed but not deleted still counts. The cast gives null for windows of other types.
bool PanelsRemain() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](QWidget* window) { return dynamic_cast<SnipePanel*>(window); });
}

// Two monitors side by side, the pointer on the right one, screengrabs saved
// into a scratch folder.
struct Sniping : GuestHistory {
    // The snipe holds on to the capture, so the capture is declared first and is destroyed after
    // it.
    Capture capture{platform, defaults, history};
    Snipe snipe{platform, defaults, history, capture};
    QTemporaryDir folder;
    QStringList failures;
    // Counts the starting signal, which lets a test tell a run that was turned down from one that
    // began.
    int starts = 0;
    // The app in front before a run. The full run checks that it is the last one activated once
    // the run is over.
    const platform::RunningApp editor{4242, 77, QStringLiteral("org.example.editor"),
                                      QStringLiteral("Editor")};

    Sniping() {
        capture.start();
        defaults.registerDefaults({{SettingsKey::SaveScreengrabs, true}});
        defaults.setValue(SettingsKey::SnipeFolder, folder.path());
        platform.fakeScreens.monitors = {{QStringLiteral("left"), QRect(0, 0, 800, 600), 1},
                                         {QStringLiteral("right"), QRect(800, 0, 1000, 700), 1.5}};
        platform.fakeScreens.pictures = {
            {QStringLiteral("left"), MonitorPicture({800, 600}, 0)},
            {QStringLiteral("right"), MonitorPicture({1500, 1050}, 1)}};
        platform.fakeScreens.pointer = QPoint(900, 100);
        platform.fakeWorkspace.activateApp(editor);
        QObject::connect(&snipe, &Snipe::failed,
                         [this](const QString& message) { failures.append(message); });
        QObject::connect(&snipe, &Snipe::starting, [this] { ++starts; });
    }
    // Starts a run and waits for its overlays.
    bool start() {
        snipe.snipe();
        return QTest::qWaitFor(
            [this] { return snipe.activeSnipe() && snipe.activeSnipe()->isSelecting(); });
    }
    SnipeSelectionView* view(int monitor) const {
        return snipe.activeSnipe()->panels().at(monitor)->view();
    }
    static void drag(SnipeSelectionView* view, const QPoint& from, const QPoint& to) {
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
    }
    bool ended() {
        return QTest::qWaitFor([this] { return !snipe.activeSnipe(); });
    }
    // The PNG of a selection on the right monitor, and the lines read in it.
    QByteArray expectRight(const QRect& points, const QStringList& lines) {
        const QByteArray png = *ScreengrabPng(CropScreengrab(
            platform.fakeScreens.pictures.value(QStringLiteral("right")), points, 1.5));
        platform.fakeTextRecognizer.results.insert(png, lines);
        return png;
    }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files); }
};

} // namespace

class TestSnipe : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test and each data row, so files left by one cannot change the next.
    void init() { ResetUserFiles(); }

    // Sizes in points times the scale, rounded up on each side so that no part of the selection is
    // lost.
    void pixels_data() {
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("scale 2") << QSizeF(101, 21) << 2.0 << QSize(202, 42);
        // 101 x 1.5 is 151.5 and 21 x 1.5 is 31.5, which become 152 and 32.
        QTest::newRow("scale 1.5 rounds up") << QSizeF(101, 21) << 1.5 << QSize(152, 32);
        QTest::newRow("scale 1") << QSizeF(4, 4) << 1.0 << QSize(4, 4);
        // 4.2 x 1.25 is 5.25 and 4.01 x 1.25 is 5.0125. Both become 6, so even a small excess over
        // a whole pixel takes another one.
        QTest::newRow("a fraction of a point") << QSizeF(4.2, 4.01) << 1.25 << QSize(6, 6);
    }
    void pixels() {
        QFETCH(QSizeF, points);
        QFETCH(double, scale);
        QFETCH(QSize, pixels);
        QCOMPARE(ScreengrabPixels(points, scale), pixels);
    }

    // The selection spans the two corners of a drag in whichever order they come, grows to whole
    // points and is cut to the monitor.
    void selection_data() {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QRect>("selection");
        QTest::newRow("down and right")
            << QPointF(10, 20) << QPointF(110, 50) << QRect(10, 20, 100, 30);
        QTest::newRow("up and left, same corners")
            << QPointF(110, 50) << QPointF(10, 20) << QRect(10, 20, 100, 30);
        // The low corner is rounded down to (10, 20) and the high one up to (15, 25), which leaves
        // 5 x 5.
        QTest::newRow("fractions enclosed by whole points")
            << QPointF(10.5, 20.25) << QPointF(14.1, 24.9) << QRect(10, 20, 5, 5);
        // The far corner is cut to (800, 600), so 100 points remain in each direction.
        QTest::newRow("past the right and bottom edges")
            << QPointF(700, 500) << QPointF(950, 900) << QRect(700, 500, 100, 100);
        QTest::newRow("past the top-left corner")
            << QPointF(30, 40) << QPointF(-50, -60) << QRect(0, 0, 30, 40);
        // A drag straight down has height but no width, and that counts as no selection.
        QTest::newRow("no width") << QPointF(30, 40) << QPointF(30, 90) << QRect();
        QTest::newRow("wholly outside") << QPointF(-30, 40) << QPointF(-10, 90) << QRect();
    }
    void selection() {
        QFETCH(QPointF, start);
        QFETCH(QPointF, point);
        QFETCH(QRect, selection);
        // The comparison is with the null rectangle QRect() itself, so an empty rectangle that
        // kept its position would not pass for the last two rows.
        QCOMPARE(SnipeSelection(start, point, QRect(0, 0, 800, 600)), selection);
    }

    // Paints the view into an image without a monitor and checks single pixels before and during a
    // drag.
    void theOverlayDimsAllButTheSelection() {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor(200, 100, 50));
        // The 58 % that is left of 200, 100 and 50 is 116, 58 and 29.
        const QColor dimmed(116, 58, 29); // 42 % black over the picture
        // Blending rounds, so a colour may be off by 2 in each channel and still match.
        auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
                   std::abs(a.blue() - b.blue()) <= 2;
        };
        // The view has the picture's size, so a point in the view is a pixel of the picture and
        // the colours can be compared directly.
        SnipeSelectionView withBanner(picture, true);
        withBanner.resize(400, 300);
        QImage shown = withBanner.grab().toImage();
        QVERIFY(near(shown.pixelColor(10, 200), dimmed));
        // The banner: dark behind the words, near the top, in the middle.
        QVERIFY(shown.pixelColor(200, 54).lightness() < dimmed.lightness() - 20);

        // No release follows: the drag stays unfinished, and the view is painted as the user sees
        // it halfway.
        QTest::mousePress(&withBanner, Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mouseMove(&withBanner, QPoint(150, 120));
        shown = withBanner.grab().toImage();
        QCOMPARE(withBanner.selection(), QRect(50, 50, 100, 70));
        QVERIFY(near(shown.pixelColor(100, 100), QColor(200, 100, 50))); // the hole
        // The outline lies on the first column inside the selection, so x 50 is pure white while x
        // 48, two pixels further out, is merely dimmed.
        QCOMPARE(shown.pixelColor(50, 80), QColor(Qt::white));           // the outline, inside
        QVERIFY(near(shown.pixelColor(48, 80), dimmed));
        QVERIFY(near(shown.pixelColor(10, 200), dimmed));
        QVERIFY(near(shown.pixelColor(200, 54), dimmed)); // no banner while dragging

        // The same spot without a banner shows the plain dimmed picture, so the darkness seen
        // above came from the banner flag.
        SnipeSelectionView elsewhere(picture, false);
        elsewhere.resize(400, 300);
        QVERIFY(near(elsewhere.grab().toImage().pixelColor(200, 54), dimmed));
    }

    // The same selection of 101 x 21 points at three scales. At 1.5 its size in pixels is rounded
    // up, as in the size rule tested above.
    void cropsAtEachScale_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("1") << 1.0 << QSize(101, 21);
        QTest::newRow("1.5") << 1.5 << QSize(152, 32);
        QTest::newRow("2") << 2.0 << QSize(202, 42);
    }
    void cropsAtEachScale() {
        QFETCH(double, scale);
        QFETCH(QSize, pixels);
        // The screen is 400 x 300 points at each scale, for example 600 x 450 pixels at 1.5.
        const QImage screen = MonitorPicture((QSizeF(400, 300) * scale).toSize(), 0);
        const QImage part = CropScreengrab(screen, QRect(30, 40, 101, 21), scale);
        QCOMPARE(part.size(), pixels);
        // At 1.5 the crop begins at pixel (45, 60). The products are whole at all three scales, so
        // the conversion to int loses nothing.
        const QPoint origin(int(30 * scale), int(40 * scale));
        // Matching the first and the last pixel exactly shows that the crop is neither shifted nor
        // resampled. At 1.5 the last one is screen pixel (196, 91).
        QCOMPARE(part.pixel(0, 0), screen.pixel(origin));
        QCOMPARE(part.pixel(pixels.width() - 1, pixels.height() - 1),
                 screen.pixel(origin + QPoint(pixels.width() - 1, pixels.height() - 1)));
        // A selection the picture does not have gives nothing to read.
        QVERIFY(CropScreengrab(screen, QRect(500, 400, 10, 10), scale).isNull());
        // A null picture gives a null crop too, which callers can test for in the same way.
        QVERIFY(CropScreengrab(QImage(), QRect(0, 0, 10, 10), scale).isNull());
    }

    // The name must have the same digits and order whatever the user's language. Arabic as used in
    // Egypt, for one, would otherwise bring its own digits.
    void namesIgnoreTheLocale() {
        const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 41));
        for (const QLocale& locale :
             {QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Arabic, QLocale::Egypt),
              QLocale(QLocale::English, QLocale::UnitedStates)}) {
            // The default locale belongs to the whole process, so it is put back to C after the
            // loop, or the later tests would run in another language.
            QLocale::setDefault(locale);
            QCOMPARE(ScreengrabName(at), QStringLiteral("Tavo Snipe 2025-03-07 at 09.05.41.png"));
        }
        QLocale::setDefault(QLocale::c());
        // A collision name keeps the date and time and adds eight upper-case hexadecimal digits in
        // brackets before the extension, so it is still a PNG name and sorts near the first.
        QVERIFY(
            QRegularExpression(
                QStringLiteral("^Tavo Snipe 2025-03-07 at 09\\.05\\.41 \\([0-9A-F]{8}\\)\\.png$"))
                .match(ScreengrabCollisionName(ScreengrabName(at)))
                .hasMatch());
    }

    void savingNeverReplacesAFile() {
        QTemporaryDir folder;
        const QDateTime at(QDate(2025, 3, 7), QTime(9, 5, 41));
        // The result is the error text, if any; an empty optional means the file was written.
        QVERIFY(!SaveScreengrab("first", folder.path(), at));
        QVERIFY(!SaveScreengrab("second", folder.path(), at)); // the same second
        QVERIFY(!SaveScreengrab("third", folder.path(), at));
        const QStringList names = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
        QCOMPARE(names.size(), 3);
        // The plain name still belongs to the first screengrab. The later two went beside it under
        // other names, which is why three files are counted.
        QFile first(QDir(folder.path()).filePath(ScreengrabName(at)));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("first"));
        // A folder that is not there is an error, not a crash or a file elsewhere.
        QCOMPARE(SaveScreengrab("x", folder.filePath(QStringLiteral("gone")), at),
                 QStringLiteral("No such file or directory."));
    }

    void outcomes_data() {
        QTest::addColumn<std::optional<QString>>("folder");
        QTest::addColumn<std::optional<QString>>("saveError");
        QTest::addColumn<std::optional<QStringList>>("lines");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("error");
        const std::optional<QString> none;
        const QString desktop = QStringLiteral("/home/me/Desktop/");
        const QStringList lines{QString(), QStringLiteral("Error 42"), QString(),
                                QStringLiteral("Disk full"), QString()};
        QTest::newRow("text, no folder")
            << none << none << std::optional(lines)
            << std::optional(QStringLiteral("Error 42\nDisk full")) << none;
        QTest::newRow("text, saved")
            << std::optional(desktop) << none << std::optional(lines)
            << std::optional(QStringLiteral("Error 42\nDisk full")) << none;
        QTest::newRow("save failed: the text still comes")
            << std::optional(desktop) << std::optional(QStringLiteral("Permission denied"))
            << std::optional(lines) << std::optional(QStringLiteral("Error 42\nDisk full"))
            << std::optional(QStringLiteral(
                   "Tavo couldn’t save the screengrab to Desktop. Permission denied"));
        QTest::newRow("save failed, nothing read")
            << std::optional(desktop) << std::optional(QStringLiteral("Disk full."))
            << std::optional<QStringList>() << none
            << std::optional(
                   QStringLiteral("Tavo couldn’t save the screengrab to Desktop. Disk full."));
        QTest::newRow("no text, no folder")
            << none << none << std::optional(QStringList{QString()}) << std::optional(QString())
            << std::optional(QStringLiteral("No text was found."));
        QTest::newRow("no text, saved")
            << std::optional(desktop) << none << std::optional(QStringList{})
            << std::optional(QString())
            << std::optional(QStringLiteral("No text was found. The screengrab was saved."));
        QTest::newRow("recognition failed")
            << none << none << std::optional<QStringList>() << none
            << std::optional(QStringLiteral("Tavo couldn’t recognize the text in the screengrab."));
    }
    void outcomes() {
        QFETCH(std::optional<QString>, folder);
        QFETCH(std::optional<QString>, saveError);
        QFETCH(std::optional<QStringList>, lines);
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, error);
        const SnipeOutcome outcome = DecideSnipeOutcome(folder, saveError, lines);
        QCOMPARE(outcome.text, text);
        QCOMPARE(outcome.error.has_value(), error.has_value());
        if (error) {
            QCOMPARE(outcome.error->message, *error);
            QCOMPARE(outcome.error->domain, QStringLiteral(TAVO_DESKTOP_ID ".snipe"));
            QCOMPARE(outcome.error->code, 1);
        }
    }

    void aRunPutsTheTextOnTheClipboardAndInTheHistory() {
        Sniping t;
        const QByteArray png =
            t.expectRight(QRect(10, 20, 100, 30), {QString(), QStringLiteral("Error 42"), QString(),
                                                   QStringLiteral("Disk full")});
        QVERIFY(t.start());
        QCOMPARE(t.starts, 1);
        QCOMPARE(t.platform.fakeScreens.hides, 1);
        const QList<SnipePanel*> panels = t.snipe.activeSnipe()->panels();
        QCOMPARE(panels.size(), 2);
        QCOMPARE(panels.at(0)->geometry(), QRect(0, 0, 800, 600));
        QCOMPARE(panels.at(1)->geometry(), QRect(800, 0, 1000, 700));
        // The keyboard is on the monitor with the pointer.
        QCOMPARE(QWidget::keyboardGrabber(), t.view(1));

        Sniping::drag(t.view(1), QPoint(10, 20), QPoint(110, 50));
        QVERIFY(t.ended());
        QVERIFY(t.failures.isEmpty());
        QCOMPARE(t.platform.fakeClipboard.string(PasteboardType::String),
                 QStringLiteral("Error 42\nDisk full"));
        QCOMPARE(t.history.clips().size(), 1);
        const Clip clip = t.history.clips().first();
        QCOMPARE(TextOf(clip->text), QStringLiteral("Error 42\nDisk full"));
        QCOMPARE(clip->app(), QStringLiteral("Tavo"));
        QCOMPARE(clip->desktopId(), QStringLiteral(TAVO_DESKTOP_ID));
        QCOMPARE(clip->type(), ClipType::Text);
        // Capture has seen that write: it is not recorded a second time.
        t.capture.capture();
        QCOMPARE(t.history.clips().size(), 1);

        const QStringList files = t.files();
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression(
                    QStringLiteral(
                        "^Tavo Snipe \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.png$"))
                    .match(files.first())
                    .hasMatch());
        QFile saved(QDir(t.folder.path()).filePath(files.first()));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), png);
        // The keyboard goes back to the app the user came from.
        QCOMPARE(t.platform.fakeWorkspace.activated.last(), t.editor);
        QVERIFY(!t.platform.fakeTextRecognizer.calledOnMainThread);
    }

    // After a run the keyboard goes back to the app the user came from,
    // unless they went to another meanwhile; on Wayland no app has a known
    // process, and the apps are told apart by their ids.
    void theKeyboardGoesBackUnlessTheUserMovedOn_data() {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("movedOn");
        QTest::newRow("X11, stayed") << qint64(4242) << false;
        QTest::newRow("X11, moved on") << qint64(4242) << true;
        QTest::newRow("Wayland, stayed") << qint64(0) << false;
        QTest::newRow("Wayland, moved on") << qint64(0) << true;
    }
    void theKeyboardGoesBackUnlessTheUserMovedOn() {
        QFETCH(qint64, pid);
        QFETCH(bool, movedOn);
        Sniping t;
        const platform::RunningApp editor{pid, 77, QStringLiteral("org.example.editor"),
                                          QStringLiteral("Editor")};
        const platform::RunningApp browser{pid ? pid + 1 : 0, 78,
                                           QStringLiteral("org.example.browser"),
                                           QStringLiteral("Browser")};
        t.platform.fakeWorkspace.activateApp(editor);
        QVERIFY(t.start());
        if (movedOn) t.platform.fakeWorkspace.activateApp(browser);
        t.platform.fakeWorkspace.activated.clear();
        QTest::keyClick(t.view(0), Qt::Key_Escape);
        QVERIFY(t.ended());
        QCOMPARE(t.platform.fakeWorkspace.activated,
                 movedOn ? QList<platform::RunningApp>() : QList{editor});
    }

    // Three ways to give up a run, which must all end it without a message or a trace.
    void cancelling_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("right press") << QStringLiteral("right");
        QTest::newRow("another app in front") << QStringLiteral("resign");
    }
    void cancelling() {
        QFETCH(QString, how);
        Sniping t;
        // The counter is compared afterwards instead of the contents, so a write of any kind would
        // show.
        const qint64 changes = t.platform.fakeClipboard.changeCount();
        QVERIFY(t.start());
        // A press too small to select leaves the overlays up with no selection.
        Sniping::drag(t.view(0), QPoint(50, 50), QPoint(53, 60));
        // The drag before this was 3 points wide and 10 high. Both sides need at least 4, so it is
        // dropped and the user can try again.
        QVERIFY(t.snipe.activeSnipe()->isSelecting());
        QVERIFY(t.view(0)->selection().isEmpty());
        // Escape goes to the left view and the right press to the other one, so cancelling is not
        // tied to the monitor where the drag took place.
        if (how == u"escape")
            QTest::keyClick(t.view(0), Qt::Key_Escape);
        else if (how == u"right")
            QTest::mouseClick(t.view(1), Qt::RightButton, {}, QPoint(5, 5));
        else
            t.snipe.applicationDidResignActive();
        QVERIFY(t.ended());
        // Gives anything still queued a chance to run, as the checks below are about things that
        // must not happen.
        QCoreApplication::processEvents();
        QVERIFY(t.failures.isEmpty());
        QVERIFY(t.history.clips().isEmpty());
        QCOMPARE(t.platform.fakeClipboard.changeCount(), changes);
        QVERIFY(t.files().isEmpty());
        // The overlays are gone, not merely hidden.
        QTRY_VERIFY(!PanelsRemain());
    }

    // Once the button is released the selection is settled, and an Escape typed after it must not
    // throw the result away.
    void escapeBehindTheReleaseIsIgnoredAndFourByFourIsEnough() {
        Sniping t;
        t.expectRight(QRect(200, 300, 4, 4), {QStringLiteral("i")});
        QVERIFY(t.start());
        SnipeSelectionView* view = t.view(1);
        // Dragged up and to the left, these corners still give the registered 4 x 4 points, the
        // smallest size accepted.
        Sniping::drag(view, QPoint(204, 304), QPoint(200, 300));
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(t.ended());
        QCOMPARE(t.platform.fakeClipboard.string(PasteboardType::String), QStringLiteral("i"));
        QVERIFY(t.failures.isEmpty());
    }

    void failures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("textDelivered");
        QTest::addColumn<int>("files");
        QTest::newRow("no monitor")
            << QStringLiteral("no monitor")
            << QStringLiteral("Tavo couldn’t find a display to capture.") << false << 0;
        QTest::newRow("the desktop lets no monitor be read")
            << QStringLiteral("refused") << QStringLiteral("No way to see the screen here.")
            << false << 0;
        QTest::newRow("monitor unplugged after the release")
            << QStringLiteral("unplugged")
            << QStringLiteral("The selected display is no longer available.") << false << 0;
        QTest::newRow("monitor cannot be read")
            << QStringLiteral("unreadable")
            << QStringLiteral("Tavo couldn’t capture the selected area.") << false << 0;
        QTest::newRow("folder not there: the text still comes")
            << QStringLiteral("no folder")
            << QStringLiteral(
                   "Tavo couldn’t save the screengrab to gone. No such file or directory.")
            << true << 0;
        QTest::newRow("no text, saved")
            << QStringLiteral("no text")
            << QStringLiteral("No text was found. The screengrab was saved.") << false << 1;
        QTest::newRow("no text, saving off") << QStringLiteral("no text, not saving")
                                             << QStringLiteral("No text was found.") << false << 0;
        QTest::newRow("recognition failed")
            << QStringLiteral("engine failed")
            << QStringLiteral("Tavo couldn’t recognize the text in the screengrab.") << false << 1;
    }
    void failures() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, textDelivered);
        QFETCH(int, files);
        Sniping t;
        const QRect points(10, 20, 100, 30);
        t.expectRight(points, {fault.startsWith(u"no text") ? QString() : QStringLiteral("text")});
        if (fault == u"engine failed") t.platform.fakeTextRecognizer.results.clear();
        if (fault == u"no monitor") t.platform.fakeScreens.monitors.clear();
        if (fault == u"unreadable") t.platform.fakeScreens.pictures.clear();
        if (fault == u"refused") t.platform.fakeScreens.refusal = message;
        if (fault == u"no folder")
            t.defaults.setValue(SettingsKey::SnipeFolder,
                                t.folder.filePath(QStringLiteral("gone")));
        if (fault == u"no text, not saving")
            t.defaults.setValue(SettingsKey::SaveScreengrabs, false);
        t.snipe.snipe();
        if (fault != u"no monitor" && fault != u"refused") {
            QTRY_VERIFY(t.snipe.activeSnipe() && t.snipe.activeSnipe()->isSelecting());
            SnipeSelectionView* view = t.view(1);
            QTest::mousePress(view, Qt::LeftButton, {}, points.topLeft());
            QTest::mouseMove(view, points.bottomRight() + QPoint(1, 1));
            if (fault == u"unplugged") t.platform.fakeScreens.monitors.removeLast();
            QTest::mouseRelease(view, Qt::LeftButton, {}, points.bottomRight() + QPoint(1, 1));
        }
        QVERIFY(t.ended());
        QCOMPARE(t.failures, QStringList{message});
        // A folder the user chose is never made behind their back.
        if (fault == u"no folder")
            QVERIFY(!QFileInfo::exists(t.folder.filePath(QStringLiteral("gone"))));
        QCOMPARE(t.history.clips().size(), textDelivered ? 1 : 0);
        QCOMPARE(t.platform.fakeClipboard.string(PasteboardType::String).has_value(),
                 textDelivered);
        QCOMPARE(t.files().size(), files);
    }

    // Without a chosen folder or a desktop folder, the first screengrab makes
    // the pictures folder's Screenshots and lands there.
    void theDefaultFolderIsMadeWhenFirstNeeded() {
        Sniping t;
        t.defaults.remove(SettingsKey::SnipeFolder);
        QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).removeRecursively();
        const QString screenshots =
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
            QStringLiteral("/Screenshots");
        QDir(screenshots).removeRecursively();
        const QRect points(10, 20, 100, 30);
        t.expectRight(points, {QStringLiteral("text")});
        QVERIFY(t.start());
        SnipeSelectionView* view = t.view(1);
        QTest::mousePress(view, Qt::LeftButton, {}, points.topLeft());
        QTest::mouseMove(view, points.bottomRight() + QPoint(1, 1));
        QTest::mouseRelease(view, Qt::LeftButton, {}, points.bottomRight() + QPoint(1, 1));
        QVERIFY(t.ended());
        QCOMPARE(t.failures, QStringList());
        QCOMPARE(QDir(screenshots).entryList(QDir::Files).size(), 1);
    }

    // A second call during a run, or a call while a modal dialog is up, does nothing and emits no
    // starting signal.
    void oneRunAtATimeAndNoneOverADialog() {
        Sniping t;
        QVERIFY(t.start());
        TavoSnipe* first = t.snipe.activeSnipe();
        t.snipe.snipe();
        // The same object is still active: the second call neither replaced nor restarted the run.
        QCOMPARE(t.snipe.activeSnipe(), first);
        QCOMPARE(t.starts, 1);
        t.snipe.applicationDidResignActive();
        QVERIFY(t.ended());

        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        // Waits until Qt reports the dialog as the active modal widget, as a call made before that
        // would not test the refusal.
        QTRY_VERIFY(QApplication::activeModalWidget());
        t.snipe.snipe();
        QVERIFY(!t.snipe.activeSnipe());
        QCOMPARE(t.starts, 1);
    }
};

// The class is defined in a source file, so the code moc generates for it has to be included after
// it, at the end.
TAVO_TEST_MAIN(TestSnipe)
#include "test_snipe.moc"
