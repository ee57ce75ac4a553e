// Serialising the history: 10,000 text clips of about 1 KB through the
// property-list and JSON converters. Prints one figure per line.

#include "history/record.h"
#include "history/record_json.h"
#include "history/record_plist.h"
#include "platform/pasteboard_types.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

// Builds a history in memory, then times each converter encoding it and decoding its own output.
// The encoders must run first, because the byte arrays they leave behind are what the decoders
// read and what the printed sizes measure. Building the history stays outside the timings, and
// each figure is the fastest of three runs.
QVariantList makeHistory(int count) {
    QVariantList list;
    const QString body = QString(700, u'x');
    for (int i = 0; i < count; ++i) {
        // The number makes each text differ. Clip 0 has 7 + 700 = 707 characters, and its Base64
        // copy under Items adds 944 more.
        const QString text = QStringLiteral("clip %1 ").arg(i) + body;
        list.append(QVariantMap{
            {Key::Id, NewIdentifier()}, {Key::Kind, ClipKind::Clip}, {Key::Board, QString()},
            {Key::Date, Now()}, {Key::Text, text}, {Key::Type, ClipType::Text},
            {Key::App, QStringLiteral("Text Editor")}, {Key::Bundle, QStringLiteral("org.gnome.TextEditor")},
            {Key::Device, QStringLiteral("desk")},
            {Key::Items, QVariantList{QVariantMap{{PasteboardType::String, QString::fromLatin1(text.toUtf8().toBase64())}}}},
        });
    }
    return list;
}

// Keeps the fastest run, in milliseconds, since interruptions by other programs only add time.
// With no runs it returns the starting 1e9.
template <typename F> double bestOf(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QVariantMap root{{QStringLiteral("guest"), makeHistory(10000)}, {QStringLiteral("queues"), QVariantMap()}};
    QByteArray bin, json;
    // The dereference relies on the conversion having succeeded.
    const double toBin = bestOf(3, [&] { bin = *BinaryPropertyList(root); });
    const double fromBin = bestOf(3, [&] { PropertyListFromData(bin); });
    const double toJson = bestOf(3, [&] { json = JsonData(root); });
    const double fromJson = bestOf(3, [&] { JsonFromData(json); });
    std::printf("plist bytes, 10000 clips: %lld\n", qlonglong(bin.size()));
    std::printf("plist encode ms, 10000 clips: %.1f\n", toBin);
    std::printf("plist decode ms, 10000 clips: %.1f\n", fromBin);
    std::printf("json encode ms, 10000 clips: %.1f\n", toJson);
    std::printf("json decode ms, 10000 clips: %.1f\n", fromJson);
    return 0;
}
