// Clip records: creation, typed readers, plist and JSON round trips, and
// turning records back into clipboard items.

#include "crafted_plist.h"
#include "history/base64_text.h"
#include "history/binary_plist.h"
#include "history/binary_plist_format.h"
#include "history/pasteboard.h"
#include "history/record.h"
#include "history/record_json.h"
#include "history/record_plist.h"
#include "platform/pasteboard_types.h"
#include "test_support.h"

#include <QPoint>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <plist/plist.h>

namespace {

// libplist, the reference reader and writer of the format, converts between
// its binary and XML forms; Tavo's XML reading goes through libplist too.
QByteArray libplistToXml(const QByteArray& binary) {
    plist_t root = nullptr;
    plist_from_bin(binary.constData(), uint32_t(binary.size()), &root);
    if (!root) return {};
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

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
        const QVariantMap a = NewClip({}, std::nullopt, ClipType::Text, std::nullopt, desk);
        const QVariantMap b = NewClip({}, QStringLiteral("t"), ClipType::Link, std::nullopt, desk);

        QCOMPARE(a.keys().size(), 10);
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        QVERIFY(uuid.match(a[Key::Id].toString()).hasMatch());
        QVERIFY(a[Key::Id] != b[Key::Id]);
        QCOMPARE(a[Key::Kind], ClipKind::Clip);
        QCOMPARE(a[Key::Board].toString(), QString());
        QCOMPARE(a[Key::Text].typeId(), QMetaType::QString); // empty, never absent
        QCOMPARE(a[Key::Text].toString(), QString());
        QCOMPARE(b[Key::Text].toString(), QStringLiteral("t"));
        QCOMPARE(a[Key::Device].toString(), QStringLiteral("desk"));
        // No app has been in front: the clip is Tavo's own.
        QCOMPARE(a[Key::App].toString(), QStringLiteral("Tavo"));
        QCOMPARE(a[Key::Bundle].toString(), QString());
        QVERIFY(a[Key::Date].toDouble() >= before);

        const platform::RunningApp editor{77, 5, QStringLiteral("org.gnome.TextEditor"),
                                          QStringLiteral("Text Editor")};
        const QVariantMap c = NewClip({}, std::nullopt, ClipType::Text, editor, desk);
        QCOMPARE(c[Key::App].toString(), QStringLiteral("Text Editor"));
        QCOMPARE(c[Key::Bundle].toString(), QStringLiteral("org.gnome.TextEditor"));
    }

    void nowKeepsTheFractionOfTheSecond() {
        // Two readings a few microseconds apart differ: the fraction is kept.
        const double first = Now();
        double second = Now();
        while (second == first)
            second = Now();
        QVERIFY(second - first < 0.5);
        QVERIFY(first > 1.7e9);
    }

    void typedReadersTreatMistypedAsAbsent() {
        const QVariantMap r{
            {QStringLiteral("s"), QStringLiteral("x")}, {QStringLiteral("n"), 3.5},
            {QStringLiteral("i"), qlonglong(4)},        {QStringLiteral("b"), true},
            {QStringLiteral("a"), QVariantList{1}},     {QStringLiteral("m"), QVariantMap{}}};
        QCOMPARE(StringValue(r, QStringLiteral("s")), QStringLiteral("x"));
        QVERIFY(!StringValue(r, QStringLiteral("n")));
        QVERIFY(!StringValue(r, QStringLiteral("missing")));
        QCOMPARE(NumberValue(r, QStringLiteral("n")), 3.5);
        QCOMPARE(NumberValue(r, QStringLiteral("i")), 4.0);
        QVERIFY(!NumberValue(r, QStringLiteral("b"))); // a boolean is not a number
        QVERIFY(!NumberValue(r, QStringLiteral("s")));
        QCOMPARE(IntegerValue(r, QStringLiteral("n")), qlonglong(3));
        QCOMPARE(BoolValue(r, QStringLiteral("b")), true);
        QVERIFY(!BoolValue(r, QStringLiteral("i")));
        QVERIFY(ArrayValue(r, QStringLiteral("a")));
        QVERIFY(!ArrayValue(r, QStringLiteral("m")));
        QVERIFY(MapValue(r, QStringLiteral("m")));
        QVERIFY(!MapValue(r, QStringLiteral("a")));
    }

