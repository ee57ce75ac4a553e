// Clips and their records: creation, typed readers, plist and JSON round
// trips, and turning clips back into clipboard items.

#include "crafted_plist.h"
#include "fixtures.h"
#include "history/binary_plist.h"
#include "history/binary_plist_format.h"
#include "history/clip_record.h"
#include "history/history_snapshot.h"
#include "history/pasteboard.h"
#include "history/record.h"
#include "history/record_json.h"
#include "history/record_plist.h"
#include "platform/pasteboard_types.h"
#include "record_keys.h"
#include "test_support.h"

#include <QPoint>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <plist/plist.h>

namespace {

// libplist, the reference reader and writer of the format, converts between
// its binary and XML forms; Tavo's XML reading goes through libplist too.
QByteArray libplistToXml(const QByteArray& binary) {
    // A failed parse leaves root null, so the result is an empty array;
    // binaryFormatAgreesWithLibplist tests for that with isEmpty before it compares contents.
    plist_t root = nullptr;
    plist_from_bin(binary.constData(), uint32_t(binary.size()), &root);
    if (!root) return {};
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // The text is copied before plist_to_xml_free releases libplist's buffer. The length comes
    // from the library, so the copy does not depend on a terminating NUL.
    QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

// The reverse of libplistToXml with the same ownership: the tree and the output buffer belong to
// libplist, are copied from first, and are then released with its own functions. XML it cannot
// parse gives an empty array.
QByteArray libplistToBinary(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    if (!root) return {};
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    QByteArray out(bin, qsizetype(length));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// A hand-made bplist00 file: objects, then the offset table and trailer.
} // namespace

class TestRecords : public QObject {
    Q_OBJECT

    // A record with every value type the history file and the service carry.
    static QVariantMap everyType() {
        // The values are chosen to come back exactly. The fractions .125 and 1.5 are sums of
        // powers of two, so a double holds them without rounding; 1 << 40 does not fit in 32 bits;
        // the last character of the text takes two UTF-16 units. Bytes and date objects are left
        // out because JSON has no form for them; the property-list tests add their own.
        return {
            {QStringLiteral("text"), QStringLiteral("héllo ✂ 𝄞")},
            {QStringLiteral("empty"), QString()},
            {QStringLiteral("count"), qlonglong(42)},
            {QStringLiteral("negative"), qlonglong(-7)},
            {QStringLiteral("big"), qlonglong(1) << 40},
            {QStringLiteral("date"), 1734000000.125},
            {QStringLiteral("flag"), true},
            {QStringLiteral("off"), false},
            {QStringLiteral("items"),
             QVariantList{QVariantMap{{PasteboardType::String, QStringLiteral("aGk=")}},
                          QVariantList{}}},
            {QStringLiteral("nested"),
             QVariantMap{{QStringLiteral("deeper"), QVariantMap{{QStringLiteral("x"), 1.5}}}}},
            {QStringLiteral("futureKeyNobodyKnows"), QStringLiteral("kept")},
        };
    }

  private slots:
    void newClipHasExactlyTheTenKeys() {
        const double before = Now();
        const QString desk = QStringLiteral("desk");
        const Clip a = NewClip({}, std::nullopt, ClipType::Text, std::nullopt, desk);
        const Clip b = NewClip({}, QStringLiteral("t"), ClipType::Link, std::nullopt, desk);

        const QVariantMap record = ClipRecord(a);
        QCOMPARE(record.keys().size(), 10);
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY(uuid.match(record[Key::Id].toString()).hasMatch());
        QVERIFY(a->id != b->id);
        QCOMPARE(record[RecordKey::Kind], ClipKind::Clip);
        QCOMPARE(record[Key::Board].toString(), QString());
        QCOMPARE(record[RecordKey::Text].typeId(), QMetaType::QString); // empty, never absent
        QCOMPARE(record[RecordKey::Text].toString(), QString());
        QCOMPARE(record[RecordKey::Type].toString(), QStringLiteral("Text"));
        QCOMPARE(record[RecordKey::Items], QVariant(QVariantList()));
        QCOMPARE(TextOf(b->text), QStringLiteral("t"));
        QCOMPARE(ClipRecord(b)[RecordKey::Type].toString(), QStringLiteral("Link"));
        QCOMPARE(record[RecordKey::Device].toString(), QStringLiteral("desk"));
        // No app has been in front: the clip is Tavo's own.
        QCOMPARE(record[RecordKey::App].toString(), QStringLiteral("Tavo"));
        QCOMPARE(record[RecordKey::Bundle].toString(), QString());
        QCOMPARE(record[RecordKey::Date].typeId(), QMetaType::Double);
        QVERIFY(record[RecordKey::Date].toDouble() >= before);

        const platform::RunningApp editor{77, 5, QStringLiteral("org.gnome.TextEditor"),
                                          QStringLiteral("Text Editor")};
        const Clip c = NewClip({}, std::nullopt, ClipType::Text, editor, desk);
        QCOMPARE(c->app(), QStringLiteral("Text Editor"));
        QCOMPARE(c->desktopId(), QStringLiteral("org.gnome.TextEditor"));
    }

    void nowKeepsTheFractionOfTheSecond() {
        // Two readings a few microseconds apart differ: the fraction is kept.
        const double first = Now();
        // The clock may not have moved between two calls, so the loop reads until it has. A clock
        // of whole seconds would also leave the loop, but a full 1.0 later, and the limit of 0.5
        // below is there to catch that.
        double second = Now();
        while (second == first)
            second = Now();
        QVERIFY(second - first < 0.5);
        // A lower bound on the scale: 1.7e9 seconds after the start of 1970 falls in November
        // 2023. Seconds counted from 2001 would be below 1e9 and fail here.
        QVERIFY(first > 1.7e9);
    }

    void typedReadersTreatMistypedAsAbsent() {
        // One value of each kind under a one-letter key. The readers are then asked for the
        // matching kind, for another kind and for a missing key; the last two must give the same
        // answer, no value.
        const QVariantMap r{
            {QStringLiteral("s"), QStringLiteral("x")}, {QStringLiteral("n"), 3.5},
            {QStringLiteral("i"), qlonglong(4)},        {QStringLiteral("b"), true},
            {QStringLiteral("a"), QVariantList{1}},     {QStringLiteral("m"), QVariantMap{}}};
        QCOMPARE(StringValue(r, QStringLiteral("s")), QStringLiteral("x"));
        QVERIFY(!StringValue(r, QStringLiteral("n")));
        QVERIFY(!StringValue(r, QStringLiteral("missing")));
        QCOMPARE(AsNumber(r.value(QStringLiteral("n"))), 3.5);
        // Integers and doubles are both numbers to this reader, so the 4 stored as an integer
        // comes back as 4.0.
        QCOMPARE(AsNumber(r.value(QStringLiteral("i"))), 4.0);
        QVERIFY(!AsNumber(r.value(QStringLiteral("b")))); // a boolean is not a number
        QVERIFY(!AsNumber(r.value(QStringLiteral("s"))));
        // A number with a fraction is accepted as an integer and loses the fraction: 3.5 gives 3,
        // neither 4 nor no value.
        QCOMPARE(IntegerValue(r, QStringLiteral("n")), qlonglong(3));
        QCOMPARE(BoolValue(r, QStringLiteral("b")), true);
        // Nothing is converted between numbers and booleans in either direction: true is not a
        // number above, and 4 is not true here.
        QVERIFY(!BoolValue(r, QStringLiteral("i")));
        QVERIFY(AsArray(r.value(QStringLiteral("a"))));
        QVERIFY(!AsArray(r.value(QStringLiteral("m"))));
        // The map is empty, yet it counts as present. Callers can tell an empty container from a
        // missing one.
        QVERIFY(MapValue(r, QStringLiteral("m")));
        QVERIFY(!MapValue(r, QStringLiteral("a")));
    }

    void plistRoundTripKeepsEveryTypeAndUnknownKeys() {
        QVariantMap record = everyType();
        // The length is passed because the first byte is NUL; without it the array would end
        // before it began.
        record.insert(QStringLiteral("bytes"), QByteArray("\x00\xff\x10", 3));
        // Half a second, .500, is exact in a double, which is how a binary property list stores
        // dates, so the time comes back to the millisecond.
        record.insert(QStringLiteral("when"),
                      QDateTime::fromMSecsSinceEpoch(1734000000500, Qt::UTC));
        const auto data = BinaryPropertyList(record);
        QVERIFY(data);
        QVERIFY(data->startsWith("bplist00"));
        const auto back = PropertyListFromData(*data);
        QVERIFY(back);
        QCOMPARE(back->toMap(), record);
        // The types are checked apart from the contents because QVariant compares numbers after
        // promotion: a count read back as the double 42.0 would still equal the integer 42, and
        // the map comparison above would pass.
        QCOMPARE(back->toMap().value(QStringLiteral("count")).typeId(), QMetaType::LongLong);
        QCOMPARE(back->toMap().value(QStringLiteral("date")).typeId(), QMetaType::Double);
        QCOMPARE(back->toMap().value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    }

    void plistReaderAcceptsXmlAndRefusesGarbage_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("parses");
        QTest::newRow("xml") << QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>guest</key><array><dict><key>id</key><string>a</string></dict></array></dict></plist>)")
                             << true;
        QTest::newRow("empty") << QByteArray() << false;
        // The NUL is spliced in between two literals, since a QByteArray made from a plain literal
        // stops at the first NUL and the bytes after it would never reach the reader.
        QTest::newRow("xml with a NUL byte")
            << QByteArray(R"(<?xml version="1.0"?><plist version="1.0"><dict><key>a)") + '\0' +
                   QByteArray("b</key><string>c</string></dict></plist>")
            << false;
        QTest::newRow("text") << QByteArray("just a token") << false;
        // A valid beginning shared by the rows below. Each row adds a body and the closing tag, so
        // a refusal comes from the body and not from the frame around it.
        const QByteArray open = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        QTest::newRow("a dict value without its key")
            << open + "<dict><string>c</string></dict></plist>" << false;
        QTest::newRow("two keys in a row")
            << open + "<dict><key>a</key><key>b</key><string>c</string></dict></plist>" << false;
        QTest::newRow("text between elements") << open + "<array>x<true/></array></plist>" << false;
        QTest::newRow("an element no property list has")
            << open + "<array><float>1</float></array></plist>" << false;
        QTest::newRow("an array left open") << open + "<array><true/></plist>" << false;
        QTest::newRow("text inside true") << open + "<true>yes</true></plist>" << false;
        QTest::newRow("data that is no Base64") << open + "<data>!!</data></plist>" << false;
        QTest::newRow("two values") << open + "<true/><false/></plist>" << false;
        // End tags inside comments count for nothing: this is as deep as it looks.
        QTest::newRow("nesting past the limit, behind comments")
            << open + QByteArray("<array><!-- </array> -->").repeated(MaxPropertyListDepth + 1) +
                   QByteArray("</array>").repeated(MaxPropertyListDepth + 1) + "</plist>"
            << false;
        // Exactly MaxPropertyListDepth arrays must pass, while the row above has one more and must
        // not. The two rows fix the limit from both sides; a reader that counts from a different
        // start fails one of them.
        QTest::newRow("nesting at the limit")
            << open + QByteArray("<array>").repeated(MaxPropertyListDepth) +
                   QByteArray("</array>").repeated(MaxPropertyListDepth) + "</plist>"
            << true;
        // Forty bytes keep the bplist00 header, so the reader takes the binary path, but the 32
        // bytes at the end are now object data where the trailer should be.
        QTest::newRow("truncated binary") << BinaryPropertyList(everyType())->left(40) << false;
        // The right header followed by eight more bytes, 16 in all. A header of 8 and a trailer of
        // 32 need at least 40, so there is no room for a trailer. The explicit length keeps the
        // two NULs at the end.
        QTest::newRow("random") << QByteArray("bplist00\x01\x02\x03\xff\xfe\xfd\x00\x00", 16)
                                << false;
    }

    void plistReaderAcceptsXmlAndRefusesGarbage() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, parses);
        // Whether there is a value is the whole check here; what the accepted forms mean is left
        // to xmlReadsEveryFormWritersUse.
        QCOMPARE(PropertyListFromData(bytes).has_value(), parses);
    }

    // Texts, entities, CDATA, wrapped Base64 and every number form, as other
    // writers put them, read as they mean.
    void xmlReadsEveryFormWritersUse() {
        QFile file(QStringLiteral(TAVO_FIXTURES "/xml_plist/history.plist"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto read = PropertyListFromData(file.readAll());
        QVERIFY(read);
        // value() and the to... conversions give empty results for whatever is absent. A fixture
        // that reads differently therefore fails in the comparisons below instead of stopping at
        // an index out of range.
        const QVariantMap clip =
            read->toMap().value(QStringLiteral("guest")).toList().value(0).toMap();
        // Both sides are QVariants, so the type has to match too: the id must be a string, the
        // data bytes and the date a date and time in UTC.
        QCOMPARE(clip.value(QStringLiteral("id")), QVariant(QStringLiteral("a & b")));
        QCOMPARE(clip.value(QStringLiteral("text")), QVariant(QStringLiteral("<b>bold</b>")));
        QCOMPARE(clip.value(QStringLiteral("data")), QVariant(QByteArray("hello world")));
        QCOMPARE(clip.value(QStringLiteral("date")),
                 QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)));
        // The second entry of the clip's items is itself a list and holds the numbers and the
        // booleans.
        const QVariantList numbers = clip.value(QStringLiteral("items")).toList().value(1).toList();
        QCOMPARE(numbers, (QVariantList{qlonglong(-7), qlonglong(31), 1.5, true, false}));
        // Compared as a QVariant so that a missing key fails; toMap() would make it look like the
        // empty dictionary expected here.
        QCOMPARE(read->toMap().value(QStringLiteral("queues")), QVariant(QVariantMap()));
    }

    void everyKeptXmlFixtureReads() {
        // The fuzzer's seeds and what it found worth keeping: each gives a
        // value or nothing, without a crash; the seeds, what they mean.
        const QDir corpus(QStringLiteral(TAVO_FIXTURES "/xml_plist"));
        // The names whose outcome is fixed, with true for files that must give a value. Other
        // files in the directory are read as well, but either outcome is accepted for them.
        const QMap<QString, bool> seeds{{QStringLiteral("history.plist"), true},
                                        {QStringLiteral("commented-nesting.plist"), true},
                                        {QStringLiteral("two-keys.plist"), false}};
        const QStringList files = corpus.entryList(QDir::Files);
        // Without this check a seed that was deleted or renamed would drop out of the loop below
        // unnoticed, and its expected outcome would no longer be tested.
        for (auto seed = seeds.cbegin(); seed != seeds.cend(); ++seed)
            QVERIFY2(files.contains(seed.key()), qPrintable(seed.key()));
        for (const QString& name : files) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto read = PropertyListFromData(file.readAll());
            if (seeds.contains(name))
                QVERIFY2(read.has_value() == seeds.value(name), qPrintable(name));
        }
        // Three arrays deep, the end tags inside comments counting for nothing.
        QFile commented(corpus.filePath(QStringLiteral("commented-nesting.plist")));
        QVERIFY(commented.open(QIODevice::ReadOnly));
        QCOMPARE(
            PropertyListFromData(commented.readAll())->toList().value(0).toList().value(0).toList(),
            QVariantList());
    }

    void binaryFormatAgreesWithLibplist() {
        QVariantMap record = everyType();
        // Lengths that do not fit in a marker byte. The format keeps lengths up to 14 in the
        // marker's low four bits and puts longer ones in an integer after it: 300 needs two bytes
        // there, and the 70 characters below need one. Those are outside ASCII, so they also use
        // the UTF-16 form of strings.
        record.insert(QStringLiteral("bytes"), QByteArray(300, '\x7f'));
        record.insert(QStringLiteral("long text"), QString(70, u'é'));
        // Whole seconds: the XML form has no fraction of a second.
        record.insert(QStringLiteral("when"),
                      QDateTime::fromMSecsSinceEpoch(1734000000000, Qt::UTC));
        // What Tavo writes, libplist reads back the same.
        const QByteArray ours = *WriteBinaryPlist(record);
        const QByteArray xml = libplistToXml(ours);
        QVERIFY(!xml.isEmpty());
        QCOMPARE(PropertyListFromData(xml)->toMap(), record);
        // What libplist writes, Tavo reads the same.
        const QByteArray theirs = libplistToBinary(xml);
        QVERIFY(theirs.startsWith("bplist00"));
        QCOMPARE(ReadBinaryPlist(theirs)->toMap(), record);
    }

    void binaryFormatScalesPastSmallReferences() {
        // Over 65,536 objects and offsets: wider references and offsets.
        QVariantList many;
        for (int i = 0; i < 70000; ++i)
            many.append(QStringLiteral("item %1").arg(i));
        const QByteArray data = *WriteBinaryPlist(QVariantMap{{QStringLiteral("many"), many}});
        QCOMPARE(ReadBinaryPlist(data)->toMap().value(QStringLiteral("many")).toList(), many);
        // libplist must find its way through the wide references too. Here the number of items is
        // enough, as the texts were compared one by one just above.
        QCOMPARE(PropertyListFromData(libplistToXml(data))
                     ->toMap()
                     .value(QStringLiteral("many"))
                     .toList()
                     .size(),
                 70000);
    }

    // A history file's contents.
    static QVariantMap historyContents(const QVariantList& guest, const QVariantList& queue) {
        // The two keys ReadHistorySnapshot looks for: guest with a list of clips, and queues with
        // one list for each key. One queue, under the key account, is enough for these tests.
        return {{QStringLiteral("guest"), guest},
                {QStringLiteral("queues"), QVariantMap{{QStringLiteral("account"), queue}}}};
    }

    static QVariantMap textClip(int n, const QString& text) {
        // A clip with five of its keys and without the others, such as kind or board, so the round
        // trips also show that absent keys are not filled in. The id and date follow from n: 3
        // gives clip-3 and 1700000003. The item holds the same text as Base64 of its UTF-8.
        return {{Key::Id, QStringLiteral("clip-%1").arg(n)},
                {RecordKey::Date, 1.7e9 + n},
                {RecordKey::Text, text},
                {RecordKey::Type, QStringLiteral("Text")},
                {RecordKey::Items,
                 QVariantList{QVariantMap{
                     {PasteboardType::String, QString::fromLatin1(text.toUtf8().toBase64())}}}}};
    }

    static QVariantList clips(int count) {
        QVariantList list;
        // Three kinds of text take turns: a short one repeated word for word, a long ASCII one
        // that differs each time by its number, and one with characters beyond Latin-1. Clips 0 to
        // 4 already contain each kind.
        for (int i = 0; i < count; ++i)
            list.append(textClip(i, i % 3 == 0   ? QStringLiteral("short")
                                    : i % 3 == 1 ? QStringLiteral("a long line of text, longer "
                                                                  "than thirty-two characters %1")
                                                       .arg(i)
                                                 : QString(40, u'é') + QStringLiteral("✂ 𝄞")));
        return list;
    }

    // Lists nested this deep, a string at the bottom.
    static QVariant nested(int depth) {
        // Wraps from the inside out, so the depth counts lists and not the string: nested(2) is a
        // list in a list holding the string.
        QVariant value = QStringLiteral("bottom");
        for (int i = 0; i < depth; ++i)
            value = QVariantList{value};
        return value;
    }

    void historyFilesReadBackAsWritten_data() {
        QTest::addColumn<QVariantMap>("contents");
        const QVariantList five = clips(5);
        // This clip alone has an artwork key. It is placed between two ordinary clips, so a writer
        // or reader that carries one clip's set of keys over to the next would be caught on either
        // side of it.
        QVariantMap withArtwork = textClip(7, QStringLiteral("link"));
        withArtwork.insert(RecordKey::Artwork, QString(50, u'A'));
        QTest::newRow("a few clips") << historyContents(five, {});
        QTest::newRow("one clip with a key the others lack")
            << historyContents(QVariantList{five[0], withArtwork, five[1]}, {});
        // Each clip takes about eight objects: its dictionary, four plain values, the list of
        // items, the item and its Base64. Forty clips make some 320, past the 255 that one-byte
        // references serve.
        QTest::newRow("references past one byte") << historyContents(clips(40), {});
        // The same clip stands in the guest list, inside a queued action and directly in the
        // queue. It must read back in full at all three places.
        QTest::newRow("a clip in two lists") << historyContents(
            five, {QVariantMap{{Key::Action, Action::Save}, {Key::Value, five[1]}}, five[1]});
        QTest::newRow("an empty dictionary")
            << historyContents(QVariantList{five[0], QVariantMap(), five[1]}, {});
        // The root and the guest list above it: the string is as deep as a reader allows.
        QTest::newRow("nested as deep as a file may be")
            << historyContents(QVariantList{nested(MaxPropertyListDepth - 2)}, {});
    }

    void historyFilesReadBackAsWritten() {
        QFETCH(QVariantMap, contents);
        const QByteArray data = *WriteBinaryPlist(contents);
        // Writing the same contents twice must give the same bytes, so nothing that varies between
        // runs over equal input, such as an address or a hash order, may decide the layout.
        QCOMPARE(*WriteBinaryPlist(contents), data);
        const auto ours = ReadBinaryPlist(data);
        const auto libplists = PropertyListFromData(libplistToXml(data));
        // Both results are checked before they are opened below, so a refusal fails the test here
        // with a clear place.
        QVERIFY(ours && libplists);
        QCOMPARE(ours->toMap(), contents);
        QCOMPARE(libplists->toMap(), contents);
    }

    // The trailer's object count, and references of the fewest bytes that
    // count needs: each key counted once, however many dictionaries have it,
    // and null values not at all.
    void referencesTakeTheFewestBytes_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<quint64>("objects");
        QTest::addColumn<int>("refSize");
        // A list of n integers makes n + 1 objects, since the list counts as well. That is how the
        // rows below land exactly on either side of each limit.
        const auto integers = [](int n) {
            QVariantList list;
            for (int i = 0; i < n; ++i)
                list.append(i);
            return QVariant(list);
        };
        // The count decides the width, not the highest index. With 255 objects one byte does; 256
        // objects have indexes up to 255, which would still fit in a byte, yet the count 256 does
        // not, so the next row expects two.
        QTest::newRow("255 objects") << integers(254) << quint64(255) << 1;
        QTest::newRow("256 objects") << integers(255) << quint64(256) << 2;
        // The same step one size up: 65,535 still fits in two bytes and 65,536 does not. The next
        // width is four bytes; three are not used.
        QTest::newRow("65,535 objects") << integers(65534) << quint64(65535) << 2;
        QTest::newRow("65,536 objects") << integers(65535) << quint64(65536) << 4;
        // One list, two keys, sixty dictionaries and 120 numbers make 183. The sixty are copies of
        // a single map, so this also shows that equal values and dictionaries are written again
        // for each use while keys are not.
        QVariantList sixty(60, QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
        QTest::newRow("keys shared by sixty dictionaries")
            << QVariant(sixty) << quint64(1 + 2 + 60 + 120) << 1;
        // Two sorts of null, a null pointer in the list and an invalid QVariant in the dictionary,
        // and both vanish. What remains is the list, the dictionary, the key b and its 2, four
        // objects; the key a goes together with its value.
        QVariantList nulls(300, QVariant::fromValue(nullptr));
        nulls.append(QVariantMap{{QStringLiteral("a"), QVariant()}, {QStringLiteral("b"), 2}});
        QTest::newRow("null values left out") << QVariant(nulls) << quint64(4) << 1;
        // A QStringList is accepted as it is, without turning it into a QVariantList first. Its
        // 300 equal strings count separately, so with the list there are 301 objects and two-byte
        // references.
        QTest::newRow("a list of strings")
            << QVariant(QStringList(300, QStringLiteral("s"))) << quint64(301) << 2;
    }

    void referencesTakeTheFewestBytes() {
        QFETCH(QVariant, value);
        QFETCH(quint64, objects);
        QFETCH(int, refSize);
        const QByteArray data = *WriteBinaryPlist(value);
        // The trailer is the last 32 bytes of a binary property list and is read straight from
        // there, so the numbers checked are those in the file and not the writer's own count.
        const auto trailer = BinaryPlist::Trailer::read(
            reinterpret_cast<const uchar*>(data.constData() + data.size() - 32));
        QCOMPARE(trailer.count, objects);
        QCOMPARE(trailer.refSize, refSize);
        QVERIFY(ReadBinaryPlist(data));
    }

    void dictionaryKeysAreWrittenOnce() {
        // The key is plain ASCII, which the format stores one byte per character, so its Latin-1
        // bytes can be searched for in the file. It is used six times, at two levels in each of
        // three dictionaries, and must be found once.
        const QString key = QStringLiteral("a key every clip has");
        QVariantList list;
        for (int i = 0; i < 3; ++i)
            list.append(QVariantMap{{key, i}, {QStringLiteral("nested"), QVariantMap{{key, i}}}});
        const QByteArray data = *WriteBinaryPlist(list);
        QCOMPARE(data.count(key.toLatin1()), 1);
        QCOMPARE(ReadBinaryPlist(data)->toList(), list);
    }

    void encodingFailsOnAnythingItCannotWrite_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("outputRefuses");
        // A QPoint fits in a QVariant but has no counterpart in a property list. It sits inside
        // containers in both rows that use it, so the failure has to travel up from below the
        // root.
        const QVariant point(QPoint(1, 2));
        QTest::newRow("a value with no property-list form")
            << QVariant(QVariantMap{{QStringLiteral("a"), 1},
                                    {QStringLiteral("b"), QVariantList{point}}})
            << false;
        // Found once the output has had some of the file.
        QTest::newRow("one after two megabytes")
            << QVariant(QVariantList{QString(qsizetype(2) << 20, u'x'), point}) << false;
        // The value itself can be written; here the refusal comes from the receiver of the bytes.
        QTest::newRow("an output that refuses") << QVariant(QVariantList{1, 2}) << true;
    }

    void encodingFailsOnAnythingItCannotWrite() {
        QFETCH(QVariant, value);
        QFETCH(bool, outputRefuses);
        // The callback takes the encoded bytes, and returning false from it refuses them. The flag
        // records that it was called at all.
        bool asked = false;
        QVERIFY(!EncodeBinaryPlist(value, [&](const char*, qsizetype) {
            asked = true;
            return !outputRefuses;
        }));
        // For the refusing row the output must have been asked, or the failure would have come
        // from something other than the refusal. The other rows may fail before or after the first
        // bytes are handed over.
        QVERIFY(asked || !outputRefuses);
    }

    void aSharedStringIsReadOnce() {
        // One string shared by a format and a text, each reached first once,
        // and a third dictionary sharing it again.
        const auto ascii = [](const QByteArray& text) -> QByteArray {
            // 0x5 marks an ASCII string, with the length beside it. The return type is written out
            // so that the lambda gives finished bytes even where joining with + yields a deferred
            // expression over its operands.
            return PlistMarker(0x5, quint64(text.size())) + text;
        };
        // Objects are numbered from 0 in this order, and a dictionary lists its key references
        // before its values. Object 1 has keys 3 and 4, both with value 5, and meets that string
        // first as a text; object 2 has the keys the other way round, so it meets string 6 first
        // as a format. Object 7 uses string 6 once more as a text.
        const QByteArray shared = CraftedPlist({
            PlistMarker(0xA, 3) + PlistRefs({1, 2, 7}, 1),
            PlistMarker(0xD, 2) + PlistRefs({3, 4, 5, 5}, 1),
            PlistMarker(0xD, 2) + PlistRefs({4, 3, 6, 6}, 1),
            ascii("text"),
            ascii("public.html"),
            ascii("aGk="),
            ascii("dHdv"),
            PlistMarker(0xD, 1) + PlistRefs({3, 6}, 1),
        });
        const auto read = ReadBinaryPlist(shared);
        QVERIFY(read);
        const QVariantList dictionaries = read->toList();
        QCOMPARE(dictionaries, (QVariantList{
                                   QVariantMap{{RecordKey::Text, QStringLiteral("aGk=")},
                                               {PasteboardType::Html, QStringLiteral("aGk=")}},
                                   QVariantMap{{RecordKey::Text, QStringLiteral("dHdv")},
                                               {PasteboardType::Html, QStringLiteral("dHdv")}},
                                   QVariantMap{{RecordKey::Text, QStringLiteral("dHdv")}},
                               }));
        // Read once, however many refer to it: a file cannot turn one
        // string into a copy per reference.
        const auto value = [&](int i, const QString& key) {
            return dictionaries.at(i).toMap().value(key).toString();
        };
        // Equal addresses, not just equal characters: the strings share one buffer. The first line
        // compares two dictionaries, the second a format with a text.
        QCOMPARE(value(1, RecordKey::Text).constData(), value(2, RecordKey::Text).constData());
        QCOMPARE(value(1, PasteboardType::Html).constData(), value(2, RecordKey::Text).constData());
    }

    void aFormatIsReadOnlyFromStrictBase64_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        const std::optional<QByteArray> none;
        QTest::newRow("base64") << QVariant(QStringLiteral("dHdv"))
                                << std::optional<QByteArray>("two");
        QTest::newRow("padded") << QVariant(QStringLiteral("aGk="))
                                << std::optional<QByteArray>("hi");
        // An empty string is valid and means zero bytes. That is a value and not the same as none,
        // so the format stays in the item with nothing in it.
        QTest::newRow("empty") << QVariant(QString()) << std::optional<QByteArray>("");
        QTest::newRow("without padding") << QVariant(QStringLiteral("dHd")) << none;
        QTest::newRow("with a line break") << QVariant(QStringLiteral("dHdv\n")) << none;
        // Decodes to "hi" too, but would be written back as "aGk=".
        QTest::newRow("stray bits in the padding") << QVariant(QStringLiteral("aGl=")) << none;
        QTest::newRow("URL alphabet") << QVariant(QStringLiteral("-_-_")) << none;
        // The slash belongs to the standard alphabet and must be accepted, unlike the dash and
        // underscore in the row above. Four question marks are four bytes, so the last one needs
        // two padding signs.
        QTest::newRow("signs of the alphabet")
            << QVariant(QStringLiteral("Pz8/Pw==")) << std::optional<QByteArray>("????");
        // M and A are 12 and 0, binary 001100 000000; the first eight bits are 0x30, the digit 0,
        // and the other four are zero as they must be. With B, which is 1, the leftover bits are
        // 0001 and the next row is refused.
        QTest::newRow("a digit before the padding")
            << QVariant(QStringLiteral("MA==")) << std::optional<QByteArray>("0");
        QTest::newRow("a digit with stray bits") << QVariant(QStringLiteral("MB==")) << none;
        QTest::newRow("padding inside") << QVariant(QStringLiteral("aG=k")) << none;
        // One letter carries six bits, too few for a byte, however much padding follows it.
        QTest::newRow("padding alone") << QVariant(QStringLiteral("a===")) << none;
        QTest::newRow("beyond ASCII") << QVariant(QStringLiteral("dHé=")) << none;
        // The characters would decode, but the value is a byte array and not a string, so it
        // counts as mistyped and is kept unread.
        QTest::newRow("bytes") << QVariant(QByteArray("dHdv")) << none;
        QTest::newRow("number") << QVariant(4) << none;
    }

    void aFormatIsReadOnlyFromStrictBase64() {
        // What cannot be read stays in the item as it came, and goes back
        // into the record unchanged.
        QFETCH(QVariant, value);
        QFETCH(std::optional<QByteArray>, bytes);
        // The same value goes in at two places, as a format of an item and as the clip's artwork,
        // so both must follow the same strict rule.
        const QVariantMap record{
            {RecordKey::Items, QVariantList{QVariantMap{{PasteboardType::Png, value}}}},
            {RecordKey::Artwork, value}};
        const Clip clip = ClipFromRecord(record);
        QVERIFY(clip->items);
        QCOMPARE(clip->items->size(), 1);
        const ClipItem& item = clip->items->first();
        QCOMPARE(item.data(PasteboardType::Png), bytes);
        // A value is in one place or the other: decoded, or unchanged in extra. If it were in
        // both, writing the record would have two sources for one key; if in neither, it would be
        // lost.
        QCOMPARE(item.extra.value(PasteboardType::Png), bytes ? QVariant() : value);
        QCOMPARE(clip->artwork(), bytes);
        QCOMPARE(clip->extra.value(RecordKey::Artwork), bytes ? QVariant() : value);
        QCOMPARE(ClipRecord(clip), record);
    }

    void compactTextHoldsABytePerLatinCharacter_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("latin1");
        QTest::addColumn<qsizetype>("bytes");
        // The sizes tell the encodings apart. The accented row takes 10 bytes for 10 characters,
        // where UTF-8 would need 12 and UTF-16 20.
        QTest::newRow("empty") << QString() << true << qsizetype(0);
        QTest::newRow("ascii") << QStringLiteral("The quick brown fox") << true << qsizetype(19);
        QTest::newRow("latin-1") << QStringLiteral("Café crème") << true << qsizetype(10);
        // One character beyond Latin-1 changes the form of the whole text. The 14 bytes match
        // UTF-8: five characters of one byte, 2 for the é, 3 for the scissors and 4 for the clef.
        QTest::newRow("beyond") << QStringLiteral("Café ✂ 𝄞") << false << qsizetype(14);
    }

    void compactTextHoldsABytePerLatinCharacter() {
        // Half a QString's size for the usual clip, and the same text back.
        QFETCH(QString, text);
        QFETCH(bool, latin1);
        QFETCH(qsizetype, bytes);
        const CompactText compact(text);
        QCOMPARE(compact.isLatin1(), latin1);
        QCOMPARE(compact.bytes().size(), bytes);
        QCOMPARE(compact.toString(), text);
        // A text that went out to a QString and back compares equal, so the choice of form depends
        // on the text alone.
        QCOMPARE(compact, CompactText(compact.toString()));
    }

    // Every kind of clip Tavo keeps, with what it does not know at each
    // level and known keys it cannot read: exactly the same record after a
    // trip through the history file and through the service's JSON.
    void recordsRoundTripExactly_data() {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QStringList>("extra"); // the keys kept unread at the top
        QTest::addColumn<int>("formats");       // the formats read, over all items
        const auto b64 = [](const QByteArray& bytes) {
            return QString::fromLatin1(bytes.toBase64());
        };
        const QVariantMap base{{Key::Id, QStringLiteral("3f1c2a9e-0000-4000-8000-000000000001")},
                               {RecordKey::Kind, QStringLiteral("clip")},
                               {Key::Board, QString()},
                               {RecordKey::Date, 1734000000.125},
                               {RecordKey::App, QStringLiteral("Text Editor")},
                               {RecordKey::Bundle, QStringLiteral("org.gnome.TextEditor")},
                               {RecordKey::Device, QStringLiteral("desk")}};
        const auto with = [&base](std::initializer_list<std::pair<QString, QVariant>> more) {
            QVariantMap record = base;
            for (const auto& [key, value] : more)
                record.insert(key, value);
            return record;
        };
        const auto items = [&b64](std::initializer_list<std::pair<QString, QByteArray>> formats) {
            QVariantMap item;
            for (const auto& [type, data] : formats)
                item.insert(type, b64(data));
            return QVariantList{item};
        };
        namespace PT = PasteboardType;
        QTest::newRow("text") << with({{RecordKey::Type, QStringLiteral("Text")},
                                       {RecordKey::Text, QStringLiteral("héllo ✂ 𝄞")},
                                       {RecordKey::Items, items({{PT::String, "héllo ✂ 𝄞"}})}})
                              << QStringList() << 1;
        QTest::newRow("rich text")
            << with({{RecordKey::Type, QStringLiteral("Text")},
                     {RecordKey::Text, QStringLiteral("bold")},
                     {RecordKey::Items, items({{PT::String, "bold"},
                                               {PT::Rtf, "{\\rtf1 \\b bold}"},
                                               {PT::Html, "<b>bold</b>"}})}})
            << QStringList() << 3;
        QTest::newRow("link with its preview")
            << with({{RecordKey::Type, QStringLiteral("Link")},
                     {RecordKey::Text, QStringLiteral("https://example.org/a")},
                     {RecordKey::Site, QStringLiteral("example.org")},
                     {RecordKey::Title, QStringLiteral("Example — a page")},
                     {RecordKey::Artwork, b64(QByteArray("\xff\xd8\xff jpeg", 8))},
                     {RecordKey::Items, items({{PT::String, "https://example.org/a"}})}})
            << QStringList() << 1;
        QTest::newRow("image with its text")
            << with({{RecordKey::Type, QStringLiteral("Image")},
                     {RecordKey::Text, QString()},
                     {RecordKey::Ocr, QStringLiteral("Hello\nWorld")},
                     {RecordKey::Items, items({{PT::Png, QByteArray("\x89PNG\0\x01", 7)}})}})
            << QStringList() << 1;
        QTest::newRow("file, without a text")
            << with({{RecordKey::Type, QStringLiteral("File")},
                     {RecordKey::Items, items({{PT::FileUrl, "file:///home/me/Report.pdf"}})}})
            << QStringList() << 1;
        QTest::newRow("a shared board's clip from the service")
            << with({{Key::Board, QStringLiteral("team")},
                     {RecordKey::Type, QStringLiteral("Text")},
                     {RecordKey::Text, QStringLiteral("minutes")},
                     {RecordKey::Role, QStringLiteral("viewer")},
                     {RecordKey::Summary, QStringLiteral("what was decided")},
                     {RecordKey::Items, QVariantList()}})
            << QStringList() << 0;
        QTest::newRow("unknown keys at every level")
            << with({{RecordKey::Type, QStringLiteral("Text")},
                     {QStringLiteral("pinned"), true},
                     {QStringLiteral("future"),
                      QVariantMap{{QStringLiteral("n"), qlonglong(7)},
                                  {QStringLiteral("l"), QVariantList{QStringLiteral("a"), 1.5}}}},
                     {RecordKey::Items,
                      QVariantList{QVariantMap{{PT::String, b64("x")},
                                               {QStringLiteral("com.example.custom"), b64("c")},
                                               {QStringLiteral("origin"), qlonglong(3)}}}}})
            << Strings({"future", "pinned"}) << 2;
        QTest::newRow("known keys of the wrong type")
            << with({{RecordKey::Type, QStringLiteral("Color")},
                     {RecordKey::Text, qlonglong(42)},
                     {RecordKey::Title, QVariantList{QStringLiteral("t")}},
                     {RecordKey::App, false},
                     {RecordKey::Artwork, QStringLiteral("dHd")},
                     {RecordKey::Items,
                      QVariantList{QVariantMap{{PT::String, b64("x")},
                                               {PT::Html, QStringLiteral("not base64!")},
                                               {PT::Png, qlonglong(4)}}}}})
            << Strings({"app", "artwork", "text", "title", "type"}) << 1;
        QTest::newRow("items that are not a list of items")
            << with({{RecordKey::Date, QStringLiteral("last Tuesday")},
                     {RecordKey::Items, QVariantList{QVariantMap(), QStringLiteral("x")}}})
            << Strings({"date", "items"}) << 0;
        // Ids other than a lower-case UUID are kept as the text they are.
        for (const char* id :
             {"3F1C2A9E-0000-4000-8000-000000000001", "{3f1c2a9e-0000-4000-8000-000000000001}",
              "3f1c2a9e-0000-4000-8000-00000000000g", "42", ""})
            QTest::newRow(qPrintable(QStringLiteral("id %1").arg(QLatin1StringView(id))))
                << with({{Key::Id, QString::fromLatin1(id)}}) << QStringList() << 0;
        QTest::newRow("nothing at all") << QVariantMap() << QStringList() << 0;
    }

    // An id is its text: one UUID written in two ways is two ids.
    void idsAreTheirTexts() {
        const QString lower = QStringLiteral("3f1c2a9e-0000-4000-8000-00000000000a");
        const QString upper = lower.toUpper();
        QCOMPARE(ClipId(lower).toString(), lower);
        QCOMPARE(ClipId(upper).toString(), upper);
        QVERIFY(ClipId(lower) == ClipId(QString(lower)));
        QCOMPARE(qHash(ClipId(lower)), qHash(ClipId(QString(lower))));
        QVERIFY(!(ClipId(lower) == ClipId(upper)));
        QVERIFY((ClipId(lower) < ClipId(upper)) != (ClipId(upper) < ClipId(lower)));
    }

    void recordsRoundTripExactly() {
        QFETCH(QVariantMap, record);
        QFETCH(QStringList, extra);
        QFETCH(int, formats);
        const Clip clip = ClipFromRecord(record);
        QCOMPARE(clip->extra.keys(), extra);
        int read = 0;
        // A clip without a readable list of items has no value there, and the empty list stands in
        // so that the count is simply 0.
        for (const ClipItem& item : clip->items.value_or(QList<ClipItem>()))
            read += int(item.formats.size());
        QCOMPARE(read, formats);
        // Checked before anything is encoded, so that a loss in the conversion between record and
        // clip is not mistaken for one in the file format.
        QCOMPARE(ClipRecord(clip), record);

        // Through the history file, as it is written and read.
        const auto file = BinaryPropertyList(SnapshotRecord({{clip}, {}}));
        QVERIFY(file);
        const auto fromFile = ReadHistorySnapshot(*file);
        QVERIFY(fromFile);
        QCOMPARE(fromFile->contents.guest, ClipList{clip});
        QCOMPARE(ClipRecord(fromFile->contents.guest.first()), record);

        // Through the service's JSON.
        const auto json = JsonFromData(JsonData(ClipRecord(clip)));
        QVERIFY(json);
        // The parsed JSON is made into a clip again and compared as a clip, which covers the
        // decoded fields and the unread ones together.
        QCOMPARE(ClipFromRecord(json->toMap()), clip);
    }

    void recordsAreReadIntoTheirTypes() {
        const QVariantMap record{
            {Key::Id, QStringLiteral("a")},
            {RecordKey::Kind, QStringLiteral("clip")},
            {Key::Board, QString()},
            {RecordKey::Date, qlonglong(1734000000)}, // an integer is a date too
            {RecordKey::Type, QStringLiteral("Link")},
            {RecordKey::Text, QStringLiteral("https://example.org")},
            {RecordKey::Site, QStringLiteral("example.org")},
            {RecordKey::App, QStringLiteral("Firefox")},
            {RecordKey::Artwork, QStringLiteral("aGk=")},
            {RecordKey::Items,
             QVariantList{QVariantMap{{PasteboardType::String, QStringLiteral("dHdv")}}}}};
        const Clip clip = ClipFromRecord(record);
        QCOMPARE(IdOf(clip), QStringLiteral("a"));
        QCOMPARE(clip->kind(), ClipKind::Clip);
        QCOMPARE(clip->board(), QString());
        QCOMPARE(clip->date, 1734000000.0);
        QCOMPARE(clip->type(), ClipType::Link);
        QCOMPARE(TextOf(clip->text), QStringLiteral("https://example.org"));
        QCOMPARE(TextOf(clip->site()), QStringLiteral("example.org"));
        QVERIFY(!clip->title() && !clip->ocr() && !clip->summary() && !clip->role() &&
                !clip->device());
        QCOMPARE(clip->artwork(), QByteArray("hi"));
        QCOMPARE(clip->items->first().data(PasteboardType::String), QByteArray("two"));
        QVERIFY(clip->extra.isEmpty());

        // Read together, clips share the strings that repeat among them.
        QVariantMap other = record;
        other.insert(Key::Id, QStringLiteral("b"));
        const auto both = ClipsFromRecords({record, other});
        QVERIFY(both);
        QCOMPARE(both->at(0)->app()->constData(), both->at(1)->app()->constData());
        QCOMPARE(both->at(0)->items->first().formats.first().type.constData(),
                 both->at(1)->items->first().formats.first().type.constData());
        // A list with anything but records in it is no history.
        QVERIFY(!ClipsFromRecords({record, QStringLiteral("not a clip")}));
    }

    void historyFilesWrittenBeforeReadUnchanged() {
        // The files earlier versions wrote, binary and XML: every clip comes
        // back into the same record it was read from.
        const QDir fixtures(QStringLiteral(TAVO_FIXTURES "/history_file"));
        int clips = 0;
        for (const QString& name : fixtures.entryList(QDir::Files)) {
            QFile file(fixtures.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            // Chooses between the binary and the XML form by itself, so both kinds of fixture go
            // through the same loop.
            const auto contents = PropertyListFromData(bytes);
            QVERIFY2(contents, qPrintable(name));
            const QVariantList guest = contents->toMap().value(QStringLiteral("guest")).toList();
            const auto values = ClipsFromRecords(guest);
            QVERIFY2(values, qPrintable(name));
            // Compared with the records as they were parsed, not with a second reading through
            // clips, so a key dropped by the conversion would show.
            QCOMPARE(ClipRecords(*values), guest);
            clips += int(values->size());
            // Launch reads the same, unless the file lacks a part of the history.
            const auto read = ReadHistorySnapshot(bytes);
            // The snapshot needs the queues key. A file without it is still a readable property
            // list with clips, but gives no snapshot, and the two conditions must agree file by
            // file.
            QCOMPARE(read.has_value(), contents->toMap().contains(QStringLiteral("queues")));
            if (read) QCOMPARE(read->contents.guest, *values);
        }
        // An empty or missing directory would let the loop pass without testing anything.
        QVERIFY(clips > 0);
    }

    void aLongHistoryIsReadInTwoHalvesUnderTheSameGuards() {
        // Long enough to be read on two threads: the clips come back in order.
        QVariantList records;
        // Every third record is one with unfamiliar keys and nested values, the others plain clips
        // whose ids carry their position. Both halves therefore hold both kinds, and a clip out of
        // place shows in the comparison.
        for (int i = 0; i < 6000; ++i)
            records.append(i % 3 ? textClip(i, QStringLiteral("clip %1").arg(i)) : everyType());
        const auto read = ReadHistorySnapshot(*WriteBinaryPlist(QVariantMap{
            {QStringLiteral("guest"), records}, {QStringLiteral("queues"), QVariantMap()}}));
        QVERIFY(read);
        QCOMPARE(ClipRecords(read->contents.guest), records);

        // A clip that holds the list it is in, at either end; an object
        // nothing refers to.
        const auto history = [](int cycleAt, bool unreferenced) {
            // Nine objects at most, referred to by two-byte numbers. The root has keys 1 and 2
            // with values 3, the guest list, and 4, the empty queues. Object 5 is a sound clip,
            // key 6 with text 7, and the list repeats it 5,000 times.
            constexpr int clips = 5000;
            QByteArray guest = PlistMarker(0xA, clips);
            for (int i = 0; i < clips; ++i)
                guest += BigEndian(i == cycleAt ? 8 : 5, 2);
            QList<QByteArray> objects{PlistMarker(0xD, 2) + BigEndian(1, 2) + BigEndian(2, 2) +
                                          BigEndian(3, 2) + BigEndian(4, 2),
                                      "\x55guest",
                                      "\x56queues",
                                      guest,
                                      "\xD0",
                                      PlistMarker(0xD, 1) + BigEndian(6, 2) + BigEndian(7, 2),
                                      "\x54text",
                                      "\x51x"};
            // Object 8 is a clip whose text is object 3, the list of clips itself. With cycleAt
            // set, the list points to it at that position and closes the circle; with unreferenced
            // alone it is in the file and nothing points to it.
            if (cycleAt >= 0 || unreferenced)
                objects.append(PlistMarker(0xD, 1) + BigEndian(6, 2) + BigEndian(3, 2));
            return CraftedPlist(objects, 0, 2);
        };
        // The undamaged form must be accepted first. Otherwise the three refusals below could come
        // from a mistake in the crafted bytes and would show nothing.
        const auto whole = ReadHistorySnapshot(history(-1, false));
        QVERIFY(whole);
        QCOMPARE(whole->contents.guest.size(), 5000);
        // Position 10 lies in the first half and 4999 is the very last clip, so the guard has to
        // work in both parts of the reading.
        QVERIFY(!ReadHistorySnapshot(history(10, false)));
        QVERIFY(!ReadHistorySnapshot(history(4999, false)));
        QVERIFY(!ReadHistorySnapshot(history(-1, true)));
    }

    void aChangedCopyLeavesTheClipItCameFrom() {
        // The fields few clips have are held apart and shared between
        // copies too: changing them on one copy must not reach the other.
        Clip original = TextClip(QStringLiteral("page"));
        original.edit().title() = CompactText(u"First");
        const Clip before = original;
        Clip renamed = original;
        renamed.edit().title() = CompactText(u"Second");
        renamed.edit().site() = CompactText(u"example.org");
        // Compared with the literal text, since before shares its storage with original: a change
        // that leaked through would alter both, and comparing the two with each other would not
        // show it.
        QCOMPARE(TextOf(original->title()), QStringLiteral("First"));
        QVERIFY(!original->site());
        QCOMPARE(original, before);
        QVERIFY(!(renamed == original));
        // Room made for them and nothing set is the same as none.
        Clip plain = TextClip(QStringLiteral("plain"));
        Clip roomy = plain;
        // Asking for the field through edit() makes the storage for the rarer fields, and reset()
        // leaves it without a value. Equality has to look at the contents and not at whether that
        // storage exists.
        roomy.edit().ocr().reset();
        QCOMPARE(roomy, plain);
        QCOMPARE(ClipRecord(roomy), ClipRecord(plain));
    }

    void clipsReadTogetherShareTheirCommonFields() {
        // Clips from one app hold one block of the fields they have alike,
        // and a change to one of them stays with that clip.
        QVariantList records;
        for (const QString& app : {QStringLiteral("Text Editor"), QStringLiteral("Text Editor"),
                                   QStringLiteral("Terminal")}) {
            QVariantMap record = textClip(int(records.size()), app);
            record.insert(RecordKey::App, app);
            records.append(record);
        }
        const auto read = ReadHistorySnapshot(*WriteBinaryPlist(QVariantMap{
            {QStringLiteral("guest"), records}, {QStringLiteral("queues"), QVariantMap()}}));
        QVERIFY(read);
        ClipList clips = read->contents.guest;
        QCOMPARE(&clips.at(0)->common(), &clips.at(1)->common());
        QVERIFY(&clips.at(0)->common() != &clips.at(2)->common());
        QCOMPARE(clips.at(2)->app(), QStringLiteral("Terminal"));

        clips[1].edit().app() = QStringLiteral("Editor");
        clips[1].edit().type() = ClipType::Link;
        QCOMPARE(clips.at(0)->app(), QStringLiteral("Text Editor"));
        QCOMPARE(clips.at(0)->type(), ClipType::Text);
        QCOMPARE(ClipRecords(clips).at(0), records.at(0));
        QCOMPARE(clips.at(1)->app(), QStringLiteral("Editor"));
        QCOMPARE(clips.at(1)->type(), ClipType::Link);
    }

    void keysThatShareStorageStayApart() {
        // Keys are recognised by where their text lives; two keys over the same
        // characters with different lengths are still two keys.
        static const QChar letters[] = {u'a', u'b', u'c', u'd', u'e'};
        const QString shorter = QString::fromRawData(letters, 3);
        const QString longer = QString::fromRawData(letters, 5);
        // The first two keys have the same address and different lengths; the third has the same
        // characters as the first at another address. A lookup by address alone would mix up the
        // first pair, and a lookup by address and length must still read the third correctly.
        const QVariantList list{QVariantMap{{shorter, 1}}, QVariantMap{{longer, 2}},
                                QVariantMap{{QStringLiteral("abc"), 3}}};
        QCOMPARE(ReadBinaryPlist(*WriteBinaryPlist(list))->toList(), list);
    }

    void binaryReaderSurvivesHostileFiles() {
        // An array that contains itself.
        QVERIFY(!ReadBinaryPlist(CraftedPlist({QByteArray("\xA1\x00", 2)})));
        // Levels of a list holding the next one twice: a few are sharing, thirty
        // would be 2^30 copies in the next save. Refused at once, never expanded.
        auto chain = [](int levels) {
            QList<QByteArray> objects;
            for (int i = 0; i < levels; ++i)
                objects.append(QByteArray("\xA2") + char(i + 1) + char(i + 1));
            objects.append(QByteArray("\x51x"));
            return CraftedPlist(objects);
        };
        QVERIFY(ReadBinaryPlist(chain(4)));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!ReadBinaryPlist(chain(30)));
        // A generous limit that still separates a refusal from an attempt to expand the value
        // first.
        QVERIFY(timer.elapsed() < 1000);
        // A length beyond the end, a reference past the objects, a key that is not text.
        QVERIFY(!ReadBinaryPlist(
            CraftedPlist({QByteArray("\x4F\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10)})));
        // The array refers to object 9 while the file has just object 0.
        QVERIFY(!ReadBinaryPlist(CraftedPlist({QByteArray("\xA1\x09", 2)})));
        // Key and value are both object 1, and that is the integer 1, so the dictionary has a key
        // that is not a string.
        QVERIFY(!ReadBinaryPlist(
            CraftedPlist({QByteArray("\xD1\x01\x01", 3), QByteArray("\x10\x01", 2)})));

        // The history file's own reader keeps the same guards. A clip that
        // holds the list of clips it is in:
        const QByteArray guestKey("\x55guest"), queuesKey("\x56queues"), textKey("\x54text");
        // The objects are the root 0, its keys 1 and 2, the guest list 3, the empty queues 4, the
        // clip 5, the key 6 and the text 7. The caller supplies the list, the clip and the text,
        // and so decides how they refer to each other.
        const auto history = [&](const QByteArray& guest, const QByteArray& clip,
                                 const QByteArray& text) {
            return CraftedPlist(
                {"\xD2\x01\x02\x03\x04", guestKey, queuesKey, guest, "\xD0", clip, textKey, text});
        };
        // The sound arrangement, a list with clip 5 whose text is object 7. The next line changes
        // one byte, from 7 to 3, so that the text is the list that contains the clip.
        QVERIFY(ReadHistorySnapshot(history("\xA1\x05", "\xD1\x06\x07", "\x51x")));
        QVERIFY(!ReadHistorySnapshot(history("\xA1\x05", "\xD1\x06\x03", "\x51x")));
        // One clip of a megabyte, the whole history many times over: twenty
        // times is a history of 20 MB; a hundred, more than the file can be.
        const QByteArray megabyte = PlistMarker(5, 1 << 20) + QByteArray(1 << 20, 'm');
        // A list of n references to clip 5, one byte each. A hundred entries cost a hundred bytes
        // in the file and would stand for a hundred megabytes once written out.
        const auto copies = [](int n) -> QByteArray {
            return PlistMarker(0xA, quint64(n)) + QByteArray(n, 5);
        };
        QVERIFY(ReadHistorySnapshot(history(copies(20), "\xD1\x06\x07", megabyte)));
        timer.restart();
        QVERIFY(!ReadHistorySnapshot(history(copies(100), "\xD1\x06\x07", megabyte)));
        QVERIFY(timer.elapsed() < 1000);
        // An object nothing leads to.
        QVERIFY(!ReadHistorySnapshot(history("\xA0", "\xD1\x06\x07", "\x51x")));

        // Random damage to a real file never crashes and never reads past it.
        // The history file's reader makes clips where they lie in the file;
        // what it takes, the records read as values hold too, the same.
        const auto readAsHistory = [](const QByteArray& bytes) {
            // A refusal is a fine outcome for damaged bytes. Only what the history reader accepts
            // is checked further: the general reader must accept it too and lead to the same clips
            // and queues.
            const auto read = ReadHistorySnapshot(bytes);
            if (!read) return;
            const auto values = PropertyListFromData(bytes);
            QVERIFY(values);
            const QVariantMap top = values->toMap();
            const auto clips = ClipsFromRecords(top.value(QStringLiteral("guest")).toList());
            QVERIFY(clips);
            QCOMPARE(ClipRecords(read->contents.guest), ClipRecords(*clips));
            QCOMPARE(read->contents.queues, top.value(QStringLiteral("queues")).toMap());
        };
        QVariantMap link = textClip(1, QStringLiteral("https://example.org/a long link"));
        link.insert(RecordKey::Artwork, QString::fromLatin1(QByteArray(40, 'j').toBase64()));
        const QByteArray good = *WriteBinaryPlist(QVariantMap{
            {QStringLiteral("guest"),
             QVariantList{everyType(), textClip(2, QStringLiteral("hi")), link, everyType()}},
            {QStringLiteral("queues"),
             QVariantMap{{QStringLiteral("account"), QVariantList{textClip(3, QString())}}}}});
        // The file must be readable before it is damaged, or the rounds below might just be
        // refusing the same thing again and again.
        QVERIFY(ReadHistorySnapshot(good));
        // A fixed seed makes each run damage the same bytes, so a failure can be repeated.
        QRandomGenerator random(42);
        // The checks inside readAsHistory return from that lambda and not from this test, so the
        // loop asks whether one has failed and stops there.
        for (int round = 0; round < 5000 && !QTest::currentTestFailed(); ++round) {
            QByteArray damaged = good;
            // One to four bytes are overwritten, as bounded(4) gives 0 to 3. A byte may be hit
            // twice or receive the value it already had.
            for (int hits = 1 + random.bounded(4); hits > 0; --hits)
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
            // Every seventh round, starting with the first, is also cut short at a random length,
            // which may be 0.
            if (round % 7 == 0) damaged.truncate(random.bounded(int(damaged.size())));
            readAsHistory(damaged);
        }
        // And to an XML one.
        const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>guest</key><array><dict><key>id</key><string>a</string>
<key>items</key><array><dict/><array><integer>7</integer><real>1.5</real><true/></array>
</array><key>data</key><data>aGk=</data><key>date</key><date>2026-01-02T03:04:05Z</date>
</dict></array><key>queues</key><dict/></dict></plist>)";
        QVERIFY(PropertyListFromData(xml));
        for (int round = 0; round < 5000; ++round) {
            QByteArray damaged = xml;
            // The replacements are angle brackets, a slash, two letters and a control character
            // that XML does not allow, so the damage tends to break tags and nesting and not just
            // text. The index stays below 6 and never picks the literal's terminating NUL.
            for (int hits = 1 + random.bounded(4); hits > 0; --hits)
                damaged[random.bounded(int(damaged.size()))] = "<>/ad\x01"[random.bounded(6)];
            if (round % 7 == 0) damaged.truncate(random.bounded(int(damaged.size())));
            readAsHistory(damaged);
        }
    }

    void jsonRoundTripKeepsEveryTypeAndUnknownKeys() {
        const QVariantMap record = everyType();
        const auto back = JsonFromData(JsonData(record));
        QVERIFY(back);
        QCOMPARE(back->toMap(), record);
        // JSON has a single kind of number, so the reader has to decide: a whole one such as 42
        // must come back as an integer. The comparison of the maps would not notice a double.
        QCOMPARE(back->toMap().value(QStringLiteral("count")).typeId(), QMetaType::LongLong);
        QCOMPARE(back->toMap().value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
        // A document that ends in the middle gives no value, not the part read so far.
        QVERIFY(!JsonFromData("{\"open\": "));
    }

    void clipsBecomeClipboardItemsInOrder() {
        const QVariantMap first{
            {RecordKey::Items,
             QVariantList{
                 QVariantMap{{PasteboardType::String, QStringLiteral("b25l")}}, // "one"
                 QVariantMap{
                     {PasteboardType::Png, QStringLiteral("not base64!")}}, // dropped: no type left
             }}};
        const QVariantMap second{
            {RecordKey::Items,
             QVariantList{
                 QVariantMap{
                     {PasteboardType::String, QStringLiteral("dHdv")}, // "two"
                     {PasteboardType::Html, QStringLiteral("dHdv\n")}, // line break: dropped
                     {PasteboardType::Rtf, QStringLiteral("dHd")}},    // no padding: dropped
             }}};
        // The two clips hold three items. The one whose single format cannot be decoded
        // disappears, and the others follow in the order of the clips; no empty item is left in
        // its place.
        const auto items = PasteboardItemsForClips({ClipFromRecord(first), ClipFromRecord(second)});
        QCOMPARE(items.size(), 2);
        // The extra parentheses keep the commas inside the braces from being taken as separate
        // arguments of the macro.
        QCOMPARE(items[0], (platform::PasteboardItem{{PasteboardType::String, "one"}}));
        QCOMPARE(items[1], (platform::PasteboardItem{{PasteboardType::String, "two"}}));
    }
};

// The class is declared in a .cpp file, so the code moc generates for it is included at the end of
// that same file, where the full declaration is already known.
TAVO_TEST_MAIN(TestRecords)
#include "test_records.moc"
