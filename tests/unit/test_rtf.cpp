// RTF: what the reader makes of small documents, broken ones, and what the
// writer writes so that it reads back the same.

#include "history/rtf.h"
#include "list_markers.h"
#include "test_support.h"

#include <QDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The document as text: fragments "styles:text" joined by "|", paragraphs by
// "¶", each list item after its marker. Styles: B bold, I italic, U underline,
// S strikethrough, then the size in points and the colour when set, and
// "@address" for a link.
QString describe(const QTextDocument& document) {
    QStringList blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QStringList fragments;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QString styles;
            if (f.fontWeight() >= QFont::Bold) styles += u'B';
            if (f.fontItalic()) styles += u'I';
            if (f.fontUnderline()) styles += u'U';
            if (f.fontStrikeOut()) styles += u'S';
            if (f.fontPointSize() > 0)
                styles += QString::number(f.fontPointSize());
            else if (f.hasProperty(QTextFormat::FontPixelSize))
                styles += QString::number(f.intProperty(QTextFormat::FontPixelSize) * 0.75);
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                styles += f.foreground().color().name();
            if (f.isAnchor()) styles += u'@' + f.anchorHref();
            fragments.append(styles + u':' + it.fragment().text());
        }
        blocks.append(ListMarkerShown(block) + fragments.join(u'|'));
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

