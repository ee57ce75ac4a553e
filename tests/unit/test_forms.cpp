// Forms, the tray icon's menus, pausing and the small dialogs.

#include "fixtures.h"
#include "forms/tavo_form.h"
#include "platform/pasteboard_types.h"
#include "shelf/history_panel.h"
#include "shelf/notice_label.h"
#include "test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Separators become "-", so comparing the whole list pins down where the separators sit as well as
// the wording and order of the items.
QStringList titles(const QMenu* menu) {
    QStringList out;
    for (const QAction* action : menu->actions())
        out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Runs a form for real and presses keys once it is up.
int runPressing(TavoForm& form, const QStringList& buttons, const QList<Qt::Key>& keys) {
    // runWithButtons blocks until the form ends, so the key presses are queued first and fire from
    // the form's own event loop. The keys are copied into the lambda, because it runs after this
    // statement is over; the form is held by reference, because the caller keeps it alive for the
    // whole run.
    QTimer::singleShot(0, &form, [&form, keys] {
        // Key equivalents answer in the active window, as typed by a person.
        form.windowHandle()->requestActivate();
        QApplication::setActiveWindow(&form);
        for (Qt::Key key : keys) {
            // An earlier key may already have closed the form. The rest are then dropped, and the
            // fallback timer below is not started.
            if (!form.isVisible()) return;
            // The key goes to the window and not to a chosen widget, so focus and key equivalents
            // decide who gets it, which is what the tests measure.
            QTest::keyClick(form.windowHandle(), key);
        }
        // A key equivalent flashes its button before it clicks; still open
        // well after that, nothing ended the run.
        QTimer::singleShot(1000, &form, [&form] {
            // -1 can't be mistaken for an answer: buttons give 1000 plus their index, and a
            // dismissed form gives 0. With the form as the timer's context, the callback is
            // dropped if the form is destroyed within the second.
            if (form.isVisible()) form.done(-1);
        });
    });
    // Returns the pressed button's result, 0 for a dismissal, or the -1 set by the timer above.
    return form.runWithButtons(buttons);
}

} // namespace

