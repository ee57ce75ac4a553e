// The shelf as it is drawn: a card's text within its edges, its tool tip,
// the app and time in its header, the ring of a selected card, and the
// filter pop-ups' widths.

#include "fixtures.h"
#include "shelf/card_delegate.h"
#include "shelf/card_layout.h"
#include "shelf/clip_model.h"
#include "shelf/filter_menu.h"
#include "shelf/history_panel.h"
#include "test_support.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QToolTip>

namespace {

QFont pixelFont(int size) {
    QFont font;
    font.setPixelSize(size);
    return font;
}

// What the first card of the shelf says in this role.
QVariant firstCard(const Shelf& shelf, int role) {
    return shelf.cards().index(0, 0).data(role);
}

// What a tool tip of this text shows: markup as the label renders it.
QString shownToolTip(const QString& tip) {
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

QString withoutSpaces(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Clip clipFrom(const QString& app, const QString& text, double age = 0) {
    Clip clip = TextClip(text);
    clip.edit().app() = app;
    clip.edit().date = Now() - age;
    return clip;
}

} // namespace

class TestCards : public QObject {
    Q_OBJECT
  private slots:
    void init() { ResetUserFiles(); }

    // A word longer than the card's line is broken inside, where the line
    // ends; other words still break between them.
    void cardTextStaysWithinTheCard_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("breaksWords");
        QTest::newRow("600-character token") << QString(600, u'x') << true;
        QTest::newRow("an address among words")
            << QStringLiteral("see https://example.org/") + QString(180, u'a') +
                   QStringLiteral(" for the rest")
            << true;
        QTest::newRow("words")
            << QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(6) << false;
    }

    void cardTextStaysWithinTheCard() {
        QFETCH(QString, text);
        QFETCH(bool, breaksWords);
        const StripGeometry geometry = ShelfGeometry(292);
        const int width = geometry.cardWidth - 26;
        QTextLayout layout;
        const WrappedText wrapped =
            WrapCardText(layout, text, pixelFont(14), width, std::numeric_limits<qreal>::max());
        QVERIFY(layout.lineCount() > 1);
        QVERIFY(!wrapped.cut);
        qsizetype covered = 0;
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            QVERIFY2(line.naturalTextWidth() <= width,
                     qPrintable(
                         QStringLiteral("line %1 is %2 wide").arg(i).arg(line.naturalTextWidth())));
            QCOMPARE(line.textStart(), covered);
            covered += line.textLength();
            // Between words, a line starts where a word does.
            if (!breaksWords && i > 0) QCOMPARE(text.at(line.textStart() - 1), u' ');
        }
        QCOMPARE(covered, text.size());

        // The card measures the lines it draws: the token fills it, and fades.
        LaunchedTavo t;
        t.history().saveClip(TextClip(text));
        t.shelf().showShelf();
        const auto [height, cut] = CardTextHeight(text, width, geometry.bodyHeight);
        QVERIFY(height > 2 * QFontMetrics(pixelFont(14)).height());
        QCOMPARE(cut, wrapped.height > geometry.bodyHeight - 21);
        QCOMPARE(firstCard(t.shelf(), ClipModel::FadeRole).toBool(), cut);
    }