class TestRtf : public QObject {
    Q_OBJECT
  private slots:
    void reading_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("described");
        auto row = [](const char* name, const char* rtf, const char* described) {
            QTest::newRow(name) << QByteArray(rtf) << QString::fromUtf8(described);
        };
        row("plain", R"({\rtf1\ansi Hello})", ":Hello");
        row("bold on and off", R"({\rtf1 \b bold\b0  plain})", "B:bold|: plain");
        row("italic, underline, strike", R"({\rtf1 \i a\i0 \ul b\ulnone \strike c\strike0 d})",
            "I:a|U:b|S:c|:d");
        row("groups restore", R"({\rtf1 {\b {\i bi} b} n})", "BI:bi|B: b|: n");
        row("plain resets", R"({\rtf1 \b\i\ul x\plain y})", "BIU:x|:y");
        row("paragraphs and lines", "{\\rtf1 a\\par b\\line c\\tab d}", ":a¶:b\u2028c\td");
        row("escaped characters", R"({\rtf1 \{x\} \\ y\~z})", ":{x} \\ y\u00A0z");
        row("size and colour",
            R"({\rtf1{\colortbl;\red255\green0\blue0;}\fs48\cf1 big red\cf0\fs0 end})",
            "24#ff0000:big red|:end");
        row("unicode, one fallback byte", R"({\rtf1 caf\u233?s})", ":cafés");
        row("unicode, no fallback", R"({\rtf1\uc0 caf\u233 s})", ":cafés");
        row("unicode, two fallback bytes", R"({\rtf1\uc2 caf\u233\'e9\'e9s})", ":cafés");
        row("negative unicode", R"({\rtf1 \u-3913?})", ":\uF0B7");
        row("surrogate pair", R"({\rtf1 \u-10179?\u-8704?})", ":😀");
        row("lone surrogate", R"({\rtf1 a\u-10179?b})", ":a\uFFFDb");
        row("unicode out of range", R"({\rtf1 \u99999?x})", ":\uFFFDx");
        row("code page 1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", ":café");
        row("code page 1251", R"({\rtf1\ansi\ansicpg1251 \'ef\'f0\'e8})", ":при");
        row("unknown code page", R"({\rtf1\ansicpg99999 caf\'e9})", ":café");
        row("skipped destinations",
            R"({\rtf1{\fonttbl{\f0 Arial;}}{\stylesheet{\s0 Normal;}}{\info{\title T}})"
            R"({\*\generator W}{\pict\pngblip 89504e}x})",
            ":x");
        row("binary data skipped", "{\\rtf1 a\\bin3 }}}b}", ":ab");
        row("binary data longer than the text", "{\\rtf1 a\\bin999999 xyz}", ":a");
        row("missing closing braces", R"({\rtf1 {\b a)", "B:a");
        row("text after the end", R"({\rtf1 a}b)", ":a");
        // Lists as word processors write them: a list table, an override
        // table naming its lists, and each item's marker written out.
        row("bulleted list",
            R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\u8226 ?;}}\listid7}})"
            R"({\*\listoverridetable{\listoverride\listid7\ls1}})"
            R"(\pard\ls1{\listtext \u8226 ?\tab}one\par{\listtext \u8226 ?\tab}two\par\pard after})",
            "• :one¶• :two¶:after");
        row("numbered list with a prefix and a suffix",
            R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc2{\leveltext\'03(\'00);}}\listid1}})"
            R"({\*\listoverridetable{\listoverride\listid1\ls4}})"
            R"(\pard\ls4{\listtext (i)\tab}one\par{\listtext (ii)\tab}two})",
            "(i) :one¶(ii) :two");
        row("nested items count again under each item",
            R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc0{\leveltext\'02\'00.;}})"
            R"({\listlevel\levelnfc4{\leveltext\'02\'01.;}}\listid1}})"
            R"({\*\listoverridetable{\listoverride\listid1\ls1}})"
            R"(\pard\ls1 a\par\ilvl1 b\par c\par\ilvl0 d\par\ilvl1 e})",
            "1. :a¶    a. :b¶    b. :c¶2. :d¶    a. :e");
        row("indent from the paragraph",
            R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\'95;}}\listid1}})"
            R"({\*\listoverridetable{\listoverride\listid1\ls1}}\pard\ls1\li2160 deep})",
            "        • :deep");
        row("bullet glyphs",
            R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01o;}})"
            R"({\listlevel\levelnfc23{\leveltext\'01\u-3929 ?;}}\listid1}})"
            R"({\*\listoverridetable{\listoverride\listid1\ls1}}\pard\ls1 o\par\ilvl1 sq})",
            "◦ :o¶    ▪ :sq");
        row("an item's marker stays when its list is unknown",
            R"({\rtf1{\listtext \'95\tab}one\par\ls3{\listtext 2.\tab}two})",
            ":\u2022\tone¶:2.\ttwo");
        row("a level without a marker",
            R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc255{\leveltext\'00;}}\listid1}})"
            R"({\*\listoverridetable{\listoverride\listid1\ls1}}\pard\ls1 one})",
            ":one");
        row("a list table inside a skipped group",
            R"({\rtf1{\*\unknown{\*\listtable{\list{\listlevel\levelnfc0}\listid1}})"
            R"({\*\listoverridetable{\listoverride\listid1\ls1}}}\pard\ls1 one})",
            ":one");
        row("link",
            R"({\rtf1 see {\field{\*\fldinst{HYPERLINK "https://example.org/a?b=1"}})"
            R"({\fldrslt{\ul here}}} now})",
            ":see |U@https://example.org/a?b=1:here|: now");
        row("link without quotes, a switch after it",
            R"({\rtf1{\field{\fldinst HYPERLINK https://example.org \\o "tip"}{\fldrslt x}}})",
            "@https://example.org:x");
        row("link to a place in the document",
            R"({\rtf1{\field{\*\fldinst HYPERLINK \\l "top"}{\fldrslt x}}})", ":x");
        row("another field", R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 3}} y})", ":3 y");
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

    void listsAndLinksFromOtherPrograms_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("described");
        // Written by hand as those programs write: each item's marker written
        // out before it, Word's \pard inside it; bullets in a symbol font's
        // private area; a letter o for a nested bullet; a suffix of ")".
        QTest::newRow("word processor")
            << QStringLiteral("word-processor-lists.rtf")
            << QString::fromUtf8("11:Shopping, as |U11#0563c1@https://example.org/list:the list|"
                                 "11: says:¶• 11:milk¶• 11:eggs¶    ◦ 11:free range¶a) 11:mix¶"
                                 "b) 11:bake¶11:Done.¶");
        // Paragraphs ended by a backslash, list properties kept from one to the next.
        QTest::newRow("text editor")
            << QStringLiteral("text-editor-lists.rtf")
            << QString::fromUtf8("12:Read |U12#0000e9@https://example.org/:this|12: first¶"
                                 "• 12:milk¶• 12:eggs¶1. 12:mix¶2. 12:bake");
    }

    void listsAndLinksFromOtherPrograms() {
        QFETCH(QString, name);
        QFETCH(QString, described);
        const auto document = ReadRtf(fixtureBytes(name));
        QVERIFY(document);
        QCOMPARE(describe(*document), described);
        // Written again, the lists and links read back the same.
        const auto again = ReadRtf(WriteRtf(*document));
        QVERIFY(again);
        QCOMPARE(describe(*again), described);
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
        auto add = [&](const QString& text, std::function<void(QTextCharFormat&)> style) {
            QTextCharFormat format;
            style(format);
            cursor.insertText(text, format);
        };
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
        add(QStringLiteral(" 16 pixels"),
            [](QTextCharFormat& f) { f.setProperty(QTextFormat::FontPixelSize, 16); });
        cursor.insertBlock();
        add(QStringLiteral("see "), [](QTextCharFormat&) {});
        add(QStringLiteral("the guide"), [](QTextCharFormat& f) {
            f.setAnchor(true);
            f.setAnchorHref(QStringLiteral("https://example.org/{a}\\b?c=d"));
            f.setFontUnderline(true);
        });
        add(QStringLiteral(" now"), [](QTextCharFormat&) {});

        // Lists: bullets, one nested in them, numbers with a prefix and a
        // suffix, taken up again after a paragraph and ending on an empty item.
        auto listOf = [](QTextListFormat::Style style, int indent) {
            QTextListFormat format;
            format.setStyle(style);
            format.setIndent(indent);
            return format;
        };
        cursor.insertBlock();
        cursor.createList(listOf(QTextListFormat::ListDisc, 1));
        add(QStringLiteral("milk"), [](QTextCharFormat&) {});
        cursor.insertBlock();
        add(QStringLiteral("eggs"), [](QTextCharFormat&) {});
        cursor.insertBlock();
        cursor.createList(listOf(QTextListFormat::ListCircle, 2));
        add(QStringLiteral("free range"), [](QTextCharFormat&) {});
        cursor.insertBlock();
        QTextListFormat numbers = listOf(QTextListFormat::ListUpperRoman, 1);
        numbers.setNumberPrefix(QStringLiteral("("));
        numbers.setNumberSuffix(QStringLiteral(")"));
        QTextList* steps = cursor.createList(numbers);
        add(QStringLiteral("mix"), [](QTextCharFormat&) {});
        cursor.insertBlock(QTextBlockFormat());
        add(QStringLiteral("wait"), [](QTextCharFormat&) {});
        cursor.insertBlock();
        steps->add(cursor.block());
        add(QStringLiteral("bake"), [](QTextCharFormat&) {});
        cursor.insertBlock();
        cursor.createList(listOf(QTextListFormat::ListSquare, 1));

        const QByteArray rtf = WriteRtf(document);
        // Everything outside ASCII is written as UTF-16 units.
        for (const char c : rtf)
            QVERIFY(uchar(c) < 0x80);
        QVERIFY(rtf.contains("\\u-10179?\\u-8704?")); // 😀 as its surrogate pair
        const auto back = ReadRtf(rtf);
        QVERIFY(back);
        QCOMPARE(
            describe(*back),
            QString::fromUtf8(":plain {braces} \\ back |B:bold|I: italic¶U:under|S:struck|"
                              "BIUS:\tcafé при 😀\u00A0end¶20#c80a0a:red 20|12: 16 pixels¶"
                              ":see |U@https://example.org/{a}\\b?c=d:the guide|: now¶"
                              "• :milk¶• :eggs¶    ◦ :free range¶(I) :mix¶:wait¶(II) :bake¶▪ "));
        QCOMPARE(describe(*back), describe(document));
        QCOMPARE(back->toPlainText(), document.toPlainText());
    }
};

TAVO_TEST_MAIN(TestRtf)
#include "test_rtf.moc"
