// The shelf: strip geometry, which clips show as cards and how, the filters,
// the sources list, cards made only near the view, clips' pictures read
// fitted off the main thread, and file thumbnails.

#include "fixtures.h"
#include "history/pasteboard.h"
#include "huge_png.h"
#include "platform/fitted_image.h"
#include "platform/pasteboard_types.h"
#include "shelf/card_layout.h"
#include "shelf/card_view.h"
#include "shelf/clip_index.h"
#include "shelf/clip_model.h"
#include "shelf/filters.h"
#include "shelf/thumbnails.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Builds a clip dated `age` seconds before the present, so a larger age lies further back in the
// history. Tests that look cards up by index give their clips different ages to fix the order:
// with ages 20 and 10, the second clip becomes card 0. The default of 0 makes a clip dated now.
Clip clipOf(ClipType type, const QString& text, double age = 0) {
    Clip clip = TextClip(text, type);
    clip.edit().date = Now() - age;
    return clip;
}

// Clip records hold item bytes and artwork as base64 text, so tests that go through ClipFromRecord
// need this step. Tests that build an Item directly pass the raw bytes instead.
QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QImage readFitted(const QByteArray& bytes, const QSize& size) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadFittedImage(&buffer, size);
}

// The colours of a picture's quadrants, as HugePng makes them.
QList<QColor> quadrants(const QImage& image) {
    const int w = image.width(), h = image.height();
    return {image.pixelColor(w / 4, h / 4), image.pixelColor(3 * w / 4, h / 4),
            image.pixelColor(w / 4, 3 * h / 4), image.pixelColor(3 * w / 4, 3 * h / 4)};
}

const QList<QColor> HugeQuadrants{Qt::red, Qt::green, Qt::blue, Qt::white};

// The view that shows the shelf's cards.
QAbstractItemView* cardsView(Shelf& shelf) {
    for (QAbstractItemView* view : ShelfWindow()->findChildren<QAbstractItemView*>())
        if (view->model() == &shelf.cards()) return view;
    return nullptr;
}

// What the shelf says where there are no cards; empty when there are.
QString emptyText(Shelf& shelf) {
    return cardsView(shelf)->accessibleDescription();
}

// What the card at a position says in a role.
QVariant card(const Shelf& shelf, int row, int role) {
    return shelf.cards().index(row, 0).data(role);
}

CardContent::Body bodyOf(const Shelf& shelf, int row) {
    return CardContent::Body(card(shelf, row, ClipModel::BodyRole).toInt());
}

QImage pictureOf(const Shelf& shelf, int row) {
    return card(shelf, row, ClipModel::PictureRole).value<QImage>();
}

// Rows of a model that says nothing of them.
class BareRows : public QAbstractListModel {
  public:
    explicit BareRows(int count) : count_(count) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : count_;
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }

  private:
    int count_;
};

} // namespace