class TestForms : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before each test function and again before each data row, so rows of one
    // test are separated by a reset too.
    void init() { ResetUserFiles(); }

    // A result is 1000 plus the button's index in the titles as passed, not as displayed. Cancel
    // is therefore 1000 in the first row, where it is listed first, and 1001 in the second.
    void spacePressesOnlyWhatIsSafe_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("destructive");
        QTest::addColumn<bool>("field");
        QTest::addColumn<int>("result");
        // An empty title makes the test leave destructiveButtonTitle untouched, so these rows run
        // with the form's default.
        const QString none;
        // -1: nothing ended the form.
        QTest::newRow("exit: Cancel has the focus")
            << Strings({"Cancel", "Exit Tavo"}) << QStringLiteral("Exit Tavo") << false << 1000;
        QTest::newRow("delete first: Cancel has the focus")
            << Strings({"Delete", "Cancel"}) << QStringLiteral("Delete") << false << 1001;
        QTest::newRow("a field takes the space")
            << Strings({"Save", "Cancel"}) << none << true << -1;
        // Neither button is a Cancel, so Space must not fall through to "Keep" merely because it
        // is the harmless one. The run lasts until runPressing gives up with -1.
        QTest::newRow("no Escape button, no field: nothing")
            << Strings({"Erase", "Keep"}) << QStringLiteral("Erase") << false << -1;
    }
    void spacePressesOnlyWhatIsSafe() {
        QFETCH(QStringList, titles);
        QFETCH(QString, destructive);
        QFETCH(bool, field);
        QFETCH(int, result);
        TavoForm form(QStringLiteral("Sure?"), QStringLiteral("Space was pressed."), 410);
        if (!destructive.isEmpty()) form.destructiveButtonTitle = destructive;
        QLineEdit* edit = field ? new QLineEdit : nullptr;
        if (edit) form.addRow(edit, true);
        QCOMPARE(runPressing(form, titles, {Qt::Key_Space}), result);
        // A result of -1 alone would also fit a lost key. The space in the text proves that the
        // field received it.
        if (edit) QCOMPARE(edit->text(), QStringLiteral(" "));
    }

    // "titles" is the order the caller passes; "shown" is the order from left to right. "results"
    // and "keys" run parallel to "shown", with an empty string for a button that has no key.
    void buttonOrderResultsAndKeys_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("destructive");
        QTest::addColumn<qint64>("leading");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<int>("leftAligned");
        const QString none;
        // Index 2 takes "Erase History…" out to the left edge, and the other two are laid out in
        // reverse, so the first title ends up rightmost. The results keep the caller's indexes:
        // 1002, 1001, 1000.
        QTest::newRow("leading button alone at the left")
            << Strings({"Save", "Cancel", "Erase History…"}) << none << qint64(2)
            << Strings({"Erase History…", "Cancel", "Save"}) << QList<int>{1002, 1001, 1000}
            << Strings({"", "Escape", "Return"}) << 1;
        // With the destructive button last in the list, the order is not reversed, and Delete gets
        // no key at all.
        QTest::newRow("destructive last, list order")
            << Strings({"Cancel", "Delete"}) << QStringLiteral("Delete") << NoLeadingButton
            << Strings({"Cancel", "Delete"}) << QList<int>{1000, 1001} << Strings({"Escape", ""})
            << 0;
        // The same shape as the row above but without a destructive title, so the order is
        // reversed. Cancel is the first title and has Escape; Return is not passed on to "Exit
        // Tavo".
        QTest::newRow("exit question") << Strings({"Cancel", "Exit Tavo"}) << none
                                       << NoLeadingButton << Strings({"Exit Tavo", "Cancel"})
                                       << QList<int>{1001, 1000} << Strings({"", "Escape"}) << 0;
        QTest::newRow("three buttons")
            << Strings({"Verify Email", "Resend Code", "Cancel"}) << none << NoLeadingButton
            << Strings({"Cancel", "Resend Code", "Verify Email"}) << QList<int>{1002, 1001, 1000}
            << Strings({"Escape", "", "Return"}) << 0;
        QTest::newRow("done answers escape, not return")
            << Strings({"Done", "Sign Out"}) << none << NoLeadingButton
            << Strings({"Sign Out", "Done"}) << QList<int>{1001, 1000} << Strings({"", "Escape"})
            << 0;
        // Only two titles exist, so index 5 selects nothing: no button is set apart at the left,
        // and A keeps Return as the first title.
        QTest::newRow("leading index out of range")
            << Strings({"A", "B"}) << none << qint64(5) << Strings({"B", "A"})
            << QList<int>{1001, 1000} << Strings({"", "Return"}) << 0;
        QTest::newRow("negative leading index")
            << Strings({"A", "B"}) << none << qint64(-1) << Strings({"B", "A"})
            << QList<int>{1001, 1000} << Strings({"", "Return"}) << 0;
    }

    void buttonOrderResultsAndKeys() {
        QFETCH(QStringList, titles);
        QFETCH(QString, destructive);
        QFETCH(qint64, leading);
        QFETCH(QStringList, shown);
        QFETCH(QList<int>, results);
        QFETCH(QStringList, keys);
        QFETCH(int, leftAligned);
        TavoForm form(QStringLiteral("T"), QString(), 420);
        if (!destructive.isEmpty()) form.destructiveButtonTitle = destructive;
        form.leadingButtonIndex = leading;
        // The answer must be queued before the run, which then returns it without any key press.
        // Every row has at least two titles, so 1001 always names a real button.
        TavoForm::scriptedAnswers().append(TavoForm::Answer{1001});
        QCOMPARE(form.runWithButtons(titles), 1001);
        // The record outlives the run in the static list. Taking it out, rather than reading it,
        // leaves nothing behind for later checks.
        const TavoForm::Shown seen = TavoForm::shownForms().takeFirst();
        QCOMPARE(seen.buttons, shown);
        QCOMPARE(seen.results, results);
        QCOMPARE(seen.keys, keys);
        QCOMPARE(seen.leftAligned, leftAligned);
    }

    // Three kinds of result appear: 1000 plus the index for a button, 0 for Escape when no button
    // answers it, and -1 when runPressing had to end the form itself.
    void keysEndTheRunAsTheButtonsSay_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("destructive");
        QTest::addColumn<QList<Qt::Key>>("keys");
        QTest::addColumn<int>("result");
        QTest::newRow("keypad enter presses the first")
            << Strings({"Save", "Cancel"}) << QString() << QList<Qt::Key>{Qt::Key_Enter} << 1000;
        QTest::newRow("return presses the first")
            << Strings({"Save", "Cancel"}) << QString() << QList<Qt::Key>{Qt::Key_Return} << 1000;
        QTest::newRow("escape presses cancel")
            << Strings({"Save", "Cancel"}) << QString() << QList<Qt::Key>{Qt::Key_Escape} << 1001;
        QTest::newRow("escape without cancel is 0")
            << Strings({"OK"}) << QString() << QList<Qt::Key>{Qt::Key_Escape} << 0;
        QTest::newRow("return ignored by done")
            << Strings({"Done", "Sign Out"}) << QString()
            << QList<Qt::Key>{Qt::Key_Return, Qt::Key_Escape} << 1000;
        // Delete is the first title and would normally answer Return. Marked destructive it does
        // not, and Return does not move on to Cancel either, so the form stays up until the
        // fallback gives -1.
        QTest::newRow("return never destroys")
            << Strings({"Delete", "Cancel"}) << QStringLiteral("Delete")
            << QList<Qt::Key>{Qt::Key_Return} << -1;
    }

    void keysEndTheRunAsTheButtonsSay() {
        QFETCH(QStringList, titles);
        QFETCH(QString, destructive);
        QFETCH(QList<Qt::Key>, keys);
        QFETCH(int, result);
        TavoForm form(QStringLiteral("T"), QStringLiteral("Some detail."), 420);
        if (!destructive.isEmpty()) form.destructiveButtonTitle = destructive;
        // No scripted answer is queued here, so the form really opens and only the keys, or the
        // fallback timer, can end it.
        QCOMPARE(runPressing(form, titles, keys), result);
        QVERIFY(!form.isVisible());
    }

    // One form object is run twice, as when a sign-in is retried after an error. The second run
    // must not stack another button row or separator on the first.
    void aFormRunsAgainWithOneButtonRow() {
        TavoForm form(QStringLiteral("Sign In"), QStringLiteral("Enter your address."), 460);
        auto* field = new QLineEdit;
        form.addRow(field, true);
        // Counted before the first run, so that anything a run leaves in the body shows up as a
        // difference.
        const int rows = form.body()->count();
        // Assigning replaces the whole queue. Answers are used in order, one for each run; the
        // first also carries text that is put into the form's field before the run returns.
        TavoForm::scriptedAnswers() = {{1000, {QStringLiteral("me@example.org")}}, {1001}};
        QCOMPARE(form.runWithButtons({QStringLiteral("Sign In"), QStringLiteral("Cancel")}), 1000);
        QCOMPARE(field->text(), QStringLiteral("me@example.org"));
        QCOMPARE(form.body()->count(), rows);
        // The extra row is what makes the second run taller than the first in the height check
        // below.
        form.addRow(FormLabel(QStringLiteral("That didn’t work."), 13, QFont::Normal), true);
        QCOMPARE(form.runWithButtons({QStringLiteral("Sign In"), QStringLiteral("Cancel")}), 1001);
        // Records are kept in the order of the runs, so index 0 is the first run and index 1 the
        // second.
        const auto first = TavoForm::shownForms().at(0), second = TavoForm::shownForms().at(1);
        QCOMPARE(first.separators, 1);
        QCOMPARE(second.separators, 1);
        QCOMPARE(second.buttons, first.buttons);
        // The height follows the content; the width never changes.
        QVERIFY(second.size.height() > first.size.height());
        QCOMPARE(second.size.width(), 460);
        QCOMPARE(first.size.width(), 460);
    }

    void detailAndFieldLooks() {
        TavoForm bare(QStringLiteral("T"), QString(), 410);
        // An empty detail adds no row at all, not an empty label; a detail adds exactly one.
        QCOMPARE(bare.body()->count(), 0);
        TavoForm detailed(QStringLiteral("T"), QStringLiteral("Detail"), 410);
        QCOMPARE(detailed.body()->count(), 1);

        // An editable field is white in a dark appearance too.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Base, QColor(20, 20, 20));
        // The dark palette is in place before the field is added, so the field would take on the
        // near-black Base if addRow did not give it its own.
        detailed.setPalette(dark);
        auto* field = new QLineEdit;
        detailed.addRow(field, true);
        QCOMPARE(field->palette().color(QPalette::Base), QColor(Qt::white));

        // The first number is the grey for a light palette and the second for a dark one. The
        // palette passed in decides, so the dark one with its 30, 30, 30 window yields 0.24.
        QCOMPARE(FormGrey(0.95, 0.24).resolved(dark), QColor::fromRgbF(0.24f, 0.24f, 0.24f));
        QCOMPARE(FormGrey(0.95, 0.24).resolved(QPalette(Qt::white)).name(),
                 QColor::fromRgbF(0.95f, 0.95f, 0.95f).name());
        QLabel* label = FormLabel(QStringLiteral("<b>not bold</b>"), 18, QFont::DemiBold);
        // A QLabel guesses its format by default and would render these tags as bold. Plain text
        // keeps any message exactly as written.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->font().pixelSize(), 18);
        // The label was never added to a form and has no parent, so the test has to delete it.
        delete label;
    }

    // Answers 1000 to 1003 are the buttons by index and 0 is a form closed without one. Cancelling
    // and dismissing must both leave capture running.
    void pause_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<qint64>("seconds"); // from now; -1: until resumed; 0: unchanged
        QTest::newRow("15 minutes") << 1000 << qint64(900);
        QTest::newRow("1 hour") << 1001 << qint64(3600);
        QTest::newRow("until resumed") << 1002 << qint64(-1);
        QTest::newRow("cancel") << 1003 << qint64(0);
        QTest::newRow("dismissed") << 0 << qint64(0);
    }

    void pause() {
        QFETCH(int, answer);
        QFETCH(qint64, seconds);
        LaunchedTavo t;
        TavoForm::scriptedAnswers().append(TavoForm::Answer{answer});
        const qint64 now = qint64(Now());
        t.tavo.pause();
        const auto shown = TavoForm::shownForms().takeFirst();
        QCOMPARE(shown.title, QStringLiteral("Pause Clipboard Capture"));
        QCOMPARE(shown.detail, QStringLiteral("Pause capture for how long?"));
        QCOMPARE(shown.size.width(), 500);
        if (seconds > 0) QVERIFY(qAbs(t.tavo.capture().pauseUntil() - (now + seconds)) <= 1);
        if (seconds < 0)
            QCOMPARE(t.tavo.capture().pauseUntil(), std::numeric_limits<qint64>::max());
        if (seconds == 0) QCOMPARE(t.tavo.capture().pauseUntil(), qint64(0));
        QCOMPARE(t.tavo.statusShowsPause(), seconds != 0);
        QCOMPARE(t.platform.fakeTrayIcon.description,
                 seconds != 0 ? QStringLiteral("Tavo clipboard capture paused")
                              : QStringLiteral("Tavo clipboard history"));
        QCOMPARE(t.tavo.captureMenuTitle(),
                 seconds != 0 ? QStringLiteral("Resume Capture") : QStringLiteral("Pause Capture"));

        // While paused, the command resumes without asking.
        if (seconds != 0) {
            t.tavo.pause();
            QVERIFY(TavoForm::shownForms().isEmpty());
            QCOMPARE(t.tavo.capture().pauseUntil(), qint64(0));
            QVERIFY(!t.tavo.statusShowsPause());
        }
    }

    // The rows fix which notice wins. A message beats everything, as its row turns on all the
    // other conditions too; a pause beats "On this computer"; and a signed-in shelf with nothing
    // waiting shows no text.
    void noticeText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("notice");
        QTest::newRow("signed out")
            << QString() << false << false << false << QStringLiteral("On this computer");
        QTest::newRow("paused") << QString() << true << false << false
                                << QStringLiteral("Capture paused");
        QTest::newRow("message first")
            << QStringLiteral("Tavo couldn’t read its local history.") << true << true << true
            << QStringLiteral("Tavo couldn’t read its local history.");
        QTest::newRow("syncing") << QString() << false << true << true
                                 << QStringLiteral("Syncing…");
        QTest::newRow("signed in, all sent") << QString() << false << true << false << QString();
    }

    void noticeText() {
        QFETCH(QString, message);
        QFETCH(bool, paused);
        QFETCH(bool, signedIn);
        QFETCH(bool, pending);
        QFETCH(QString, notice);
        const QString loopback = QStringLiteral("http://127.0.0.1:8123/api/tavo/");
        if (signedIn) {
            qputenv(EnvironmentVariable::ApiUrl, loopback.toUtf8());
            qputenv(EnvironmentVariable::TestToken, "tok");
        }
        if (!message.isEmpty()) {
            const QString folder =
                signedIn ? HistoryFolder() + u'/' + StorageKey(loopback) : HistoryFolder();
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/History.plist"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a property list");
        }
        LaunchedTavo t;
        if (paused) t.tavo.capture().setPauseUntil(std::numeric_limits<qint64>::max());
        if (pending) t.history().saveClip(TextClip(QStringLiteral("waits for the service")));
        t.shelf().showShelf();
        QCOMPARE(t.shelf().notice(), notice);
        QCOMPARE(ShelfWidget<NoticeLabel>()->toolTip(), notice);
    }

    // A copy too large to keep is said over the standing notice for a while:
    // until the next copy is recorded, capture is paused, or its time is up.
    // Then the standing notice is back, a standing problem included.
    void aNoticeAboutOneCopyPasses_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("standingProblem");
        QTest::addColumn<QString>("after");
        QTest::newRow("next copy")
            << QStringLiteral("copy") << false << QStringLiteral("On this computer");
        QTest::newRow("time up") << QStringLiteral("time") << false
                                 << QStringLiteral("On this computer");
        QTest::newRow("paused") << QStringLiteral("pause") << false
                                << QStringLiteral("Capture paused");
        QTest::newRow("time up over a standing problem")
            << QStringLiteral("time") << true
            << QStringLiteral("Tavo couldn’t read its local history.");
    }

    void aNoticeAboutOneCopyPasses() {
        QFETCH(QString, ending);
        QFETCH(bool, standingProblem);
        QFETCH(QString, after);
        if (standingProblem) {
            QDir().mkpath(HistoryFolder());
            QFile file(HistoryPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a property list");
        }
        LaunchedTavo t;
        t.shelf().showShelf();
        const QString standing = t.shelf().notice();
        QCOMPARE(standing, standingProblem ? after : QStringLiteral("On this computer"));
        FakeClipboard& clipboard = t.platform.fakeClipboard;
        clipboard.copy({{{PasteboardType::String, "a part of a large copy"}}});
        clipboard.tooLarge = true;
        t.tavo.capture().capture();
        const QString tooLarge =
            QStringLiteral("Clipboard item exceeds Tavo’s 7 MB capture limit.");
        QCOMPARE(t.shelf().notice(), tooLarge);
        auto* shown = t.tavo.findChild<QTimer*>(QStringLiteral("copyProblemShown"));
        // A while: the notice is gone in about 8 seconds (a coarse timer's
        // 5 % included).
        QVERIFY(shown && shown->isActive());
        QVERIFY2(shown->remainingTime() > 0 && shown->remainingTime() <= 8400,
                 qPrintable(QString::number(shown->remainingTime())));

        if (ending == u"copy") {
            clipboard.copy({{{PasteboardType::String, "small"}}});
            t.tavo.capture().capture();
        } else if (ending == u"pause") {
            t.tavo.capture().setPauseUntil(std::numeric_limits<qint64>::max());
        } else {
            shown->start(0); // its time is up now rather than in seconds
            QTRY_VERIFY(!shown->isActive());
        }
        QCOMPARE(t.shelf().notice(), after);
        QVERIFY(!t.tavo.copyProblem());
    }

    // Too long for the toolbar, a notice is cut at its end with an ellipsis,
    // and read whole in its tool tip.
    void aLongNoticeEndsInAnEllipsis() {
        LaunchedTavo t;
        t.shelf().showShelf();
        const QString two =
            QStringLiteral("The clipboard shortcut is already in use. Choose another in Settings.");
        t.shelf().setNotice(two);
        NoticeLabel* label = ShelfWidget<NoticeLabel>();
        label->resize(140, label->height());
        const QString shown = label->shownText();
        QVERIFY2(shown.endsWith(u'…') && shown.size() < two.size(), qPrintable(shown));
        QVERIFY(two.startsWith(shown.chopped(1)));
        QCOMPARE(label->toolTip(), two);
        label->resize(2000, label->height());
        QCOMPARE(label->shownText(), two);
    }

    // The toolbar's spare room is the notice's: a notice it has room for is
    // shown whole, the longest of them included.
    void aNoticeTheToolbarHasRoomForIsShownWhole() {
        LaunchedTavo t;
        t.shelf().showShelf();
        const QString damaged =
            QStringLiteral("Tavo couldn’t read some recent changes to its local history. It kept "
                           "a copy of them beside the history.");
        t.shelf().setNotice(damaged);
        HistoryPanel* panel = ShelfWindow();
        NoticeLabel* label = ShelfWidget<NoticeLabel>();
        panel->resize(1600, panel->height());
        QTRY_COMPARE(label->shownText(), damaged);
        QCOMPARE(label->toolTip(), damaged);
    }

    void menus() {
        LaunchedTavo t;
        // With permission to send keys, neither menu offers "Enable Direct Paste…".
        t.platform.fakeKeySender.allowed = true;
        // The caller owns the returned menu, hence the unique_ptr.
        std::unique_ptr<QMenu> status(t.tavo.statusMenu());
        QCOMPARE(titles(status.get()), (Strings({"Show Clipboard", "Snipe", "-", "Account…",
                                                 "Settings…", "Pause Capture", "-", "Exit Tavo"})));
        std::unique_ptr<QMenu> actions(t.tavo.actionsMenu());
        QCOMPARE(titles(actions.get()),
                 (Strings({"New Text Item", "Settings…", "Pause Capture", "About"})));

        t.platform.fakeKeySender.allowed = false;
        t.tavo.capture().setPauseUntil(std::numeric_limits<qint64>::max());
        // A menu reflects the state at the time it is built, so a new one is asked for after the
        // permission and the pause have changed.
        status.reset(t.tavo.statusMenu());
        QCOMPARE(titles(status.get()),
                 (Strings({"Show Clipboard", "Snipe", "-", "Account…", "Settings…",
                           "Resume Capture", "Enable Direct Paste…", "-", "Exit Tavo"})));
        actions.reset(t.tavo.actionsMenu());
        QCOMPARE(titles(actions.get()), (Strings({"New Text Item", "Settings…", "Resume Capture",
                                                  "Enable Direct Paste…", "About"})));
        // Where keys cannot be sent at all, the user reads why.
        TavoForm::scriptedAnswers().append(TavoForm::Answer{1000});
        // Index 3 is "Enable Direct Paste…" in the list just checked, counting from 0. A new item
        // placed before it would shift this number.
        actions->actions().at(3)->trigger();
        QCOMPARE(t.platform.fakeKeySender.permissionRequests, 1);
        QCOMPARE(TavoForm::shownForms().size(), 1);
        QCOMPARE(TavoForm::shownForms().last().detail, QStringLiteral("No keys here."));

        // A right click pops the menu; nothing is toggled.
        t.tavo.statusClick(true);
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(shown);
        QCOMPARE(titles(shown).first(), QStringLiteral("Show Clipboard"));
        QVERIFY(!t.shelf().isOpen());
        // An open popup would otherwise stay active for the tests that follow.
        shown->close();
    }

    void statusClickWhileAFormIsUp() {
        LaunchedTavo t;
        // Starts as true so that the check after about() fails if the timer never gets as far as
        // reading the shelf. A QVERIFY inside the lambda leaves only the lambda, not the test.
        bool opened = true;
        QTimer::singleShot(0, [&] {
            QVERIFY(QApplication::activeModalWidget());
            t.tavo.statusClick(false);
            opened = t.shelf().isOpen();
            // about() does not return until its form closes, so without this the test would hang.
            QApplication::activeModalWidget()->close();
        });
        t.tavo.about();
        QVERIFY(!opened); // the shelf never opens behind a form
        // The same click works once the form is gone, showing that the form was what held the
        // shelf back.
        t.tavo.statusClick(false);
        QVERIFY(t.shelf().isOpen());
    }

    void alertAndAbout() {
        LaunchedTavo t;
        // One answer for each of the two forms, used in call order. Both have a single button, so
        // 1000 is the only button result possible.
        TavoForm::scriptedAnswers() = {{1000}, {1000}};
        Alert(QStringLiteral("Something went wrong."));
        t.tavo.about();
        const auto alert = TavoForm::shownForms().at(0), about = TavoForm::shownForms().at(1);
        QCOMPARE(alert.title, QStringLiteral("Tavo"));
        QCOMPARE(alert.detail, QStringLiteral("Something went wrong."));
        QCOMPARE(alert.buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(alert.size.width(), 420);
        QCOMPARE(about.title, QStringLiteral("About Tavo"));
        QCOMPARE(about.buttons, QStringList{QStringLiteral("Done")});
        t.tavo.openVelmora();
        // The fake workspace records addresses instead of opening them. Comparing the whole list
        // also shows that neither dialog above opened one.
        QCOMPARE(t.platform.fakeWorkspace.opened, QList<QUrl>{QUrl(QStringLiteral(TAVO_WEBSITE))});
    }

    void quitAsksFirst() {
        LaunchedTavo t;
        // Keep: the event loop goes on.
        TavoForm::scriptedAnswers() = {{1000}};
        // Queued so that quit() runs inside exec(); called before it, there would be no running
        // event loop to end.
        QTimer::singleShot(0, &t.tavo, &Tavo::quit);
        // 7 is a marker. Had quit() ended the loop, exec() would have returned 0 before this timer
        // fired.
        QTimer::singleShot(200, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
        QCOMPARE(TavoForm::shownForms().first().title, QStringLiteral("Exit Tavo?"));
        QCOMPARE(TavoForm::shownForms().first().detail,
                 QStringLiteral("Clipboard capture stops until you reopen Tavo."));
        // "Exit Tavo": the event loop ends.
        TavoForm::scriptedAnswers() = {{1001}};
        QTimer::singleShot(0, &t.tavo, &Tavo::quit);
        // A backstop: if quit() fails to end the loop, the test fails with 7 after two seconds
        // instead of hanging.
        QTimer::singleShot(2000, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

// The moc output has to be included at the end because a class with Q_OBJECT is declared in this
// source file and not in a header.
TAVO_TEST_MAIN(TestForms)
#include "test_forms.moc"
