// Acting on clips: writing them back, the paste keystroke, clicks and the
// selection, the shelf's keys, and deleting with undo.

#include "fixtures.h"
#include "forms/tavo_form.h"
#include "history/pasteboard.h"
#include "platform/pasteboard_types.h"
#include "shelf/history_panel.h"
#include "test_support.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUndoStack>

namespace PT = PasteboardType;
using platform::PasteboardItem;

namespace {

QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// A clip as the history file or the service would have it.
Clip clip(ClipType type, const QString& text, const QVariantList& items, double age = 0) {
    return ClipFromRecord({{Key::Id, NewIdentifier()},
                           {RecordKey::Kind, ClipKind::Clip},
                           {Key::Board, QString()},
                           {RecordKey::Date, Now() - age},
                           {RecordKey::Type, ClipTypeName(type)},
                           {RecordKey::Text, text},
                           {RecordKey::Items, items}});
}

Clip textClip(const QString& text, double age = 0) {
    return clip(ClipType::Text, text, {QVariantMap{{PT::String, b64(text.toUtf8())}}}, age);
}

// The view that shows the shelf's cards.
QAbstractItemView* cardsView(Shelf& shelf) {
    for (QAbstractItemView* view : ShelfWindow()->findChildren<QAbstractItemView*>())
        if (view->model() == &shelf.cards()) return view;
    return nullptr;
}

// A point on the card at a position, in the coordinates of the cards' view.
QPoint onCard(Shelf& shelf, int row, const QPoint& offset) {
    return cardsView(shelf)->viewport()->mapFromGlobal(shelf.cardRect(row).topLeft()) + offset;
}

const platform::RunningApp TextEditor{4242, 42, QStringLiteral("org.gnome.TextEditor"),
                                      QStringLiteral("Text Editor")};

// A shelf with n text clips "clip 0" (newest) … "clip n-1", open, in front of the editor.
struct OpenShelf : LaunchedTavo {
    explicit OpenShelf(int n) {
        for (int i = n - 1; i >= 0; --i)
            history().saveClip(textClip(QStringLiteral("clip %1").arg(i), i));
        platform.fakeWorkspace.activateApp(TextEditor);
        shelf().showShelf();
        QApplication::setActiveWindow(ShelfWindow());
    }
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               const QString& text = QString()) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        return shelf().key(&event);
    }
    // Ctrl-clicks cards until exactly these are selected.
    void select(const std::set<int>& wanted) {
        for (int i = 0; i < int(shelf().visible().size()); ++i)
            if ((shelf().selection().count(i) > 0) != (wanted.count(i) > 0))
                shelf().cardClick(i, Qt::ControlModifier);
        QCOMPARE(shelf().selection(), wanted);
    }
    QStringList pastedTexts() const {
        QStringList out;
        for (const auto& item : platform.fakeClipboard.items)
            out.append(QString::fromUtf8(item.value(PT::String)));
        return out;
    }
};

} // namespace

class TestActing : public QObject {
    Q_OBJECT
  private slots:
    void init() { ResetUserFiles(); }