class TestShelf : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before each test and again before each data row, so a saved height or clip
    // does not carry over. The empty state test, for one, needs to start with no history.
    void init() { ResetUserFiles(); }

    // The strip is 58 pixels lower than the panel, with a floor of 108, and a card is 27 lower
    // than its strip: 292 gives 234 and 207. The row for 100 would give 42, so the floor applies
    // and the card is 81 high. Low panels also switch to the compact sizes, 184 wide with a 46
    // pixel header instead of 248 and 51.
    void stripGeometry_data() {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("strip");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("header");
        QTest::newRow("292") << 292 << 234 << 248 << 207 << 51;
        QTest::newRow("compact 180") << 180 << 122 << 184 << 95 << 46;
        QTest::newRow("never below 108") << 100 << 108 << 184 << 81 << 46;
        QTest::newRow("tall") << 450 << 392 << 248 << 365 << 51;
    }

    void stripGeometry() {
        QFETCH(int, panel);
        QFETCH(int, strip);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, header);
        const StripGeometry g = ShelfGeometry(panel);
        QCOMPARE(g.stripHeight, strip);
        QCOMPARE(g.cardWidth, width);
        QCOMPARE(g.cardHeight, height);
        QCOMPARE(g.headerHeight, header);
        // The body takes what the header leaves, so for 292 it is 207 - 51 = 156. Deriving it here
        // keeps the two parts adding up to the card's height in each row.
        QCOMPARE(g.bodyHeight, height - header);
    }

    void cardsAlongTheStrip() {
        const StripGeometry g = ShelfGeometry(292);
        // Cards repeat every 262 pixels, a width of 248 and a gap of 14, after a start margin of
        // 16: 16 + 2 * 262 = 540.
        QCOMPARE(g.cardFrame(2).x(), 540);
        QCOMPARE(g.cardFrame(0), QRect(16, 7, 248, 207));
        // Three cards end at 788, and an end margin of 20 makes 808. When the view is wider than
        // that, as with 1600, the strip takes the view's width instead.
        QCOMPARE(g.stripWidth(3, 600), 808);
        QCOMPARE(g.stripWidth(3, 1600), 1600);
        // The span [600, 900) meets cards 2 (540-788) and 3 (802-1050), and no others.
        const auto [first, last] = g.cardsBetween(600, 900, 100);
        // `last` is one past the final card, so covering cards 2 and 3 needs first <= 2 and last
        // >= 4. The next check limits the surplus: with the extra 100 pixels on both sides the
        // span is 500 to 1000, which also touches card 1 (278-526) but not card 4, which starts at
        // 1064.
        QVERIFY(first <= 2 && last >= 4);
        QVERIFY(first >= 1 && last <= 5);
        // Panel heights are held between 175 and 450. A height of 0 comes out as the minimum, and
        // a height inside the range is unchanged.
        QCOMPARE(ClampedShelfHeight(120), 175);
        QCOMPARE(ClampedShelfHeight(600), 450);
        QCOMPARE(ClampedShelfHeight(0), 175);
        QCOMPARE(ClampedShelfHeight(292), 292);
    }

    // Each row gives one record, the four filter settings and whether the record should show. The
    // dates column is an index that DateWindow turns into a time span: 0 sets no limit, and 1, 2
    // and 3 are the past day, week and month.
    void shelfRecordsAndFilters_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("dates");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("shown");
        const double now = Now();
        const QVariantMap text{{RecordKey::Kind, ClipKind::Clip},
                               {RecordKey::Type, ClipTypeName(ClipType::Text)},
                               {RecordKey::Text, QStringLiteral("Café au lait")},
                               {RecordKey::App, QStringLiteral("terminal")},
                               {RecordKey::Device, QStringLiteral("Studio")},
                               {RecordKey::Date, now - 10}};
        // Copies the base record and replaces or adds a single key, so that a row differs from the
        // plain, visible record in one respect only. A row that ends up hidden can then be put
        // down to that key.
        auto with = [&](const QString& key, const QVariant& value) {
            QVariantMap r = text;
            r.insert(key, value);
            return r;
        };
        // A null string stands for an unset type, source or query in the rows below, and an unset
        // filter lets the record through.
        const QString none;
        QTest::newRow("plain") << text << none << none << 0 << none << true;
        QTest::newRow("other kind")
            << with(RecordKey::Kind, QStringLiteral("note")) << none << none << 0 << none << false;
        // Hidden although no type filter is set: colour clips are left out of the shelf itself, as
        // are records of another kind and records that belong to a pinboard.
        QTest::newRow("colour") << with(RecordKey::Type, QStringLiteral("Color")) << none << none
                                << 0 << none << false;
        QTest::newRow("pinboard") << with(Key::Board, QStringLiteral("team")) << none << none << 0
                                  << none << false;
        QTest::newRow("type matches")
            << text << QStringLiteral("Text") << none << 0 << none << true;
        QTest::newRow("type differs")
            << text << QStringLiteral("Link") << none << 0 << none << false;
        QTest::newRow("source app")
            << text << none << QStringLiteral("terminal") << 0 << none << true;
        // The source filter is one string for both apps and devices. A device is told apart by the
        // "Computer · " prefix, the same text that the sources list shows for it.
        QTest::newRow("source device")
            << text << none << QStringLiteral("Computer · Studio") << 0 << none << true;
        QTest::newRow("source other")
            << text << none << QStringLiteral("Computer · Laptop") << 0 << none << false;
        // The half second is slack. `now` is read while the rows are being built, and the test
        // reads the clock again later, so a record of exactly 86400 seconds could already have
        // fallen outside the day.
        QTest::newRow("exactly a day old")
            << with(RecordKey::Date, now - 86400 + 0.5) << none << none << 1 << none << true;
        // No slack is needed on this side, since the record only gets older between building the
        // row and running it.
        QTest::newRow("a day and a second")
            << with(RecordKey::Date, now - 86401) << none << none << 1 << none << false;
        // A date ahead of the clock, as a clip from a computer with a different time may have,
        // still counts as recent. The window has a lower bound but no upper one.
        QTest::newRow("in the future")
            << with(RecordKey::Date, now + 5000) << none << none << 1 << none << true;
        QTest::newRow("a week, in past month")
            << with(RecordKey::Date, now - 8 * 86400) << none << none << 3 << none << true;
        QTest::newRow("a week, not in past week")
            << with(RecordKey::Date, now - 8 * 86400) << none << none << 2 << none << false;
        QTest::newRow("search in capitals")
            << text << none << none << 0 << QStringLiteral("TERMINAL") << true;
        // Search ignores case but not accents: "cafe" does not find "Café", while "CAFÉ" does,
        // which also shows that case folding reaches beyond ASCII.
        QTest::newRow("accents count")
            << text << none << none << 0 << QStringLiteral("cafe") << false;
        QTest::newRow("accented search")
            << text << none << none << 0 << QStringLiteral("CAFÉ") << true;
        QTest::newRow("search device")
            << text << none << none << 0 << QStringLiteral("studio") << true;
        QTest::newRow("search ocr") << with(RecordKey::Ocr, QStringLiteral("invoice 42")) << none
                                    << none << 0 << QStringLiteral("Invoice") << true;
        QTest::newRow("search summary") << with(RecordKey::Summary, QStringLiteral("recipe"))
                                        << none << none << 0 << QStringLiteral("recipe") << true;
        QTest::newRow("search title") << with(RecordKey::Title, QStringLiteral("Release notes"))
                                      << none << none << 0 << QStringLiteral("notes") << true;
        QTest::newRow("search site") << with(RecordKey::Site, QStringLiteral("example.org")) << none
                                     << none << 0 << QStringLiteral("EXAMPLE") << true;
        // Plain ASCII texts are searched on a path of their own, from the
        // query's rarest letter outwards.
        const QVariantMap ascii = with(RecordKey::Text, QStringLiteral("aab Build Log END"));
        // In "aab" the first a is followed by another a, so the match fails there and must be
        // tried again one place on. A search that skipped past the failed attempt would miss the
        // "ab" at index 1.
        QTest::newRow("ascii, after a near miss")
            << ascii << none << none << 0 << QStringLiteral("ab") << true;
        QTest::newRow("ascii, at the very end")
            << ascii << none << none << 0 << QStringLiteral("eND") << true;
        // "buikd" agrees with "build" except in its fourth letter, and the next row differs only
        // in its first. Together they check that letters on both sides of the one the search
        // starts from are compared.
        QTest::newRow("ascii, wrong just before the last letter")
            << ascii << none << none << 0 << QStringLiteral("buikd") << false;
        QTest::newRow("ascii, wrong in its first letter")
            << ascii << none << none << 0 << QStringLiteral("ruild") << false;
        // The match runs through "log end" and then the text is over, so comparing the x would
        // read past its end. The next row has a query longer than the whole text, which leaves no
        // position where it could fit.
        QTest::newRow("ascii, a letter short")
            << ascii << none << none << 0 << QStringLiteral("log endx") << false;
        QTest::newRow("ascii, longer than the text")
            << ascii << none << none << 0 << QStringLiteral("aab build log end and more") << false;
        // Characters such as @ and [ sit right beside the capitals in ASCII, so folding case by
        // flipping a bit without checking for a letter would change them. They must match only
        // themselves, while B and C still match b and c.
        QTest::newRow("ascii, not a letter")
            << with(RecordKey::Text, QStringLiteral("a@b [c]")) << none << none << 0
            << QStringLiteral("@B [C") << true;
        // U+212A is not ASCII, yet its case folding is the plain letter k. A text holding it
        // therefore has to be searched with full folding even though the query is pure ASCII.
        QTest::newRow("kelvin sign folds to k")
            << with(RecordKey::Text, QStringLiteral("300 \u212A")) << none << none << 0
            << QStringLiteral("300 k") << true;
        QTest::newRow("no match") << text << none << none << 0 << QStringLiteral("zebra") << false;
        // A number where text is expected is not turned into a string, so the record does not
        // match "42". Such a record must neither break the index nor be found by its digits.
        QTest::newRow("mistyped text")
            << with(RecordKey::Text, 42) << none << none << 0 << QStringLiteral("42") << false;
    }

    void shelfRecordsAndFilters() {
        QFETCH(QVariantMap, record);
        QFETCH(QString, type);
        QFETCH(QString, source);
        QFETCH(int, dates);
        QFETCH(QString, query);
        QFETCH(bool, shown);
        // The window is computed from the index in the row, and the age is judged against the time
        // passed to visible(), not against the time when the index was updated.
        const FilterState filters{type, source, DateWindow(dates), query};
        ClipIndex index;
        index.update({ClipFromRecord(record)});
        QCOMPARE(index.visible(filters, Now()).size(), shown ? 1 : 0);
    }

    void theIndexFollowsEveryKindOfChange_data() {
        QTest::addColumn<QString>("change");
        for (const char* change : {"newer copy", "older clip", "deleted", "several deleted",
                                   "replaced", "reordered", "new app", "app's last clip gone"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void theIndexFollowsEveryKindOfChange() {
        // Kept up to date change by change, the index answers as one made afresh.
        QFETCH(QString, change);
        const double now = Now();
        ClipList clips;
        for (int i = 0; i < 300; ++i) {
            Clip clip = clipOf(ClipType::Text, QStringLiteral("clip %1").arg(i));
            clip.edit().id = QString::number(i);
            clip.edit().date = now - 1000 + i;
            clip.edit().app() = i == 7  ? QStringLiteral("Rare")
                                : i % 2 ? QStringLiteral("Notes")
                                        : QStringLiteral("Mail");
            clip.edit().device() = QStringLiteral("Studio");
            clips.append(clip);
        }
        ClipIndex kept;
        kept.update(clips);
        const FilterState everything;
        const FilterState search{QString(), QString(), 0, QStringLiteral("clip 1")};
        kept.visible(search, now); // a search to narrow from, made before the change
        const quint64 sourcesBefore = kept.sourcesVersion();

        Clip newer = clips.last();
        newer.edit().id = QStringLiteral("new");
        newer.edit().date = now;
        newer.edit().text = CompactText(u"clip 1 again");
        if (change == u"newer copy") clips.append(newer);
        if (change == u"older clip") {
            newer.edit().date = now - 5000;
            clips.append(newer);
        }
        if (change == u"deleted") clips.removeAt(150);
        if (change == u"several deleted")
            clips.removeIf([](const Clip& c) { return c->id->toString().toInt() % 3 == 0; });
        if (change == u"replaced") {
            Clip edited = clips.at(10);
            edited.edit().text = CompactText(u"clip 1 edited");
            clips[10] = edited;
        }
        if (change == u"reordered") std::reverse(clips.begin(), clips.end());
        if (change == u"new app") {
            newer.edit().app() = QStringLiteral("Browser");
            clips.append(newer);
        }
        if (change == u"app's last clip gone") clips.removeAt(7);

        kept.update(clips);
        ClipIndex fresh;
        fresh.update(clips);
        for (const FilterState& filters :
             {search, FilterState{QString(), QString(), 0, QStringLiteral("clip 1 ")}, everything,
              FilterState{QString(), QStringLiteral("Notes"), 0, QStringLiteral("clip 1")},
              FilterState{QString(), QString(), 0, QStringLiteral("clip")}})
            QCOMPARE(kept.visible(filters, now), fresh.visible(filters, now));
        QCOMPARE(kept.sources().names, fresh.sources().names);
        QCOMPARE(kept.sources().devices, fresh.sources().devices);
        QCOMPARE(kept.sources().desktopIds, fresh.sources().desktopIds);
        const bool newSources = change == u"new app" || change == u"app's last clip gone";
        QCOMPARE(kept.sourcesVersion() != sourcesBefore, newSources);
    }

    void headerColours() {
        auto colour = [](const QString& app, ClipType type) {
            ClipFields clip;
            clip.app() = app;
            clip.type() = type;
            return HeaderColor(Clip(clip));
        };
        const QColor blue = QColor::fromRgbF(0.08f, 0.39f, 0.77f);
        QCOMPARE(colour(QStringLiteral("Notes"), ClipType::Text),
                 QColor::fromRgbF(0.61f, 0.35f, 0.04f));
        QCOMPARE(colour(QStringLiteral("Photos"), ClipType::Image),
                 QColor::fromRgbF(0.70f, 0.21f, 0.34f));
        QCOMPARE(colour(QStringLiteral("Messages"), ClipType::Link),
                 QColor::fromRgbF(0.08f, 0.46f, 0.32f));
        QCOMPARE(colour(QStringLiteral("Firefox"), ClipType::Link), blue);
        QCOMPARE(HeaderColor(ClipFromRecord({{RecordKey::Type, ClipTypeName(ClipType::Text)}})),
                 blue);
        // The same name always gets the same colour, and names spread over the palette.
        QSet<QRgb> seen;
        for (const char* app : {"Firefox", "Terminal", "Text Editor", "Files", "Calculator", "Mail",
                                "Chess", "Maps"}) {
            QCOMPARE(colour(QString::fromLatin1(app), ClipType::Text),
                     colour(QString::fromLatin1(app), ClipType::Text));
            seen.insert(colour(QString::fromLatin1(app), ClipType::Text).rgb());
        }
        QVERIFY(seen.size() >= 3);
    }

    // The preview is limited to 2048 UTF-16 units. In the second text the emoji occupies units
    // 2047 and 2048, so a plain cut at 2048 would leave half a surrogate pair; the limit gives way
    // by one unit and the result has 2049.
    void longTextIsCutAtAWholeCharacter() {
        const QString longText(10000, u'a');
        const PreviewText cut = CutPreviewText(longText);
        QCOMPARE(cut.text.size(), 2048);
        QVERIFY(cut.cut);
        // An emoji (two UTF-16 units) across the limit is kept whole.
        const QString straddling =
            QString(2047, u'b') + QString::fromUtf8("😀") + QStringLiteral("tail");
        QCOMPARE(CutPreviewText(straddling).text.size(), 2049);
        QVERIFY(!CutPreviewText(QStringLiteral("short")).cut);
    }

    void openingTheShelf() {
        LaunchedTavo t;
        t.tavo.settings().setValue(SettingsKey::Height, 600);
        t.history().saveClip(clipOf(ClipType::Text, QStringLiteral("older"), 20));
        t.history().saveClip(clipOf(ClipType::Text, QStringLiteral("newer"), 10));
        Clip hidden = clipOf(ClipType::Text, QStringLiteral("pinboard"));
        hidden.edit().board() = QStringLiteral("team");
        t.history().saveClip(hidden);
        t.shelf().showShelf();
        QVERIFY(t.shelf().isOpen());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(t.shelf().panelGeometry(),
                 QRect(screen.x(), screen.bottom() + 1 - 450, screen.width(), 450));
        QCOMPARE(ShelfWindow()->windowHandle(), t.platform.fakeWorkspace.keptAbove);
        QCOMPARE(t.shelf().visible().size(), 2);
        QCOMPARE(TextOf(t.shelf().visible().at(0)->text), QStringLiteral("newer"));
        QCOMPARE(t.shelf().selection(), std::set<int>{0});
        const QRect cards = t.shelf().cardsRect();
        QCOMPARE(cards.height(), 392);
        QCOMPARE(t.shelf().cardRect(1),
                 ShelfGeometry(450).cardFrame(1).translated(cards.topLeft()));
        QCOMPARE(card(t.shelf(), 0, Qt::ToolTipRole).toString(), QStringLiteral("Ctrl+1 · newer"));
        QCOMPARE(card(t.shelf(), 0, ClipModel::AppRole).toString(), QStringLiteral("Tavo"));

        // Closing runs at once with reduced motion, and the panel goes.
        t.shelf().dismissShelfRestoringFocus(false);
        QVERIFY(!t.shelf().isOpen());
        QVERIFY(!ShelfWindow()->isVisible());
    }

    // The shelf opens along the bottom of the room the desktop leaves on the
    // monitor under the pointer, above that monitor's panels.
    void theShelfOpensInTheWorkAreaUnderThePointer_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("the monitor with a panel")
            << QPoint(1000, 300) << QRect(800, 532, 1024, 292);
        QTest::newRow("the monitor without") << QPoint(100, 300) << QRect(0, 308, 800, 292);
    }

    void theShelfOpensInTheWorkAreaUnderThePointer() {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        LaunchedTavo t;
        t.platform.fakeScreens.monitors = {{QStringLiteral("left"), QRect(0, 0, 800, 600), 1},
                                           {QStringLiteral("right"), QRect(800, 0, 1024, 864), 1}};
        t.platform.fakeScreens.workAreas.insert(QStringLiteral("right"), QRect(800, 0, 1024, 824));
        t.platform.fakeScreens.pointer = pointer;
        t.shelf().showShelf();
        QCOMPARE(t.shelf().panelGeometry(), expected);
    }

    void aResizeIsRemembered() {
        LaunchedTavo t;
        t.shelf().showShelf();
        t.shelf().resizePanel(180);
        QCOMPARE(t.tavo.settings().integerValue(SettingsKey::Height), 180);
        QCOMPARE(t.shelf().cardsRect().height(), 122); // laid out for the new height: compact
        t.shelf().dismissShelfRestoringFocus(false);
        t.shelf().showShelf();
        QCOMPARE(t.shelf().panelGeometry().height(), 180);
    }

    void aQuickCloseAndOpenLeavesTheShelfUp() {
        LaunchedTavo t;
        t.platform.fakeWorkspace.reducedMotion = false;
        t.shelf().showShelf();
        t.shelf().dismissShelfRestoringFocus(false);
        t.shelf().showShelf();
        QTest::qWait(450); // both animations have ended
        QVERIFY(ShelfWindow()->isVisible());
        QVERIFY(t.shelf().isOpen());
    }

    void closingWithFocusGoesBackToTheAppInFront() {
        LaunchedTavo t;
        const platform::RunningApp editor{77, 7, QStringLiteral("org.gnome.TextEditor"),
                                          QStringLiteral("Text Editor")};
        t.platform.fakeWorkspace.activateApp(editor);
        t.tavo.toggle();
        QVERIFY(t.shelf().isOpen());
        // The app in front is noted as the shelf opens, since the shelf then takes the focus. The
        // same app is the target for pasting and the one activated when the shelf is closed by
        // toggling.
        QCOMPARE(t.tavo.paster().target(), editor);
        t.tavo.toggle();
        QCOMPARE(t.platform.fakeWorkspace.activated, QList<platform::RunningApp>{editor});
        t.shelf().showShelf();
        t.shelf().dismissForOutsideClick();
        QCOMPARE(t.platform.fakeWorkspace.activated.size(),
                 1); // an outside click keeps the focus where it went
    }

    void emptyStates() {
        LaunchedTavo t;
        t.shelf().showShelf();
        QCOMPARE(emptyText(t.shelf()), QStringLiteral("Nothing here yet"));
        t.history().saveClip(clipOf(ClipType::Text, QStringLiteral("hello")));
        QCOMPARE(emptyText(t.shelf()), QString());
        t.shelf().search(QStringLiteral("   \n"));
        QCOMPARE(t.shelf().visible().size(), 1); // only spaces: no search
        t.shelf().search(QStringLiteral("zebra"));
        QCOMPARE(emptyText(t.shelf()), QStringLiteral("No matching clips"));
        ShelfSearchField()->clear(); // as the field's clear button does
        QTRY_COMPARE(t.shelf().visible().size(), 1);
        t.shelf().setTypeFilter(QStringLiteral("Link"));
        QCOMPARE(t.shelf().typeFilter(), QStringLiteral("Link"));
        QCOMPARE(emptyText(t.shelf()), QStringLiteral("No matching clips"));
    }

    void cardBodies() {
        LaunchedTavo t;
        const QString longText(10000, u'x');
        const Clip image = clipOf(ClipType::Image, longText, 1);
        const Clip text = clipOf(ClipType::Text, longText, 2);
        const Clip shortText = clipOf(ClipType::Text, QStringLiteral("fits"), 3);
        Clip link = clipOf(ClipType::Link, QStringLiteral("https://example.org"), 4);
        link.edit().site() = CompactText(u"example.org");
        link.edit().artwork() = PngOf(64, 64, Qt::red);
        const Clip mistyped = ClipFromRecord({{Key::Id, QStringLiteral("odd")},
                                              {RecordKey::Kind, ClipKind::Clip},
                                              {RecordKey::Date, Now() - 5},
                                              {RecordKey::Type, 7},
                                              {RecordKey::App, 7},
                                              {RecordKey::Text, QVariantList{}},
                                              {RecordKey::Items, QStringLiteral("junk")}});
        for (const auto& clip : {image, text, shortText, link, mistyped})
            t.history().saveClip(clip);
        t.shelf().showShelf();
        const Shelf& shelf = t.shelf();
        QCOMPARE(bodyOf(shelf, 0), CardContent::Body::Text);
        QCOMPARE(card(shelf, 0, ClipModel::PreviewTextRole).toString().size(), 2048);
        QVERIFY(!card(shelf, 0, ClipModel::FadeRole).toBool()); // not a "Text" clip: no fading
        QVERIFY(card(shelf, 1, ClipModel::FadeRole).toBool());
        QVERIFY(!card(shelf, 2, ClipModel::FadeRole).toBool());
        // The artwork is read off the main thread and comes to the card after.
        QSignalSpy changed(&shelf.cards(), &QAbstractItemModel::dataChanged);
        QTRY_VERIFY(!pictureOf(shelf, 3).isNull());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 3);
        QCOMPARE(bodyOf(shelf, 3), CardContent::Body::Link);
        QCOMPARE(card(shelf, 3, ClipModel::SiteRole).toString(), QStringLiteral("example.org"));
        QCOMPARE(pictureOf(shelf, 3).pixelColor(10, 10), QColor(Qt::red));
        QCOMPARE(card(shelf, 4, ClipModel::TitleRole).toString(), QStringLiteral("Clip"));
        QCOMPARE(card(shelf, 4, ClipModel::AppRole).toString(), QStringLiteral("Tavo"));
        QCOMPARE(card(shelf, 4, ClipModel::PreviewTextRole).toString(), QString());
    }

    void picturesOfAClip() {
        LaunchedTavo t;
        const QByteArray red = PngOf(4, 4, Qt::red), green = PngOf(4, 4, Qt::green),
                         blue = PngOf(4, 4, Qt::blue);
        auto colourOf = [&](const QVariantMap& record) {
            const QImage image = QImage::fromData(PictureBytes(ClipFromRecord(record)));
            return image.isNull() ? QColor() : image.pixelColor(0, 0);
        };
        namespace PT = PasteboardType;
        QCOMPARE(
            colourOf({{RecordKey::Artwork, base64(red)},
                      {RecordKey::Items, QVariantList{QVariantMap{{PT::Png, base64(green)}}}}}),
            QColor(Qt::red));
        QCOMPARE(
            colourOf({{RecordKey::Artwork, QString()},
                      {RecordKey::Items, QVariantList{QVariantMap{{PT::Tiff, base64(blue)}}}}}),
            QColor(Qt::blue));
        QCOMPARE(
            colourOf({{RecordKey::Items, QVariantList{QVariantMap{{PT::Png, base64(green)},
                                                                  {PT::Tiff, base64(blue)}}}}}),
            QColor(Qt::green));
        QCOMPARE(colourOf({{RecordKey::Items, QVariantList{QVariantMap{{PT::String, base64("x")}},
                                                           QVariantMap{{PT::Png, base64(red)}}}}}),
                 QColor(Qt::red));
        QVERIFY(!colourOf({{RecordKey::Items,
                            QVariantList{QVariantMap{{PT::Png, QStringLiteral("!!notbase64")}}}}})
                     .isValid());
        QVERIFY(!colourOf({{RecordKey::Items,
                            QVariantList{QVariantMap{{PT::Png, base64("not a picture")}}}}})
                     .isValid());
        QVERIFY(!colourOf({{RecordKey::Text, QStringLiteral("none")}}).isValid());
    }

    void picturesReadFitted_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("read");             // invalid: none
        QTest::addColumn<QList<QColor>>("quarters"); // the colour in each quadrant
        const QSize card(496, 312);
        const QList<QColor> red{Qt::red, Qt::red, Qt::red, Qt::red};
        QTest::newRow("small, not enlarged")
            << PngOf(40, 20, Qt::red) << card << QSize(40, 20) << red;
        QTest::newRow("wide") << HugePng(1200, 600) << card << QSize(496, 248) << HugeQuadrants;
        QTest::newRow("tall") << HugePng(600, 1200) << card << QSize(156, 312) << HugeQuadrants;
        // Too many pixels to read in seconds: refused from the header alone.
        QTest::newRow("over the pixels read at all")
            << HugePng(40000, 30000) << card << QSize() << QList<QColor>();
        QTest::newRow("not a picture")
            << QByteArray("not a picture") << card << QSize() << QList<QColor>();
        QTest::newRow("no room") << PngOf(40, 20, Qt::red) << QSize(0, 10) << QSize()
                                 << QList<QColor>();
    }

    void picturesReadFitted() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QSize, read);
        QFETCH(QList<QColor>, quarters);
        const QImage image = readFitted(bytes, size);
        QCOMPARE(image.isNull() ? QSize() : image.size(), read);
        if (!image.isNull()) QCOMPARE(quadrants(image), quarters);
    }

    void aHugePictureComesToItsCardOnceRead() {
        LaunchedTavo t;
        t.history().saveClip(TextClip(QString(), ClipType::Image,
                                      {Item({{PasteboardType::Png, HugePng(9000, 4500)}})}));
        t.shelf().showShelf();
        // The shelf is drawn before the picture is read, the card showing where it will be.
        QCOMPARE(bodyOf(t.shelf(), 0), CardContent::Body::Picture);
        QVERIFY(pictureOf(t.shelf(), 0).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!pictureOf(t.shelf(), 0).isNull(), 30000);
        // At twice the card's body, aspect kept, looking as it does.
        const StripGeometry g = ShelfGeometry(ShelfWindow()->height());
        const QImage picture = pictureOf(t.shelf(), 0);
        QCOMPARE(picture.size(), QSize(2 * g.cardWidth, g.cardWidth));
        QCOMPARE(quadrants(picture), HugeQuadrants);
    }

    void anUnreadablePictureLeavesItsCardToText() {
        LaunchedTavo t;
        t.history().saveClip(TextClip(QStringLiteral("scanned"), ClipType::Image,
                                      {Item({{PasteboardType::Png, "\x89PNG but no more"}})}));
        t.shelf().showShelf();
        QCOMPARE(bodyOf(t.shelf(), 0), CardContent::Body::Picture);
        QTRY_COMPARE(bodyOf(t.shelf(), 0), CardContent::Body::Text);
        QCOMPARE(card(t.shelf(), 0, ClipModel::PreviewTextRole).toString(),
                 QStringLiteral("scanned"));
    }

    // A file counts as local when its address has an absolute path and names either no host or
    // localhost in whatever case. A file address with another host points at a share elsewhere,
    // and "file:a.txt" has no absolute path to resolve.
    void localFilesOfAClip_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("local");
        QTest::newRow("plain") << QByteArray("file:///home/me/a.txt") << true;
        QTest::newRow("localhost in capitals")
            << QByteArray("file://LOCALHOST/home/me/a.txt") << true;
        QTest::newRow("another host") << QByteArray("file://server/share/a.txt") << false;
        QTest::newRow("relative") << QByteArray("file:a.txt") << false;
        QTest::newRow("web") << QByteArray("https://example.org/a.txt") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void localFilesOfAClip() {
        QFETCH(QByteArray, url);
        QFETCH(bool, local);
        LaunchedTavo t;
        // The address is in the second item, behind one with plain text, so these rows also check
        // that later items are looked at.
        const QVariantMap clip{
            {RecordKey::Items, QVariantList{QVariantMap{{PasteboardType::String, base64("x")}},
                                            QVariantMap{{PasteboardType::FileUrl, base64(url)}}}}};
        QCOMPARE(FileURLInClip(ClipFromRecord(clip)).has_value(), local);
    }

    void sourcesFollowTheHistory() {
        LaunchedTavo t;
        t.platform.fakeWorkspace.installed.insert(
            QStringLiteral("org.example.App10"),
            {QStringLiteral("App 10"), QIcon(QPixmap(32, 32)), QString()});
        auto from = [&](const QString& app, const QString& desktopId, const QString& device) {
            Clip clip = clipOf(ClipType::Text, app);
            clip.edit().app() = app;
            clip.edit().desktopId() = desktopId;
            clip.edit().device() = device;
            return clip;
        };
        t.history().saveClip(from(QStringLiteral("App 10"), QStringLiteral("org.example.App10"),
                                  QStringLiteral("Studio")));
        const Clip nine = from(QStringLiteral("app 9"), QString(), QStringLiteral("Studio"));
        t.history().saveClip(nine);
        t.shelf().showShelf();
        const QList<SourceChoice> choices = t.shelf().sourceChoices();
        QStringList names;
        for (const SourceChoice& choice : choices)
            names.append(choice.name);
        QCOMPARE(names, Strings({"app 9", "App 10", "Computer · Studio"}));
        QVERIFY(!choices.at(2).icon.isNull());
        QCOMPARE(choices.at(1).icon.actualSize(QSize(64, 64)), QSize(16, 16));
        // The symbols are drawn in the list's own ink, which reads on the
        // list's background, not in the dark shelf's light text colour.
        const QPalette list = QApplication::palette();
        for (int symbol : {0, 2}) {
            const QImage drawn = choices.at(symbol).icon.pixmap(16, 16).toImage();
            QColor ink;
            for (int y = 0; y < drawn.height() && !ink.isValid(); ++y)
                for (int x = 0; x < drawn.width() && !ink.isValid(); ++x)
                    if (drawn.pixelColor(x, y).alpha() == 255) ink = drawn.pixelColor(x, y);
            QVERIFY(ink.isValid());
            QCOMPARE(ink.rgb(), list.color(QPalette::Text).rgb());
            QVERIFY(std::abs(ink.lightness() - list.color(QPalette::Base).lightness()) > 100);
        }

        // Choosing a device shows its clips; losing the chosen app falls back to all.
        t.shelf().chooseSource(QStringLiteral("app 9"));
        QCOMPARE(t.shelf().visible().size(), 1);
        t.history().deleteObject(nine);
        t.shelf().updateSources();
        QCOMPARE(t.shelf().source(), QString());
        t.shelf().refresh();
        QCOMPARE(t.shelf().visible().size(), 1);
    }

    // Reopened, the search field is empty, and so is the place of its clear button.
    void theSearchIsClearedWithItsButton() {
        LaunchedTavo t;
        t.history().saveClip(TextClip(QStringLiteral("abc")));
        t.shelf().showShelf();
        QTest::keyClicks(ShelfSearchField(), QStringLiteral("abc"));
        QToolButton* clear = ShelfSearchField()->findChild<QToolButton*>();
        QVERIFY(clear);
        QTRY_COMPARE(clear->property("opacity").toReal(), 1.0);
        t.shelf().dismissShelfRestoringFocus(false);
        QTRY_VERIFY(!t.shelf().isOpen());
        t.shelf().showShelf();
        QCOMPARE(t.shelf().searchText(), QString());
        QTRY_COMPARE(clear->property("opacity").toReal(), 0.0);
        QCOMPARE(t.shelf().visible().size(), 1);
    }

    void aLongHistoryScrollsToItsLastCard() {
        LaunchedTavo t;
        ClipList history;
        for (int i = 0; i < 10000; ++i)
            history.append(clipOf(ClipType::Text, QStringLiteral("clip %1").arg(i), i));
        t.history().saveClips(history);
        t.shelf().showShelf();
        QAbstractItemView* view = cardsView(t.shelf());
        QScrollBar* bar = view->horizontalScrollBar();
        QCOMPARE(t.shelf().cards().rowCount(), 10000);
        QCOMPARE(bar->maximum() + view->viewport()->width(), (248 + 14) * 10000 + 22);
        QVERIFY(!t.shelf().cardsRect().intersects(t.shelf().cardRect(9999)));
        // Scrolled to the end, the last card is in view at its true position.
        bar->setValue(bar->maximum());
        const QRect cards = t.shelf().cardsRect();
        QCOMPARE(t.shelf().cardRect(9999),
                 ShelfGeometry(ShelfWindow()->height())
                     .cardFrame(9999)
                     .translated(cards.left() - bar->value(), cards.top()));
        QCOMPARE(t.shelf().cardRect(9999).right() + 1, cards.right() + 1 - 20); // the end margin
        QCOMPARE(view->indexAt(view->viewport()->mapFromGlobal(t.shelf().cardRect(9999).center()))
                     .data(ClipModel::PreviewTextRole)
                     .toString(),
                 QStringLiteral("clip 9999"));
        // A refresh keeps the scroll position.
        t.shelf().refresh();
        QCOMPARE(bar->value(), bar->maximum());
    }

    void aStripWiderThanAnyWidget() {
        // 600,000 cards are 157 million pixels; a widget ends at 16,777,215.
        const StripGeometry geometry = ShelfGeometry(292);
        constexpr int Count = 600000;
        BareRows rows(Count);
        CardView view;
        view.setModel(&rows);
        view.setStripGeometry(geometry);
        view.resize(1600, geometry.stripHeight);
        view.show();
        QScrollBar* bar = view.horizontalScrollBar();
        QCOMPARE(bar->maximum() + 1600, qint64(geometry.pitch()) * Count + 22);
        bar->setValue(bar->maximum());
        const QRect last = view.visualRect(rows.index(Count - 1));
        QVERIFY(view.viewport()->rect().contains(last));
        QCOMPARE(last.right() + 1, view.viewport()->width() - 20); // the strip's end margin
        QCOMPARE(view.indexAt(last.center()).row(), Count - 1);
        QVERIFY(!view.indexAt(last.topLeft() - QPoint(2, 0)).isValid()); // between two cards
    }

    // The cards are a list model, which screen readers see as a list of
    // cards with the selection.
    // The open shelf's cards keep saying how long ago each copy was.
    void theCardsKeepUpWithTheClock() {
        LaunchedTavo t;
        t.history().saveClip(clipOf(ClipType::Text, QStringLiteral("a while ago"), 20));
        t.shelf().showShelf();
        const QString then = card(t.shelf(), 0, ClipModel::WhenRole).toString();
        QVERIFY2(then.contains(QStringLiteral("second")), qPrintable(then));
        QSignalSpy told(&t.shelf().cards(), &QAbstractItemModel::dataChanged);
        QTRY_VERIFY(card(t.shelf(), 0, ClipModel::WhenRole).toString() != then);
        QVERIFY(!told.isEmpty());
        QVERIFY(card(t.shelf(), 0, Qt::AccessibleTextRole)
                    .toString()
                    .contains(card(t.shelf(), 0, ClipModel::WhenRole).toString()));
    }

    void theCardsAreAListModel() {
        LaunchedTavo t;
        QAbstractItemModelTester tester(&t.shelf().cards(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int i = 0; i < 30; ++i)
            t.history().saveClip(clipOf(ClipType::Text, QStringLiteral("clip %1").arg(i), 30 - i));
        Clip link = clipOf(ClipType::Link, QStringLiteral("https://example.org"));
        link.edit().app() = QStringLiteral("Firefox");
        t.history().saveClip(link);
        t.shelf().showShelf();
        QApplication::setActiveWindow(ShelfWindow());
        const QAbstractItemModel& cards = t.shelf().cards();
        QCOMPARE(cards.rowCount(), 31);
        QCOMPARE(card(t.shelf(), 0, ClipModel::IdRole).toString(), IdOf(link));
        QCOMPARE(card(t.shelf(), 0, ClipModel::ClipTypeRole).toString(), QStringLiteral("Link"));
        QCOMPARE(card(t.shelf(), 1, ClipModel::TextRole).toString(), QStringLiteral("clip 29"));
        const QString spoken = card(t.shelf(), 0, Qt::AccessibleTextRole).toString();
        for (const QString& said :
             {QStringLiteral("Link"), QStringLiteral("Firefox"), QStringLiteral("example.org")})
            QVERIFY2(spoken.contains(said), qPrintable(spoken));

        // A search changes the rows, not the view that shows them.
        QAbstractItemView* view = cardsView(t.shelf());
        QTest::keyClicks(ShelfSearchField(), QStringLiteral("clip 2"));
        QTRY_COMPARE(cards.rowCount(), 11); // clip 2 and clip 20 to clip 29
        QCOMPARE(cardsView(t.shelf()), view);
        ShelfSearchField()->clear();
        QTRY_COMPARE(cards.rowCount(), 31);
        t.history().saveClip(clipOf(ClipType::Text, QStringLiteral("newest")));
        QCOMPARE(cards.rowCount(), 32);

        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 32);
        QVERIFY(list->child(1)->text(QAccessible::Name).contains(QStringLiteral("Firefox")));
        QAccessibleTableInterface* table = list->tableInterface();
        QVERIFY(table);
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
        QVERIFY(t.shelf().key(&right));
        QCOMPARE(table->selectedCellCount(), 2);
        QVERIFY(table->selectedCells()
                    .last()
                    ->text(QAccessible::Name)
                    .contains(QStringLiteral("Firefox")));
    }

    // Keys alone, pressed on the shelf's window, move the cards' current card
    // and the selection, and what a screen reader reads of the view follows:
    // its table of cells has that card selected, and the focus is on it.
    void arrowKeysAreReadOut_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("card");
        QTest::newRow("right") << QList<int>{Qt::Key_Right} << 1;
        QTest::newRow("right twice") << QList<int>{Qt::Key_Right, Qt::Key_Right} << 2;
        QTest::newRow("right, left") << QList<int>{Qt::Key_Right, Qt::Key_Left} << 0;
        QTest::newRow("end") << QList<int>{Qt::Key_End} << 4;
        QTest::newRow("end, up") << QList<int>{Qt::Key_End, Qt::Key_Up} << 3;
    }

    void arrowKeysAreReadOut() {
        QFETCH(QList<int>, keys);
        QFETCH(int, card);
        LaunchedTavo t;
        for (int i = 0; i < 5; ++i)
            t.history().saveClip(clipOf(ClipType::Text, QStringLiteral("card %1").arg(i), 10 - i));
        t.shelf().showShelf();
        QApplication::setActiveWindow(ShelfWindow());
        QAbstractItemView* view = cardsView(t.shelf());
        for (int key : keys)
            QTest::keyClick(ShelfWindow()->windowHandle(), Qt::Key(key));

        QCOMPARE(view->currentIndex().row(), card);
        QCOMPARE(t.shelf().selection(), std::set<int>{card});
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        QVERIFY(list && list->tableInterface());
        const QList<QAccessibleInterface*> selected = list->tableInterface()->selectedCells();
        QCOMPARE(selected.size(), 1);
        const QString spoken = QStringLiteral("card %1").arg(4 - card); // newest first
        QVERIFY2(selected.first()->text(QAccessible::Name).contains(spoken),
                 qPrintable(selected.first()->text(QAccessible::Name)));
        QAccessibleInterface* focused = list->focusChild();
        QVERIFY(focused);
        QVERIFY2(focused->text(QAccessible::Name).contains(spoken),
                 qPrintable(focused->text(QAccessible::Name)));
    }

    void thumbnailsForVisibleLocalFiles() {
        LaunchedTavo t;
        t.platform.fakeThumbnailer.images.insert(QStringLiteral("/tmp/seen.png"),
                                                 QImage(8, 8, QImage::Format_RGB32));
        auto fileClip = [&](const QByteArray& url, const QString& device) {
            Clip clip = TextClip(QStringLiteral("f"), ClipType::File,
                                 {Item({{PasteboardType::FileUrl, url}})});
            clip.edit().device() = device;
            return clip;
        };
        t.history().saveClip(fileClip("file:///tmp/elsewhere.png", QStringLiteral("Other Mac")));
        t.history().saveClip(fileClip("file:///tmp/none.txt", t.history().deviceName()));
        t.history().saveClip(fileClip("file:///tmp/seen.png", t.history().deviceName()));
        t.history().saveClip(fileClip("file:///tmp/seen.png",
                                      t.history().deviceName())); // the same file twice, in view
        t.shelf().showShelf();
        // One request per file, never for another computer's; the one with a
        // picture shows it on both of its cards.
        QTRY_COMPARE(t.platform.fakeThumbnailer.calls.load(), 2);
        auto withPreview = [&] {
            int count = 0;
            for (int row = 0; row < t.shelf().cards().rowCount(); ++row)
                count += card(t.shelf(), row, ClipModel::FilePreviewRole).value<QImage>().isNull()
                             ? 0
                             : 1;
            return count;
        };
        QTRY_COMPARE(withPreview(), 2);
        QTest::qWait(50); // the file without a picture has answered too
        // Failures are remembered: a refresh asks nobody again.
        t.shelf().refresh();
        QTest::qWait(20);
        QCOMPARE(t.platform.fakeThumbnailer.calls.load(), 2);
    }

    void aLocalhostFileAddressIsAFileHere() {
        LaunchedTavo t;
        t.platform.fakeThumbnailer.images.insert(QStringLiteral("/tmp/seen.png"),
                                                 QImage(8, 8, QImage::Format_RGB32));
        Clip clip = TextClip(QStringLiteral("f"), ClipType::File,
                             {Item({{PasteboardType::FileUrl, "file://localhost/tmp/seen.png"}})});
        clip.edit().device() = t.history().deviceName();
        t.history().saveClip(clip);
        t.shelf().showShelf();
        QTRY_VERIFY(!card(t.shelf(), 0, ClipModel::FilePreviewRole).value<QImage>().isNull());
    }
};

TAVO_TEST_MAIN(TestShelf)
#include "test_shelf.moc"
