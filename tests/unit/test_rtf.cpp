// RTF: what the reader makes of small documents, broken ones, and what the
// writer writes so that it reads back the same.

#include "history/rtf.h"
#include "test_support.h"

#include <QDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The document as text: fragments "styles:text" joined by "|", paragraphs by "¶".
// Styles: B bold, I italic, U underline, S strikethrough, then the size in
// points and the colour when set.
QString describe(const QTextDocument& document) {
    QStringList blocks;
    // Steps by QTextBlock, so an empty paragraph still adds an empty string; text that ends in a
    // paragraph break therefore shows a trailing "¶".
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QStringList fragments;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QString styles;
            if (f.fontWeight() >= QFont::Bold) styles += u'B';
            if (f.fontItalic()) styles += u'I';
            if (f.fontUnderline()) styles += u'U';
            if (f.fontStrikeOut()) styles += u'S';
            // fontPointSize() is 0 when no size was set, so text without a size gets no number.
            if (f.fontPointSize() > 0) styles += QString::number(f.fontPointSize());
            // foreground() gives a default brush when none was set, so the property is tested
            // first to tell "no colour" from a real one.
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                styles += f.foreground().color().name();
            // The colon is written even with no styles, which is why plain text is expected as
            // ":Hello".
            fragments.append(styles + u':' + it.fragment().text());
        }
        blocks.append(fragments.join(u'|'));
    }
    return blocks.join(u'¶');
}

// A null result from ReadRtf becomes a fixed string, so refusals can sit in the same table as
// successful reads.
QString read(const QByteArray& rtf) {
    const auto document = ReadRtf(rtf);
    return document ? describe(*document) : QStringLiteral("could not read");
}

QString fixture(const QString& name) {
    return QStringLiteral(TAVO_FIXTURES "/rtf/") + name;
}