    void writingClips_data() {
        QTest::addColumn<ClipList>("clips");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<bool>("alwaysPlain");
        QTest::addColumn<QList<PasteboardItem>>("written"); // empty: nothing changes
        const Clip image = clip(ClipType::Image, QString(), {QVariantMap{{PT::Png, b64("png")}}});
        const Clip rich =
            clip(ClipType::Text, QStringLiteral("hello"),
                 {QVariantMap{{PT::String, b64("hello")}, {PT::Html, b64("<b>hello</b>")}}});
        const Clip captioned =
            clip(ClipType::Image, QStringLiteral("caption"), {QVariantMap{{PT::Png, b64("png")}}});
        const Clip broken = clip(ClipType::Text, QStringLiteral("t"),
                                 {QVariantMap{{PT::String, QStringLiteral("%%%")}}});
        const Clip noItems = ClipFromRecord({{RecordKey::Type, ClipTypeName(ClipType::Text)},
                                             {RecordKey::Text, QStringLiteral("only text")}});
        using Items = QList<PasteboardItem>;
        QTest::newRow("all formats") << ClipList{rich} << false << true << false
                                     << Items{{{PT::String, "hello"}, {PT::Html, "<b>hello</b>"}}};
        QTest::newRow("plain") << ClipList{rich} << true << true << false
                               << Items{{{PT::String, "hello"}}};
        QTest::newRow("always plain pastes text plain")
            << ClipList{rich} << false << true << true << Items{{{PT::String, "hello"}}};
        QTest::newRow("always plain leaves images")
            << ClipList{image} << false << true << true << Items{{{PT::Png, "png"}}};
        QTest::newRow("always plain, text and image")
            << ClipList{rich, captioned, image} << false << true << true
            << Items{{{PT::String, "hello\ncaption"}}};
        QTest::newRow("copy ignores always plain")
            << ClipList{rich} << false << false << true
            << Items{{{PT::String, "hello"}, {PT::Html, "<b>hello</b>"}}};
        QTest::newRow("plain with no text") << ClipList{image} << true << true << false << Items{};
        QTest::newRow("bad base64 dropped")
            << ClipList{broken} << false << true << false << Items{};
        QTest::newRow("no items, plain")
            << ClipList{noItems} << true << true << false << Items{{{PT::String, "only text"}}};
        QTest::newRow("no items") << ClipList{noItems} << false << true << false << Items{};
        QTest::newRow("three clips, three items")
            << ClipList{textClip(QStringLiteral("a")), textClip(QStringLiteral("b")),
                        textClip(QStringLiteral("c"))}
            << false << false << false
            << Items{{{PT::String, "a"}}, {{PT::String, "b"}}, {{PT::String, "c"}}};
    }

    void writingClips() {
        QFETCH(ClipList, clips);
        QFETCH(bool, plain);
        QFETCH(bool, paste);
        QFETCH(bool, alwaysPlain);
        QFETCH(QList<PasteboardItem>, written);
        OpenShelf s(1);
        s.tavo.settings().setValue(SettingsKey::AlwaysPlain, alwaysPlain);
        const qint64 before = s.platform.fakeClipboard.count;
        s.platform.fakeClipboard.items.clear();
        s.tavo.paster().writeClips(clips, plain, paste);
        if (written.isEmpty()) {
            QCOMPARE(s.platform.fakeClipboard.count, before);
            QVERIFY(s.shelf().isOpen()); // nothing written: the shelf stays
            return;
        }
        QCOMPARE(s.platform.fakeClipboard.items, written);
        QCOMPARE(s.tavo.capture().changes(), s.platform.fakeClipboard.count);
        QVERIFY(!s.shelf().isOpen());
        QCOMPARE(s.platform.fakeWorkspace.activated.last(), TextEditor);
        // Tavo's own write is not captured again.
        const qsizetype clipsBefore = s.history().clips().size();
        s.tavo.capture().capture();
        QCOMPARE(s.history().clips().size(), clipsBefore);
    }

    void pasteKeystroke() {
        OpenShelf s(2);
        s.tavo.paster().writeClips({s.shelf().visible().at(0)}, false, true);
        QVERIFY(s.platform.fakeKeySender.pastes.isEmpty()); // not at once
        QTRY_COMPARE(s.platform.fakeKeySender.pastes, QList<platform::RunningApp>{TextEditor});

        // The user moved on within the delay: no keystroke.
        s.shelf().showShelf();
        s.tavo.paster().writeClips({s.shelf().visible().at(0)}, false, true);
        s.platform.fakeWorkspace.activateApp(
            {999, 9, QStringLiteral("firefox-esr"), QStringLiteral("Firefox")});
        QTest::qWait(300);
        QCOMPARE(s.platform.fakeKeySender.pastes.size(), 1);

        // A copy never types; nor does a paste without the right to send keys.
        s.platform.fakeWorkspace.activateApp(TextEditor);
        s.shelf().showShelf();
        s.tavo.paster().writeClips({s.shelf().visible().at(0)}, false, false);
        s.shelf().showShelf();
        s.platform.fakeKeySender.allowed = false;
        s.tavo.paster().writeClips({s.shelf().visible().at(0)}, false, true);
        QTest::qWait(300);
        QCOMPARE(s.platform.fakeKeySender.pastes.size(), 1);
    }