    void plistRoundTripKeepsEveryTypeAndUnknownKeys() {
        QVariantMap record = everyType();
        record.insert(QStringLiteral("bytes"), QByteArray("\x00\xff\x10", 3));
        record.insert(QStringLiteral("when"),
                      QDateTime::fromMSecsSinceEpoch(1734000000500, Qt::UTC));
        const auto data = BinaryPropertyList(record);
        QVERIFY(data);
        QVERIFY(data->startsWith("bplist00"));
        const auto back = PropertyListFromData(*data);
        QVERIFY(back);
        QCOMPARE(back->toMap(), record);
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
        QTest::newRow("xml with a NUL byte")
            << QByteArray(R"(<?xml version="1.0"?><plist version="1.0"><dict><key>a)") + '\0' +
                   QByteArray("b</key><string>c</string></dict></plist>")
            << false;
        QTest::newRow("text") << QByteArray("just a token") << false;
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
        QTest::newRow("nesting at the limit")
            << open + QByteArray("<array>").repeated(MaxPropertyListDepth) +
                   QByteArray("</array>").repeated(MaxPropertyListDepth) + "</plist>"
            << true;
        QTest::newRow("truncated binary") << BinaryPropertyList(everyType())->left(40) << false;
        QTest::newRow("random") << QByteArray("bplist00\x01\x02\x03\xff\xfe\xfd\x00\x00", 16)
                                << false;
    }