// A file that cannot be opened gives empty bytes, which the reader refuses, so a missing fixture
// fails the caller's check for a document.
QByteArray fixtureBytes(const QString& name) {
    QFile file(fixture(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots as tests and pairs reading() with the rows of reading_data(); the
// other slots build or load their own input.
class TestRtf : public QObject {
    Q_OBJECT
  private slots:
    void reading_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("described");
        // The input is taken as a C string, so it ends at the first NUL; the expected text is
        // decoded as UTF-8.
        auto row = [](const char* name, const char* rtf, const char* described) {
            QTest::newRow(name) << QByteArray(rtf) << QString::fromUtf8(described);
        };
        row("plain", R"({\rtf1\ansi Hello})", ":Hello");
        // The first space after \b0 ends the control word and the second is text, hence ": plain"
        // with its leading space.
        row("bold on and off", R"({\rtf1 \b bold\b0  plain})", "B:bold|: plain");
        row("italic, underline, strike", R"({\rtf1 \i a\i0 \ul b\ulnone \strike c\strike0 d})",
            "I:a|U:b|S:c|:d");
        // A closing brace brings back the formatting from before its group: BI falls to B, then to
        // none.
        row("groups restore", R"({\rtf1 {\b {\i bi} b} n})", "BI:bi|B: b|: n");
        row("plain resets", R"({\rtf1 \b\i\ul x\plain y})", "BIU:x|:y");
        row("paragraphs and lines", "{\\rtf1 a\\par b\\line c\\tab d}", ":a¶:b\u2028c\td");
        row("escaped characters", R"({\rtf1 \{x\} \\ y\~z})", ":{x} \\ y\u00A0z");
        // \fs counts half-points, so 48 gives 24. The empty entry before the first semicolon is
        // colour 0, which makes red colour 1; \cf0 and \fs0 clear both settings.
        row("size and colour",
            R"({\rtf1{\colortbl;\red255\green0\blue0;}\fs48\cf1 big red\cf0\fs0 end})",
            "24#ff0000:big red|:end");
        row("unicode, one fallback byte", R"({\rtf1 caf\u233?s})", ":cafés");
        row("unicode, no fallback", R"({\rtf1\uc0 caf\u233 s})", ":cafés");
        // Each \'e9 counts as one fallback byte, though it takes four characters to write.
        row("unicode, two fallback bytes", R"({\rtf1\uc2 caf\u233\'e9\'e9s})", ":cafés");
        row("negative unicode", R"({\rtf1 \u-3913?})", ":\uF0B7");
        row("surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", ":😀");
        row("lone surrogate", R"({\rtf1 a\u-10179?b})", ":a\uFFFDb");
        // A number too big for 16 bits becomes U+FFFD, and its fallback "?" is still skipped.
        row("unicode out of range", R"({\rtf1 \u99999?x})", ":\uFFFDx");
        row("code page 1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", ":café");
        row("code page 1251", R"({\rtf1\ansi\ansicpg1251 \'ef\'f0\'e8})", ":при");
        // The expected é is the same as in the 1252 row: an unknown page does not make the
        // document unreadable.
        row("unknown code page", R"({\rtf1\ansicpg99999 caf\'e9})", ":café");
        row("skipped destinations",
            R"({\rtf1{\fonttbl{\f0 Arial;}}{\stylesheet{\s0 Normal;}}{\info{\title T}})"
            R"({\*\generator W}{\pict\pngblip 89504e}x})",
            ":x");
        // The three braces are data counted by \bin3; read as syntax, they would close the
        // document before "b".
        row("binary data skipped", "{\\rtf1 a\\bin3 }}}b}", ":ab");
        // The count runs past the input, so the rest is swallowed and the text before it is kept.
        row("binary data longer than the text", "{\\rtf1 a\\bin999999 xyz}", ":a");
        row("missing closing braces", R"({\rtf1 {\b a)", "B:a");
        row("text after the end", R"({\rtf1 a}b)", ":a");
        row("not rtf", "hello", "could not read");
        row("empty", "", "could not read");
        row("plain text starting with a brace", "{rtf1 x}", "could not read");
        row("binary bytes", "\x89PNG\r\n\x1a\n\0\0", "could not read");
    }

    void reading() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, described);
        QCOMPARE(read(rtf), described);
    }

    // Both inputs have balanced braces, so depth alone decides: 301 open groups are refused and
    // 101 are read. The reader's limit may move between those two.
    void deepNestingIsRefused() {
        QByteArray deep = "{\\rtf1 ";
        deep += QByteArray(300, '{') + "x" + QByteArray(300, '}') + "}";
        QCOMPARE(read(deep), QStringLiteral("could not read"));
        QByteArray fine = "{\\rtf1 ";
        fine += QByteArray(100, '{') + "x" + QByteArray(100, '}') + "}";
        QCOMPARE(read(fine), QStringLiteral(":x"));
    }

    void aSevenMegabyteDocumentReads() {
        QByteArray rtf = "{\\rtf1\\ansi ";
        const QByteArray piece = "plain {\\b bold} caf\\'e9 \\u8364?\\par\n";
        // A piece is 36 bytes, so this comes to 203889 whole pieces.
        const int pieces = 7 * 1024 * 1024 / int(piece.size());
        rtf.reserve(pieces * piece.size() + 2);
        for (int i = 0; i < pieces; ++i)
            rtf += piece;
        rtf += '}';
        const auto document = ReadRtf(rtf);
        QVERIFY(document);
        // Every \par opens a new paragraph, so the last one leaves an empty block after it.
        QCOMPARE(document->blockCount(), pieces + 1);
        QCOMPARE(document->begin().text(), QString::fromUtf8("plain bold café €"));
    }

    void aWordProcessorDocument() {
        // Written by hand the way word processors write: tables, a style
        // sheet, \pard, fonts and colours, a field, smart quotes.
        const auto document = ReadRtf(fixtureBytes(QStringLiteral("word-processor.rtf")));
        QVERIFY(document);
        QCOMPARE(describe(*document),
                 QString::fromUtf8("11:Dear Ana,¶11:The |B11:invoice|11: is due on |I11:Friday|11:."
                                   "¶11:\u201CThanks\u201D \u2014 |U11#1f4e79:Ben¶"));
        // describe() leaves out font families, so the font table's effect is checked here.
        QCOMPARE(document->begin().begin().fragment().charFormat().fontFamilies().toStringList(),
                 QStringList{QStringLiteral("Liberation Serif")});
    }

    void everyKeptFixtureReads() {
        // Inputs found while fuzzing the reader: each must give a document or
        // "could not read", without a crash.
        const QDir corpus(QStringLiteral(TAVO_FIXTURES "/rtf"));
        const QStringList files = corpus.entryList(QDir::Files);
        // Without this, an empty or missing folder would pass, as the loop would check nothing.
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto document = ReadRtf(file.readAll());
            // A null document is accepted here. Even an empty QTextDocument counts one character,
            // its final paragraph separator.
            if (document) QVERIFY(document->characterCount() >= 1);
        }
    }

    void writingReadsBack() {
        QTextDocument document;
        QTextCursor cursor(&document);
        // Starts from a fresh format on every call, so no style carries over from the text before.
        auto add = [&](const QString& text, std::function<void(QTextCharFormat&)> style) {
            QTextCharFormat format;
            style(format);
            cursor.insertText(text, format);
        };
        // Braces and backslashes are RTF syntax, so they come back as text only if the writer
        // escapes them.
        add(QStringLiteral("plain {braces} \\ back "), [](QTextCharFormat&) {});
        add(QStringLiteral("bold"), [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); });
        add(QStringLiteral(" italic"), [](QTextCharFormat& f) { f.setFontItalic(true); });
        cursor.insertBlock();
        add(QStringLiteral("under"), [](QTextCharFormat& f) { f.setFontUnderline(true); });
        add(QStringLiteral("struck"), [](QTextCharFormat& f) { f.setFontStrikeOut(true); });
        add(QString::fromUtf8("\tcafé при 😀\u00A0end"), [](QTextCharFormat& f) {
            f.setFontWeight(QFont::Bold);
            f.setFontItalic(true);
            f.setFontUnderline(true);
            f.setFontStrikeOut(true);
        });
        cursor.insertBlock();
        add(QStringLiteral("red 20"), [](QTextCharFormat& f) {
            f.setFontPointSize(20);
            f.setForeground(QColor(200, 10, 10));
        });

        const QByteArray rtf = WriteRtf(document);
        // Everything outside ASCII is written as UTF-16 units.
        for (const char c : rtf)
            QVERIFY(uchar(c) < 0x80);
        // 😀 is U+1F600, in UTF-16 D83D DE00; as signed numbers, 55357 - 65536 = -10179 and 56832 -
        // 65536 = -8704.
        QVERIFY(rtf.contains("\\u-10179?\\u-8704?")); // 😀 as its surrogate pair
        const auto back = ReadRtf(rtf);
        QVERIFY(back);
        // Compares styles, sizes and colours as well as text. It also keeps the no-break space
        // distinct, which toPlainText() turns into an ordinary space.
        QCOMPARE(describe(*back), describe(document));
        QCOMPARE(back->toPlainText(), document.toPlainText());
    }
};

TAVO_TEST_MAIN(TestRtf)
#include "test_rtf.moc"