    // An app whose paste key reads the primary selection (xterm's
    // Shift+Insert) finds there what went on the clipboard, just before the
    // keystroke; other apps leave the selection to the user.
    void theSelectionHoldsTheClipsWhereThePasteKeyReadsIt_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("refused"); // the desktop gives no primary selection to set
        QTest::addColumn<QList<QList<PasteboardItem>>>("selections");
        QTest::addColumn<int>("pastes");
        using Writes = QList<QList<PasteboardItem>>;
        const QString terminal = QStringLiteral("debian-xterm");
        QTest::newRow("a terminal reading the selection")
            << terminal << false << false
            << Writes{{{{PT::String, "hello"}, {PT::Html, "<b>hello</b>"}}}} << 1;
        QTest::newRow("plain, into that terminal")
            << terminal << true << false << Writes{{{{PT::String, "hello"}}}} << 1;
        QTest::newRow("an app reading the clipboard")
            << QStringLiteral("org.gnome.TextEditor") << false << false << Writes{} << 1;
        // The keys would paste whatever was selected before: none are sent.
        QTest::newRow("no selection to set") << terminal << false << true << Writes{} << 0;
    }
    void theSelectionHoldsTheClipsWhereThePasteKeyReadsIt() {
        QFETCH(QString, app);
        QFETCH(bool, plain);
        QFETCH(bool, refused);
        QFETCH(QList<QList<PasteboardItem>>, selections);
        QFETCH(int, pastes);
        LaunchedTavo s;
        s.platform.fakeKeySender.primaryPasters = {QStringLiteral("debian-xterm")};
        s.platform.fakeClipboard.primaryRefused = refused;
        const platform::RunningApp destination{77, 7, app, QStringLiteral("Destination")};
        s.platform.fakeWorkspace.activateApp(destination);
        const Clip rich =
            clip(ClipType::Text, QStringLiteral("hello"),
                 {QVariantMap{{PT::String, b64("hello")}, {PT::Html, b64("<b>hello</b>")}}});
        if (refused) TavoForm::scriptedAnswers() = {{1000}}; // OK to the alert
        s.tavo.paster().writeClips({rich}, plain, true);
        QVERIFY(s.platform.fakeClipboard.primaryWrites.isEmpty()); // only as the keys go out
        QTRY_COMPARE(s.platform.fakeKeySender.pastes.size() + TavoForm::shownForms().size(), 1);
        QCOMPARE(s.platform.fakeClipboard.primaryWrites, selections);
        QCOMPARE(s.platform.fakeKeySender.pastes.size(), pastes);
        if (refused) {
            QCOMPARE(TavoForm::shownForms().size(), 1);
            QVERIFY2(TavoForm::shownForms().at(0).detail.contains(u"Destination"),
                     qPrintable(TavoForm::shownForms().at(0).detail));
        }
    }

    void aDestinationThatQuitGetsNothing() {
        OpenShelf s(1);
        s.platform.fakeWorkspace.terminated.append(TextEditor.pid);
        const int activations = int(s.platform.fakeWorkspace.activated.size());
        s.tavo.paster().writeClips({s.shelf().visible().at(0)}, false, true);
        QCOMPARE(s.pastedTexts(), Strings({"clip 0"})); // still on the clipboard
        QTest::qWait(300);
        QVERIFY(s.platform.fakeKeySender.pastes.isEmpty());
        QCOMPARE(s.platform.fakeWorkspace.activated.size(), activations);
    }

    void clicksAndSelection() {
        OpenShelf s(9);
        auto click = [&](int i, Qt::KeyboardModifiers m) { s.shelf().cardClick(i, m); };
        s.select({0, 5});
        click(3, Qt::ShiftModifier);
        QCOMPARE(s.shelf().selection(), (std::set<int>{0, 1, 2, 3, 5}));
        click(7, Qt::ShiftModifier);
        QCOMPARE(s.shelf().selection(), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        click(3, Qt::ControlModifier | Qt::ShiftModifier); // Ctrl wins: toggles
        QCOMPARE(s.shelf().selection().count(3), 0u);
        click(3, Qt::ControlModifier);
        QCOMPARE(s.shelf().selection().count(3), 1u);
        s.select({});
        click(4, Qt::ShiftModifier);
        QVERIFY(s.shelf().selection().empty());
        QVERIFY(s.shelf().isOpen());

        // The selection is the cards' in order.
        s.select({8, 2});
        QCOMPARE(s.shelf().selectedClips().size(), 2);
        QCOMPARE(TextOf((*s.shelf().selectedClip())->text), QStringLiteral("clip 2"));

        // A plain click pastes that card.
        click(6, Qt::NoModifier);
        QCOMPARE(s.pastedTexts(), Strings({"clip 6"}));
        QVERIFY(!s.shelf().isOpen());
    }

    void aPressIsAClickOnlyWhenReleasedOnTheCard() {
        OpenShelf s(2);
        QWidget* cards = cardsView(s.shelf())->viewport();
        // The press's modifiers count: Shift adds the card, where a plain click would paste.
        QTest::mousePress(cards, Qt::LeftButton, Qt::ShiftModifier, onCard(s.shelf(), 1, {20, 20}));
        QTest::mouseRelease(cards, Qt::LeftButton, Qt::NoModifier, onCard(s.shelf(), 1, {22, 21}));
        QCOMPARE(s.shelf().selection(), (std::set<int>{0, 1}));
        QTest::mousePress(cards, Qt::LeftButton, Qt::NoModifier, onCard(s.shelf(), 1, {2, 2}));
        QTest::mouseRelease(cards, Qt::LeftButton, Qt::NoModifier,
                            onCard(s.shelf(), 1, {-1, 2})); // let go outside
        QVERIFY(s.shelf().isOpen());
        QVERIFY(s.platform.fakeClipboard.items.isEmpty());
        // A press and release on it without a modifier pastes it.
        QTest::mousePress(cards, Qt::LeftButton, Qt::NoModifier, onCard(s.shelf(), 1, {20, 20}));
        QTest::mouseRelease(cards, Qt::LeftButton, Qt::NoModifier, onCard(s.shelf(), 1, {20, 20}));
        QCOMPARE(s.pastedTexts(), Strings({"clip 1"}));
        // What a drag carries: the card's clip, as the clipboard would offer it.
        std::unique_ptr<QMimeData> data(s.shelf().dragData(*s.shelf().visible().at(1)->items));
        QCOMPARE(data->data(PT::String), QByteArray("clip 1"));
        const Clip unreadable =
            clip(ClipType::Text, QString(), {QVariantMap{{PT::String, QStringLiteral("%%")}}});
        QVERIFY(!s.shelf().dragData(*unreadable->items));
    }

    void contextMenu() {
        OpenShelf s(5);
        const Clip link = clip(ClipType::Link, QStringLiteral("https://example.org"), {});
        s.history().saveClip(link);
        // The titles as the open menu shows them.
        auto titles = [&](int row) {
            QStringList out;
            QTimer::singleShot(0, [&] {
                if (QWidget* menu = QApplication::activePopupWidget()) {
                    for (QAction* a : menu->actions())
                        out.append(a->text());
                    menu->close();
                }
            });
            s.shelf().showMenu(row, QPoint(10, 10));
            return out;
        };
        QCOMPARE(titles(0), Strings({"Paste", "Paste as Plain Text", "Copy", "Preview", "Delete"}));
        QCOMPARE(titles(1),
                 Strings({"Paste", "Paste as Plain Text", "Copy", "Preview", "Edit", "Delete"}));
        ShelfSearchField()->setFocus();
        QVERIFY(s.shelf().highlightCardForMenu(4));
        QCOMPARE(s.shelf().selection(), std::set<int>{4});
        QVERIFY(!ShelfSearchField()->hasFocus());
        s.shelf().chooseFromMenu(2, CardChoice::Copy);
        QCOMPARE(s.pastedTexts(), Strings({"clip 1"}));
        QVERIFY(!s.shelf().isOpen());
        QTest::qWait(250);
        QVERIFY(s.platform.fakeKeySender.pastes.isEmpty());
    }

    void keys_data() {
        QTest::addColumn<QList<int>>("keys"); // key codes pressed in turn
        QTest::addColumn<int>("modifiers");   // on every key
        QTest::addColumn<std::set<int>>("start");
        QTest::addColumn<bool>("inSearch");
        QTest::addColumn<std::set<int>>("selection");
        QTest::addColumn<QString>("pasted"); // text pasted, if any
        QTest::addColumn<bool>("consumed");  // of the last key
        QTest::addColumn<QString>("searchText");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        using Set = std::set<int>;
        QTest::newRow("right") << QList<int>{Qt::Key_Right} << none << Set{0} << false << Set{1}
                               << QString() << true << QString();
        QTest::newRow("left from 2 and 6") << QList<int>{Qt::Key_Left} << none << Set{2, 6} << false
                                           << Set{5} << QString() << true << QString();
        QTest::newRow("shift left grows") << QList<int>{Qt::Key_Left} << shift << Set{2, 6} << false
                                          << Set{2, 5, 6} << QString() << true << QString();
        QTest::newRow("right on the last stays")
            << QList<int>{Qt::Key_Right} << none << Set{7} << false << Set{7} << QString() << true
            << QString();
        QTest::newRow("ctrl left to the first")
            << QList<int>{Qt::Key_Left} << ctrl << Set{5} << false << Set{0} << QString() << true
            << QString();
        QTest::newRow("ctrl right to the last")
            << QList<int>{Qt::Key_Right} << ctrl << Set{2} << false << Set{7} << QString() << true
            << QString();
        QTest::newRow("home to the first") << QList<int>{Qt::Key_Home} << none << Set{5} << false
                                           << Set{0} << QString() << true << QString();
        QTest::newRow("end to the last") << QList<int>{Qt::Key_End} << none << Set{2} << false
                                         << Set{7} << QString() << true << QString();
        QTest::newRow("shift home grows to the first")
            << QList<int>{Qt::Key_Home} << shift << Set{3} << false << Set{0, 1, 2, 3} << QString()
            << true << QString();
        QTest::newRow("empty selection, down") << QList<int>{Qt::Key_Down} << none << Set{} << false
                                               << Set{1} << QString() << true << QString();
        QTest::newRow("return pastes") << QList<int>{Qt::Key_Return} << none << Set{3} << false
                                       << Set{3} << QStringLiteral("clip 3") << true << QString();
        QTest::newRow("enter pastes")
            << QList<int>{Qt::Key_Enter} << none << Set{1, 2} << false << Set{1, 2}
            << QStringLiteral("clip 1|clip 2") << true << QString();
        QTest::newRow("ctrl 2 pastes card 2")
            << QList<int>{Qt::Key_2} << ctrl << Set{0} << false << Set{0}
            << QStringLiteral("clip 1") << true << QString();
        QTest::newRow("ctrl 9 beyond the cards") << QList<int>{Qt::Key_9} << ctrl << Set{0} << false
                                                 << Set{0} << QString() << true << QString();
        QTest::newRow("ctrl a selects all")
            << QList<int>{Qt::Key_A} << ctrl << Set{3} << false << Set{0, 1, 2, 3, 4, 5, 6, 7}
            << QString() << true << QString();
        QTest::newRow("ctrl c copies") << QList<int>{Qt::Key_C} << ctrl << Set{4} << false << Set{4}
                                       << QStringLiteral("clip 4") << true << QString();
        QTest::newRow("typing starts a search")
            << QList<int>{Qt::Key_H, Qt::Key_I} << none << Set{0} << false << Set{} << QString()
            << false << QStringLiteral("h");
        QTest::newRow("alt letter is not typed")
            << QList<int>{Qt::Key_H} << int(Qt::AltModifier) << Set{0} << false << Set{0}
            << QString() << false << QString();
        QTest::newRow("ctrl shift n is not taken")
            << QList<int>{Qt::Key_N} << int(ctrl | shift) << Set{0} << false << Set{0} << QString()
            << false << QString();
        QTest::newRow("escape clears a search first")
            << QList<int>{Qt::Key_H, Qt::Key_Escape} << none << Set{0} << false << Set{0}
            << QString() << true << QString();
        QTest::newRow("return in a search pastes its first card")
            << QList<int>{Qt::Key_C, Qt::Key_Return} << none << Set{3} << false << Set{0}
            << QStringLiteral("clip 0") << true << QStringLiteral("c");
        QTest::newRow("down leaves the search") << QList<int>{Qt::Key_Down} << none << Set{2}
                                                << true << Set{2} << QString() << true << QString();
        QTest::newRow("keys in search go to the field")
            << QList<int>{Qt::Key_Left} << none << Set{2} << true << Set{2} << QString() << false
            << QString();
        QTest::newRow("ctrl digit in search is the field's")
            << QList<int>{Qt::Key_1} << ctrl << Set{0} << true << Set{0} << QString() << false
            << QString();
    }

    void keys() {
        QFETCH(QList<int>, keys);
        QFETCH(int, modifiers);
        QFETCH(std::set<int>, start);
        QFETCH(bool, inSearch);
        QFETCH(std::set<int>, selection);
        QFETCH(QString, pasted);
        QFETCH(bool, consumed);
        QFETCH(QString, searchText);
        OpenShelf s(8);
        s.select(start);
        if (inSearch) ShelfSearchField()->setFocus();
        s.platform.fakeClipboard.items.clear();
        bool last = false;
        for (int key : keys) {
            const QString text =
                key >= Qt::Key_A && key <= Qt::Key_Z && !(modifiers & Qt::ControlModifier)
                    ? QString(QChar(u'a' + (key - Qt::Key_A)))
                    : QString();
            last = s.press(key, Qt::KeyboardModifiers(modifiers), text);
        }
        QCOMPARE(last, consumed);
        QCOMPARE(s.shelf().selection(), selection);
        QCOMPARE(s.pastedTexts().join(u'|').replace(u'\n', u'|'), pasted);
        QCOMPARE(s.shelf().searchText(), searchText);
        if (inSearch && keys.first() == Qt::Key_Down) QVERIFY(!ShelfSearchField()->hasFocus());
    }

    void escapeAndTab() {
        OpenShelf s(3);
        // An open menu takes its own keys: Escape closes it, not the shelf.
        bool menusOwn = false;
        QTimer::singleShot(0, [&] {
            QWidget* menu = QApplication::activePopupWidget();
            menusOwn = menu && !s.press(Qt::Key_Escape) && s.shelf().isOpen();
            if (menu) menu->close();
        });
        s.shelf().showMenu(0, QPoint(10, 10));
        QVERIFY(menusOwn);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // The desktop gives the shelf its window back once the menu went.
        QApplication::setActiveWindow(ShelfWindow());
        QVERIFY(s.press(Qt::Key_Tab));
        QVERIFY(ShelfSearchField()->hasFocus());
        QVERIFY(s.press(Qt::Key_Tab));
        QVERIFY(!ShelfSearchField()->hasFocus());
        // While deleted cards fade, keys wait, but Escape still closes.
        s.platform.fakeWorkspace.reducedMotion = false;
        TavoForm::scriptedAnswers() = {{1001}};
        s.shelf().remove({s.shelf().visible().at(1)});
        QVERIFY(s.shelf().isAnimatingDeletion());
        const std::set<int> selected = s.shelf().selection();
        QVERIFY(s.press(Qt::Key_Right));
        QCOMPARE(s.shelf().selection(), selected);
        QVERIFY(s.press(Qt::Key_Escape));
        QVERIFY(!s.shelf().isOpen());
        QCOMPARE(s.platform.fakeWorkspace.activated.last(), TextEditor);
        QTRY_VERIFY(!s.shelf().isAnimatingDeletion());
        QVERIFY(!s.press(Qt::Key_Right)); // the shelf is closed: not its key
    }

    void aChangeWaitsForTheCardsMenuAndPress() {
        OpenShelf s(3);
        QWidget* cards = cardsView(s.shelf())->viewport();
        const Clip clip = s.shelf().visible().at(1);
        // A copy made elsewhere while the card's menu is open.
        bool stayed = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            s.history().saveClip(textClip(QStringLiteral("copied meanwhile")));
            QCoreApplication::processEvents();
            stayed = s.shelf().visible().size() == 3 && s.shelf().visible().at(1) == clip &&
                     menu->isVisible();
            menu->actions().at(2)->trigger(); // "Copy"
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, onCard(s.shelf(), 1, {5, 5}),
                                s.shelf().cardRect(1).topLeft() + QPoint(5, 5));
        QApplication::sendEvent(cards, &event);
        QVERIFY(stayed);
        QCOMPARE(s.platform.fakeClipboard.items, PasteboardItemsForClips({clip}));
        // Once the menu is gone the cards show the change.
        QCOMPARE(s.shelf().visible().size(), 4);

        // A held button on a card: the click still lands on the card pressed.
        s.shelf().showShelf();
        const Clip pressed = s.shelf().visible().at(2);
        const QPoint at = onCard(s.shelf(), 2, {20, 20});
        QTest::mousePress(cards, Qt::LeftButton, {}, at);
        s.history().saveClip(textClip(QStringLiteral("copied while held")));
        QCOMPARE(s.shelf().visible().at(2), pressed);
        QTest::mouseRelease(cards, Qt::LeftButton, {}, at);
        QCOMPARE(s.platform.fakeClipboard.items, PasteboardItemsForClips({pressed}));
        QCOMPARE(s.shelf().visible().size(), 5);
    }

    void returnInTheSearchFieldPastesItsFirstCard() {
        OpenShelf s(3);
        QLineEdit* search = ShelfSearchField();
        search->setFocus();
        search->setText(QStringLiteral("clip"));
        // The search typed is the one the cards show by the time a key acts.
        QVERIFY(s.press(Qt::Key_Return));
        QCOMPARE(s.shelf().visible().size(), 3);
        QCOMPARE(s.pastedTexts(), QStringList{QStringLiteral("clip 0")});
        QVERIFY(!s.shelf().isOpen());
    }

    void theSelectedCardIsScrolledIntoView() {
        OpenShelf s(40);
        auto shown = [&s](int card) {
            return s.shelf().cardsRect().contains(s.shelf().cardRect(card));
        };
        QVERIFY(!shown(39));
        QVERIFY(s.press(Qt::Key_Right, Qt::ControlModifier));
        QCOMPARE(s.shelf().selection(), std::set<int>{39});
        QVERIFY(shown(39));
        const QRect end = s.shelf().cardRect(0);
        QVERIFY(s.press(Qt::Key_Left));
        QCOMPARE(s.shelf().cardRect(0), end); // still in view: no scroll
        QVERIFY(s.press(Qt::Key_Left, Qt::ControlModifier));
        QVERIFY(shown(0));
    }

    void wheelScrollsSideways() {
        OpenShelf s(40);
        QAbstractItemView* view = cardsView(s.shelf());
        QScrollBar* bar = view->horizontalScrollBar();
        const auto scrolled = [view, bar](QPoint pixels, QPoint angle) {
            bar->setValue(500);
            QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
            return bar->value() - 500;
        };
        // A notch of a wheel, down: the desktop's lines, together a good part of a card.
        const int pitch = s.shelf().cardRect(1).left() - s.shelf().cardRect(0).left();
        const int notch = scrolled(QPoint(), QPoint(0, -120));
        QVERIFY2(notch * 3 >= pitch && notch * 2 <= pitch, qPrintable(QString::number(notch)));
        const int lines = QApplication::wheelScrollLines();
        QApplication::setWheelScrollLines(1);
        const int oneLine = scrolled(QPoint(), QPoint(0, -120));
        QApplication::setWheelScrollLines(lines);
        QCOMPARE(oneLine * lines, notch);
        // A touchpad's pixels, up, as they are.
        QCOMPARE(scrolled(QPoint(0, 7), QPoint(0, 56)), -7);
        // Over the slim scroll bar laid over the cards, a notch is the same.
        QScrollBar* slim = nullptr;
        for (QScrollBar* shown : view->findChildren<QScrollBar*>())
            if (shown->isVisible() && shown != bar) slim = shown;
        QVERIFY(slim);
        bar->setValue(500);
        QWheelEvent wheel(QPointF(4, 4), QPointF(4, 4), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slim, &wheel);
        QCOMPARE(bar->value() - 500, notch);
    }

    void deleting_data() {
        QTest::addColumn<std::set<int>>("chosen");
        QTest::addColumn<std::set<int>>("after");
        QTest::newRow("the last card selects the new last") << std::set<int>{4} << std::set<int>{3};
        QTest::newRow("a middle card selects its follower")
            << std::set<int>{1, 2} << std::set<int>{1};
        QTest::newRow("all cards leave none") << std::set<int>{0, 1, 2, 3, 4} << std::set<int>{};
    }

    void deleting() {
        QFETCH(std::set<int>, chosen);
        QFETCH(std::set<int>, after);
        OpenShelf s(5);
        const ClipList before = s.history().clips();
        s.select(chosen);
        TavoForm::scriptedAnswers() = {{1001}};
        QVERIFY(s.press(Qt::Key_Backspace));
        const auto asked = TavoForm::shownForms().first();
        QCOMPARE(asked.title, chosen.size() == 1 ? QStringLiteral("Delete clipboard item?")
                                                 : QStringLiteral("Delete clipboard items?"));
        QCOMPARE(asked.detail,
                 chosen.size() == 1
                     ? QStringLiteral("This item will be removed from clipboard history.")
                     : QStringLiteral("%1 items will be removed from clipboard history.")
                           .arg(chosen.size()));
        QCOMPARE(asked.destructive, QStringLiteral("Delete"));
        QCOMPARE(asked.buttons, Strings({"Cancel", "Delete"}));
        QCOMPARE(s.history().clips().size(), 5 - qsizetype(chosen.size()));
        QCOMPARE(s.shelf().selection(), after);
        QCOMPARE(GuestHistoryOnDisk(s.history()), s.history().clips());
        // One undo brings every clip back.
        QVERIFY(s.press(Qt::Key_Z, Qt::ControlModifier));
        QCOMPARE(s.history().clips().size(), 5);
        QCOMPARE(VisibleClips(s.history().clips()), VisibleClips(before));
    }

    void deletionEdges() {
        OpenShelf s(3);
        // Cancel changes nothing; a viewer's clip is never asked about.
        TavoForm::scriptedAnswers() = {{1000}};
        s.shelf().remove({s.shelf().visible().at(0)});
        QCOMPARE(s.history().clips().size(), 3);
        Clip shared = s.shelf().visible().at(1);
        shared.edit().role() = ClipRole::Viewer;
        s.shelf().remove({shared});
        QCOMPARE(TavoForm::shownForms().size(), 1);
        // A record enriched after its card was drawn still goes.
        const Clip shown = s.shelf().visible().at(2);
        Clip enriched = shown;
        enriched.edit().ocr() = CompactText(u"late text");
        s.history().saveClip(enriched);
        TavoForm::scriptedAnswers() = {{1001}};
        s.shelf().remove({shown});
        QCOMPARE(s.history().clips().size(), 2);
        // While the cards animate away, another deletion is ignored.
        s.platform.fakeWorkspace.reducedMotion = false;
        TavoForm::scriptedAnswers() = {{1001}, {1001}};
        s.shelf().remove({s.shelf().visible().at(0)});
        QVERIFY(s.shelf().isAnimatingDeletion());
        s.shelf().remove({s.shelf().visible().at(1)});
        QCOMPARE(TavoForm::shownForms().size(), 3);
        QTRY_VERIFY(!s.shelf().isAnimatingDeletion());
        QCOMPARE(s.history().clips().size(), 1);
        QCOMPARE(s.shelf().visible().size(), 1);
    }

    // Keys with Super held are the desktop's: holding the shelf's shortcut
    // repeats its letter so, and it must not fill the search field.
    void keysWithSuperNeverType() {
        OpenShelf s(2);
        for (bool inSearch : {false, true}) {
            if (inSearch) ShelfSearchField()->setFocus();
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_V, Qt::MetaModifier | Qt::ShiftModifier,
                             QStringLiteral("V"), true);
            QVERIFY(s.shelf().key(&repeat));
            QCOMPARE(s.shelf().searchText(), QString());
        }
        QCOMPARE(s.shelf().visible().size(), 2);
    }

    void undoWhileSignedInQueuesSaves() {
        OpenShelf s(2);
        s.history().setAccount(QStringLiteral("account"));
        TavoForm::scriptedAnswers() = {{1001}};
        s.shelf().remove({s.shelf().visible().at(0)});
        QCOMPARE(s.history().pending().size(), 1); // the deletion
        QVERIFY(s.press(Qt::Key_Z, Qt::ControlModifier));
        QCOMPARE(s.history().clips().size(), 2);
        QCOMPARE(s.history().pending().size(), 2);
        QCOMPARE(s.history().pending().last().toMap().value(QStringLiteral("action")).toString(),
                 QStringLiteral("save"));
    }

  private:
    static QStringList VisibleClips(const ClipList& clips) {
        QStringList ids;
        for (const Clip& clip : clips)
            ids.append(IdOf(clip));
        ids.sort();
        return ids;
    }
};

TAVO_TEST_MAIN(TestActing)
#include "test_acting.moc"