    void plistReaderAcceptsXmlAndRefusesGarbage() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, parses);
        QCOMPARE(PropertyListFromData(bytes).has_value(), parses);
    }

    // Texts, entities, CDATA, wrapped Base64 and every number form, as other
    // writers put them, read as they mean.
    void xmlReadsEveryFormWritersUse() {
        QFile file(QStringLiteral(TAVO_FIXTURES "/xml_plist/history.plist"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto read = PropertyListFromData(file.readAll());
        QVERIFY(read);
        const QVariantMap clip =
            read->toMap().value(QStringLiteral("guest")).toList().value(0).toMap();
        QCOMPARE(clip.value(QStringLiteral("id")), QVariant(QStringLiteral("a & b")));
        QCOMPARE(clip.value(QStringLiteral("text")), QVariant(QStringLiteral("<b>bold</b>")));
        QCOMPARE(clip.value(QStringLiteral("data")), QVariant(QByteArray("hello world")));
        QCOMPARE(clip.value(QStringLiteral("date")),
                 QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC)));
        const QVariantList numbers = clip.value(QStringLiteral("items")).toList().value(1).toList();
        QCOMPARE(numbers, (QVariantList{qlonglong(-7), qlonglong(31), 1.5, true, false}));
        QCOMPARE(read->toMap().value(QStringLiteral("queues")), QVariant(QVariantMap()));
    }

    void everyKeptXmlFixtureReads() {
        // The fuzzer's seeds and what it found worth keeping: each gives a
        // value or nothing, without a crash; the seeds, what they mean.
        const QDir corpus(QStringLiteral(TAVO_FIXTURES "/xml_plist"));
        const QMap<QString, bool> seeds{{QStringLiteral("history.plist"), true},
                                        {QStringLiteral("commented-nesting.plist"), true},
                                        {QStringLiteral("two-keys.plist"), false}};
        const QStringList files = corpus.entryList(QDir::Files);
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
        QCOMPARE(PropertyListFromData(libplistToXml(data))
                     ->toMap()
                     .value(QStringLiteral("many"))
                     .toList()
                     .size(),
                 70000);
    }

    // A history file's contents.
    static QVariantMap historyContents(const QVariantList& guest, const QVariantList& queue) {
        return {{QStringLiteral("guest"), guest},
                {QStringLiteral("queues"), QVariantMap{{QStringLiteral("account"), queue}}}};
    }

    // Odd clips hold their format as Tavo does, even ones as a string, as
    // JSON and XML give it: the file is the same either way.
    static QVariantMap textClip(int n, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        return {{Key::Id, QStringLiteral("clip-%1").arg(n)},
                {Key::Date, 1.7e9 + n},
                {Key::Text, text},
                {Key::Type, ClipType::Text},
                {Key::Items, QVariantList{QVariantMap{
                                 {PasteboardType::String,
                                  n % 2 ? Base64Value(utf8)
                                        : QVariant(QString::fromLatin1(utf8.toBase64()))}}}}};
    }

    // A history file's contents with every format held as Tavo holds it.
    static QVariantMap held(QVariantMap contents) {
        QVariantList guest = contents.value(QStringLiteral("guest")).toList();
        HoldBase64Compactly(guest);
        contents.insert(QStringLiteral("guest"), guest);
        QVariantMap queues = contents.value(QStringLiteral("queues")).toMap();
        for (QVariant& queue : queues) {
            QVariantList changes = queue.toList();
            HoldBase64Compactly(changes);
            queue = changes;
        }
        contents.insert(QStringLiteral("queues"), queues);
        return contents;
    }

    static QVariantList clips(int count) {
        QVariantList list;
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
        QVariant value = QStringLiteral("bottom");
        for (int i = 0; i < depth; ++i)
            value = QVariantList{value};
        return value;
    }

    void historyFilesReadBackAsWritten_data() {
        QTest::addColumn<QVariantMap>("contents");
        const QVariantList five = clips(5);
        QVariantMap withArtwork = textClip(7, QStringLiteral("link"));
        withArtwork.insert(Key::Artwork, QString(50, u'A'));
        QTest::newRow("a few clips") << historyContents(five, {});
        QTest::newRow("one clip with a key the others lack")
            << historyContents(QVariantList{five[0], withArtwork, five[1]}, {});
        QTest::newRow("references past one byte") << historyContents(clips(40), {});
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
        const QByteArray data = *WriteBinaryPlist(held(contents));
        QCOMPARE(*WriteBinaryPlist(contents), data);
        const auto ours = ReadBinaryPlist(data);
        const auto libplists = PropertyListFromData(libplistToXml(data));
        QVERIFY(ours && libplists);
        QCOMPARE(held(ours->toMap()), held(contents));
        QCOMPARE(held(libplists->toMap()), held(contents));
    }

    // The trailer's object count, and references of the fewest bytes that
    // count needs: each key counted once, however many dictionaries have it,
    // and null values not at all.
    void referencesTakeTheFewestBytes_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<quint64>("objects");
        QTest::addColumn<int>("refSize");
        const auto integers = [](int n) {
            QVariantList list;
            for (int i = 0; i < n; ++i)
                list.append(i);
            return QVariant(list);
        };
        QTest::newRow("255 objects") << integers(254) << quint64(255) << 1;
        QTest::newRow("256 objects") << integers(255) << quint64(256) << 2;
        QTest::newRow("65,535 objects") << integers(65534) << quint64(65535) << 2;
        QTest::newRow("65,536 objects") << integers(65535) << quint64(65536) << 4;
        QVariantList sixty(60, QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
        QTest::newRow("keys shared by sixty dictionaries")
            << QVariant(sixty) << quint64(1 + 2 + 60 + 120) << 1;
        QVariantList nulls(300, QVariant::fromValue(nullptr));
        nulls.append(QVariantMap{{QStringLiteral("a"), QVariant()}, {QStringLiteral("b"), 2}});
        QTest::newRow("null values left out") << QVariant(nulls) << quint64(4) << 1;
        QTest::newRow("a list of strings")
            << QVariant(QStringList(300, QStringLiteral("s"))) << quint64(301) << 2;
    }

    void referencesTakeTheFewestBytes() {
        QFETCH(QVariant, value);
        QFETCH(quint64, objects);
        QFETCH(int, refSize);
        const QByteArray data = *WriteBinaryPlist(value);
        const auto trailer = BinaryPlist::Trailer::read(
            reinterpret_cast<const uchar*>(data.constData() + data.size() - 32));
        QCOMPARE(trailer.count, objects);
        QCOMPARE(trailer.refSize, refSize);
        QVERIFY(ReadBinaryPlist(data));
    }

    void dictionaryKeysAreWrittenOnce() {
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
        const QVariant point(QPoint(1, 2));
        QTest::newRow("a value with no property-list form")
            << QVariant(QVariantMap{{QStringLiteral("a"), 1},
                                    {QStringLiteral("b"), QVariantList{point}}})
            << false;
        // Found once the output has had some of the file.
        QTest::newRow("one after two megabytes")
            << QVariant(QVariantList{QString(qsizetype(2) << 20, u'x'), point}) << false;
        QTest::newRow("an output that refuses") << QVariant(QVariantList{1, 2}) << true;
    }

    void encodingFailsOnAnythingItCannotWrite() {
        QFETCH(QVariant, value);
        QFETCH(bool, outputRefuses);
        bool asked = false;
        QVERIFY(!EncodeBinaryPlist(value, [&](const char*, qsizetype) {
            asked = true;
            return !outputRefuses;
        }));
        QVERIFY(asked || !outputRefuses);
    }

    void base64TextIsWrittenAsTheStringItHolds() {
        // Short and long, in a clip's formats and its artwork.
        const QVariantMap strings{
            {Key::Artwork, QString(40, u'A')},
            {Key::Items, QVariantList{QVariantMap{{PasteboardType::String, QStringLiteral("aGk=")},
                                                  {PasteboardType::Html, QString(400, u'Q')}}}}};
        QVariantMap held = strings;
        HoldBase64Compactly(held);
        QCOMPARE(held.value(Key::Artwork).metaType(), QMetaType::fromType<Base64Text>());
        QCOMPARE(*WriteBinaryPlist(held), *WriteBinaryPlist(strings));
        // The account service gets the same JSON.
        QCOMPARE(JsonData(held), JsonData(strings));
    }

    void readerHoldsTheBase64KeysAsBytes() {
        QVariantMap clip = textClip(2, QStringLiteral("held as a string before"));
        clip.insert(Key::Artwork, QStringLiteral("aGk="));
        QVariantMap held = clip;
        HoldBase64Compactly(held);
        QCOMPARE(ReadBinaryPlist(*WriteBinaryPlist(clip), Base64Keys())->toMap(), held);
        QCOMPARE(ReadBinaryPlist(*WriteBinaryPlist(clip))->toMap(), clip);

        // One string shared by a format and a text, each reached first once,
        // and a third dictionary sharing it again.
        const auto ascii = [](const QByteArray& text) -> QByteArray {
            return PlistMarker(0x5, quint64(text.size())) + text;
        };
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
        const auto read = ReadBinaryPlist(shared, Base64Keys());
        QVERIFY(read);
        const QVariantList dictionaries = read->toList();
        QCOMPARE(dictionaries, (QVariantList{
                                   QVariantMap{{Key::Text, QStringLiteral("aGk=")},
                                               {PasteboardType::Html, Base64Value("hi")}},
                                   QVariantMap{{Key::Text, QStringLiteral("dHdv")},
                                               {PasteboardType::Html, Base64Value("two")}},
                                   QVariantMap{{Key::Text, QStringLiteral("dHdv")}},
                               }));
        // Converted once, however many refer to it: a file cannot turn one
        // string into a copy per reference.
        const auto text = [&](int i) {
            return dictionaries.at(i).toMap().value(Key::Text).toString();
        };
        QCOMPARE(text(1).constData(), text(2).constData());
    }

    void base64DecodesEitherForm_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        const std::optional<QByteArray> none;
        QTest::newRow("held") << Base64Value("two") << std::optional<QByteArray>("two");
        QTest::newRow("string") << QVariant(QStringLiteral("dHdv"))
                                << std::optional<QByteArray>("two");
        QTest::newRow("empty") << QVariant(QString()) << std::optional<QByteArray>("");
        QTest::newRow("held without padding") << QVariant::fromValue(Base64Text{"dHd"}) << none;
        QTest::newRow("held with a line break")
            << QVariant::fromValue(Base64Text{"dHdv\n"}) << none;
        QTest::newRow("string beyond ASCII") << QVariant(QStringLiteral("dHé=")) << none;
        QTest::newRow("bytes") << QVariant(QByteArray("dHdv")) << none;
        QTest::newRow("number") << QVariant(4) << none;
    }

    void base64DecodesEitherForm() {
        QFETCH(QVariant, value);
        QFETCH(std::optional<QByteArray>, bytes);
        QCOMPARE(DecodeBase64(value), bytes);
    }

    void holdingCompactlyTouchesOnlyBase64Strings() {
        const QVariantMap clip{
            {Key::Text, QStringLiteral("aGk=")},
            {Key::Artwork, QStringLiteral("aGk=")},
            {Key::Items, QVariantList{QVariantMap{{PasteboardType::String, QStringLiteral("aGk=")},
                                                  {PasteboardType::Html, QStringLiteral("é")},
                                                  {PasteboardType::Png, 4}},
                                      QStringLiteral("not an item")}}};
        QVariantList list{clip, QVariantMap{{Key::Action, Action::Save}, {Key::Value, clip}},
                          QStringLiteral("not a clip")};
        const QVariantList before = list;
        HoldBase64Compactly(list);

        const QMetaType held = QMetaType::fromType<Base64Text>();
        for (const QVariantMap& record :
             {list.at(0).toMap(), list.at(1).toMap().value(Key::Value).toMap()}) {
            QCOMPARE(record.value(Key::Text), QVariant(QStringLiteral("aGk=")));
            QCOMPARE(record.value(Key::Artwork).metaType(), held);
            const QVariantList items = record.value(Key::Items).toList();
            const QVariantMap formats = items.at(0).toMap();
            QCOMPARE(formats.value(PasteboardType::String).metaType(), held);
            QCOMPARE(DecodeBase64(formats.value(PasteboardType::String)), QByteArray("hi"));
            QCOMPARE(formats.value(PasteboardType::Html), QVariant(QStringLiteral("é")));
            QCOMPARE(formats.value(PasteboardType::Png), QVariant(4));
            QCOMPARE(items.at(1), QVariant(QStringLiteral("not an item")));
        }
        QCOMPARE(list.at(2), QVariant(QStringLiteral("not a clip")));
        // A copy taken before is left as it was.
        QCOMPARE(before.at(0).toMap(), clip);
        QCOMPARE(before.at(1).toMap().value(Key::Value).toMap(), clip);
    }

    void keysThatShareStorageStayApart() {
        // Keys are recognised by where their text lives; two keys over the same
        // characters with different lengths are still two keys.
        static const QChar letters[] = {u'a', u'b', u'c', u'd', u'e'};
        const QString shorter = QString::fromRawData(letters, 3);
        const QString longer = QString::fromRawData(letters, 5);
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
        QVERIFY(timer.elapsed() < 1000);
        // A length beyond the end, a reference past the objects, a key that is not text.
        QVERIFY(!ReadBinaryPlist(
            CraftedPlist({QByteArray("\x4F\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10)})));
        QVERIFY(!ReadBinaryPlist(CraftedPlist({QByteArray("\xA1\x09", 2)})));
        QVERIFY(!ReadBinaryPlist(
            CraftedPlist({QByteArray("\xD1\x01\x01", 3), QByteArray("\x10\x01", 2)})));

        // Random damage to a real file never crashes and never reads past it,
        // read as the history reads it: formats as Base64 bytes, then held so.
        const auto readAsHistory = [](const QByteArray& bytes) {
            const auto read = PropertyListFromData(bytes, Base64Keys());
            if (!read) return;
            QVariantList guest = read->toMap().value(QStringLiteral("guest")).toList();
            HoldBase64Compactly(guest);
        };
        QVariantMap link = textClip(1, QStringLiteral("https://example.org/a long link"));
        link.insert(Key::Artwork, Base64Value(QByteArray(40, 'j')));
        const QByteArray good = *WriteBinaryPlist(QVariantMap{
            {QStringLiteral("guest"),
             QVariantList{everyType(), textClip(2, QStringLiteral("hi")), link, everyType()}}});
        QRandomGenerator random(42);
        for (int round = 0; round < 5000; ++round) {
            QByteArray damaged = good;
            for (int hits = 1 + random.bounded(4); hits > 0; --hits)
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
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
        QCOMPARE(back->toMap().value(QStringLiteral("count")).typeId(), QMetaType::LongLong);
        QCOMPARE(back->toMap().value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
        QVERIFY(!JsonFromData("{\"open\": "));
    }

    void clipsBecomeClipboardItemsInOrder() {
        const QVariantMap first{
            {Key::Items, QVariantList{
                             QVariantMap{{PasteboardType::String, QStringLiteral("b25l")}}, // "one"
                             QVariantMap{{PasteboardType::Png,
                                          QStringLiteral("not base64!")}}, // dropped: no type left
                         }}};
        const QVariantMap second{
            {Key::Items,
             QVariantList{
                 QVariantMap{
                     {PasteboardType::String, QStringLiteral("dHdv")}, // "two"
                     {PasteboardType::Html, QStringLiteral("dHdv\n")}, // line break: dropped
                     {PasteboardType::Rtf, QStringLiteral("dHd")}},    // no padding: dropped
             }}};
        const auto items = PasteboardItemsForClips({first, second, QStringLiteral("not a clip")});
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0], (platform::PasteboardItem{{PasteboardType::String, "one"}}));
        QCOMPARE(items[1], (platform::PasteboardItem{{PasteboardType::String, "two"}}));
    }
};

TAVO_TEST_MAIN(TestRecords)
#include "test_records.moc"
