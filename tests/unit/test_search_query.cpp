// The search field's query: whether a text holds it, whatever the case, on
// the path of its own that ASCII queries take through ASCII texts and on
// Qt's Unicode path for everything else.

#include "shelf/search_query.h"
#include "test_support.h"

class TestSearchQuery : public QObject {
    Q_OBJECT
  private slots:
    void queryInText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        auto row = [](const char* name, const char16_t* text, const char16_t* query, bool found) {
            QTest::newRow(name) << QString::fromUtf16(text) << QString::fromUtf16(query) << found;
        };
        // ASCII text, ASCII query: looked for from the query's rarest letter.
        row("the whole text", u"Build", u"bUILD", true);
        row("at an odd offset", u"xab", u"AB", true);
        row("after near misses at odd and even offsets", u"aaab", u"ab", true);
        row("rarest letter at an odd place in the query", u"banana aqaba", u"AQA", true);
        row("rarest letter in the other case at an odd offset", u"xQa", u"qa", true);
        row("rarest letter first in the text, needed second", u"qa", u"aq", false);
        row("rarest letter both too early and in place", u"qaqa", u"aqa", true);
        row("digits and signs", u"room 101", u"M 1", true);
        row("wrong in the last letter", u"build lo", u"d lox", false);
        row("query longer than the text", u"log", u"log end", false);
        row("query running past the text's end", u"xxqz", u"qzz", false);
        row("query longer than an empty text", u"", u"a", false);
        row("empty query", u"anything", u"", true);
        // Non-ASCII text, ASCII query.
        row("non-ASCII text", u"Café au lait", u"AU LAIT", true);
        row("accented letters are letters of their own", u"Café", u"cafe", false);
        row("a character whose high byte is the letter", u"\u6100", u"a", false);
        row("a character whose low byte is the letter", u"\u0161", u"a", false);
        row("the letter after a character holding its byte", u"\u6100a", u"A", true);
        row("Kelvin sign folds to k", u"300 \u212A", u"300 k", true);
        row("long s folds to s", u"\u017Fun", u"SUN", true);
        // Non-ASCII query.
        row("non-ASCII query", u"ÉCOLE", u"école", true);
        row("non-ASCII query in ASCII text", u"ecole", u"école", false);
        row("non-ASCII query longer than the text", u"é", u"éé", false);
    }

    void queryInText() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, found);
        QCOMPARE(SearchQuery(query).in(text), found);
    }
};

TAVO_TEST_MAIN(TestSearchQuery)
#include "test_search_query.moc"