    // A card's tool tip is a glimpse: a few lines of a sensible width, cut
    // with "…", and text that looks like markup shows as typed.
    void cardToolTips_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("hello") << false;
        QTest::newRow("2,000 characters of words")
            << QStringLiteral("lorem ipsum dolor sit amet ").repeated(75) << true;
        QTest::newRow("one 2,000-character token") << QString(2000, u'x') << true;
        QTest::newRow("forty short lines") << QStringLiteral("a line\n").repeated(40) << true;
        QTest::newRow("three lines") << QStringLiteral("one\ntwo\nthree") << false;
        QTest::newRow("markup") << QStringLiteral("<b>bold</b> and <i>not</i>") << false;
    }

    void cardToolTips() {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        LaunchedTavo t;
        t.history().saveClip(TextClip(text));
        t.shelf().showShelf();
        const QString shown = shownToolTip(firstCard(t.shelf(), Qt::ToolTipRole).toString());
        const QStringList lines = shown.split(u'\n');
        QVERIFY2(lines.size() <= 5, qPrintable(shown));
        QVERIFY2(shown.size() <= 320, qPrintable(shown));
        const QFontMetricsF metrics(QToolTip::font());
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= 420, qPrintable(line));
        QCOMPARE(shown.endsWith(u'…'), cut);
        // What it shows is the start of the text, nothing left out on the way.
        const QString whole = QStringLiteral("Ctrl+1 · ") + text.trimmed();
        if (cut)
            QVERIFY2(withoutSpaces(whole).startsWith(withoutSpaces(shown.chopped(1))),
                     qPrintable(shown));
        else
            QCOMPARE(shown, whole);
    }

    // The header's second line keeps the time whole and cuts the app's name.
    // Where not even a few letters of the name fit, the time is alone (the
    // app's icon is beside it).
    void theHeaderKeepsTheTime_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("name"); // whole, cut or none
        const QString longName = QStringLiteral("An Extraordinarily Long Word Processor Name");
        QTest::newRow("short name") << QStringLiteral("Files") << 292 << QStringLiteral("whole");
        QTest::newRow("long name") << longName << 292 << QStringLiteral("cut");
        QTest::newRow("long name, compact card") << longName << 175 << QStringLiteral("none");
    }

    void theHeaderKeepsTheTime() {
        QFETCH(QString, app);
        QFETCH(int, height);
        QFETCH(QString, name);
        LaunchedTavo t;
        t.tavo.settings().setValue(SettingsKey::Height, height);
        t.history().saveClip(clipFrom(app, QStringLiteral("x"), 15 * 60));
        t.shelf().showShelf();
        const int width = t.shelf().cardRect(0).width();
        QCOMPARE(width, ShelfGeometry(height).cardWidth);
        const QString when = firstCard(t.shelf(), ClipModel::WhenRole).toString();
        QVERIFY(!when.isEmpty());
        const QString shown = firstCard(t.shelf(), ClipModel::DetailRole).toString();
        QVERIFY2(QFontMetrics(pixelFont(11)).horizontalAdvance(shown) <= width - 71,
                 qPrintable(shown));
        if (name == u"none") {
            QCOMPARE(shown, when);
            return;
        }
        QVERIFY2(shown.endsWith(QStringLiteral(" · ") + when), qPrintable(shown));
        const QString appShown = shown.chopped(when.size() + 3);
        if (name == u"whole") {
            QCOMPARE(appShown, app);
        } else {
            QVERIFY2(appShown.endsWith(u'…') && appShown.size() >= 4, qPrintable(shown));
            QVERIFY(app.startsWith(appShown.chopped(1)));
        }
    }

    // On every header colour, with the desktop's accent or with an accent of
    // the header's own colour, the ring of a selected card stands out from
    // the header and from the body (3:1, as for any control's outline).
    void theSelectionRingShows_data() {
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("accentLikeHeader");
        for (const char* app : {"", "Notes", "Photos", "Messages"})
            for (bool alike : {false, true})
                QTest::addRow("%s, %s", *app ? app : "blue",
                              alike ? "accent of the header's colour" : "desktop accent")
                    << QString::fromLatin1(app) << alike;
    }

    void theSelectionRingShows() {
        QFETCH(QString, app);
        QFETCH(bool, accentLikeHeader);
        const QColor header = HeaderColor(clipFrom(app, QStringLiteral("x")));
        const StripGeometry geometry = ShelfGeometry(292);
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), QStringLiteral("Text"), ClipModel::TitleRole);
        model.setData(model.index(0, 0), header, ClipModel::HeaderColorRole);
        CardDelegate card;
        card.setHeaderHeight(geometry.headerHeight);
        QStyleOptionViewItem option;
        option.palette = QApplication::palette();
        if (accentLikeHeader) option.palette.setColor(QPalette::Highlight, header);
        option.rect = QRect(0, 0, geometry.cardWidth, geometry.cardHeight);
        option.state = QStyle::State_Enabled | QStyle::State_Selected;
        QImage drawn(option.rect.size(), QImage::Format_RGB32);
        drawn.fill(QColor(30, 30, 34)); // the shelf's backdrop
        QPainter painter(&drawn);
        card.paint(&painter, option, model.index(0, 0));
        painter.end();
        // Along the left edge, below the rounded corner: the ring's widest
        // contrast with what it surrounds, in the header and in the body.
        for (int y : {geometry.headerHeight / 2 + 4, geometry.headerHeight + 60}) {
            const QColor inside = drawn.pixelColor(9, y);
            double best = 0;
            for (int x = 0; x < 6; ++x)
                best = std::max(best, contrast(drawn.pixelColor(x, y), inside));
            QVERIFY2(best >= 3, qPrintable(QStringLiteral("%1:1 at y %2").arg(best).arg(y)));
        }
    }

    // The sources pop-up is as wide as its longest name up to a limit, with
    // the chosen name cut at its end past that, and its list shows every
    // name whole, however wide.
    void filterPopUpsShowWholeNames() {
        LaunchedTavo t;
        const QString longName = QStringLiteral("File Manager PCManFM");
        const QString longest = QStringLiteral("A Name Too Long For Any Toolbar, Given By An App "
                                               "That Says Everything About Itself At Once");
        for (const QString& app : {QStringLiteral("Files"), longName, longest})
            t.history().saveClip(clipFrom(app, QStringLiteral("x")));
        t.shelf().showShelf();
        // On a wide screen, where the toolbar has room for any name.
        ShelfWindow()->resize(3000, ShelfWindow()->height());
        FilterMenu* sources = nullptr;
        for (FilterMenu* menu : ShelfWindow()->findChildren<FilterMenu*>())
            if (menu->itemText(0) == u"All Sources") sources = menu;
        QVERIFY(sources);
        // Wide enough for the long name, not for the longest.
        QVERIFY(sources->width() < sources->fontMetrics().horizontalAdvance(longest));
        sources->setCurrentIndex(sources->findText(longName));
        QCOMPARE(sources->shownText(), longName);
        sources->setCurrentIndex(sources->findText(longest));
        const QString shown = sources->shownText();
        QVERIFY2(shown.endsWith(u'…') && longest.startsWith(shown.chopped(1)), qPrintable(shown));

        // The list is at least as wide as a menu of the same names needs.
        QMenu menu;
        for (int i = 0; i < sources->count(); ++i)
            menu.addAction(sources->itemIcon(i), sources->itemText(i));
        sources->showPopup();
        QWidget* list = sources->view()->window();
        QTRY_VERIFY(list->isVisible());
        QVERIFY2(
            list->width() >= menu.sizeHint().width(),
            qPrintable(QStringLiteral("%1 < %2").arg(list->width()).arg(menu.sizeHint().width())));
        sources->hidePopup();
    }
};

TAVO_TEST_MAIN(TestCards)
#include "test_cards.moc"
