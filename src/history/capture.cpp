#include "app/tavo.h"

#include "app/environment.h"
#include "history/record.h"
#include "platform/pasteboard_types.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

namespace {

constexpr qsizetype CaptureLimit = 7 * 1024 * 1024;
constexpr qsizetype LongestLink = 4095;

bool isExcluded(const QString& bundleId, const QString& excluded) {
    if (bundleId.isEmpty()) return false;
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return excluded.toLower().split(whitespace, Qt::SkipEmptyParts).contains(bundleId.toLower());
}

bool carriesMarker(const QStringList& types) {
    return std::any_of(types.cbegin(), types.cend(),
                       [](const QString& type) { return PasteboardType::Markers.contains(type); });
}

// The scheme exactly as written: "HTTPS://…" is not a web link.
bool isWebLink(const QString& text, const QUrl& url) {
    return (text.startsWith(QStringLiteral("https:")) ||
            text.startsWith(QStringLiteral("http:"))) &&
           !url.host().isEmpty();
}

// A file's name, also for a folder whose URL ends in a slash.
QString lastPathComponent(const QUrl& url) {
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFileInfo(path).fileName();
}

} // namespace

void Tavo::capture() {
    // 1-3: the cheap part, run every second.
    if (statusShowsPause != isPaused()) showStatus();
    platform::Clipboard& clipboard = platform.clipboard();
    const qint64 count = clipboard.changeCount();
    if (count == changes) return;
    changes = count;

    // 4-7: tests that need no contents.
    if (isPaused()) return;
    if (EnvironmentFlag(EnvironmentVariable::DisableCapture)) return;
    if (isExcluded(lastTarget ? lastTarget->bundleId : QString(),
                   defaults.stringValue(DefaultsKey::Excluded)))
        return;
    if (carriesMarker(clipboard.types())) return;

    // 8: read every kept format of every item, within the limit.
    QVariantList items;
    qsizetype total = 0;
    std::optional<QByteArray> image;
    std::optional<QUrl> file;
    const int itemCount = clipboard.itemCount();
    for (int i = 0; i < itemCount; ++i) {
        if (carriesMarker(clipboard.itemTypes(i))) return;
        QVariantMap formats;
        for (const QString& type : PasteboardType::Kept) {
            const std::optional<QByteArray> data = clipboard.data(i, type);
            if (!data || data->isEmpty()) continue;
            total += data->size();
            if (total > CaptureLimit) {
                message = QStringLiteral("Clipboard item exceeds Tavo’s 7 MB capture limit.");
                showStatus();
                return;
            }
            formats.insert(type, QString::fromLatin1(data->toBase64()));
            if (!image && (type == PasteboardType::Png || type == PasteboardType::Tiff))
                image = *data;
            if (!file && type == PasteboardType::FileUrl) file = QUrl::fromEncoded(*data);
        }
        if (!formats.isEmpty()) items.append(formats);
    }
    if (items.isEmpty()) return;

    // 10: contents that changed while being read are recorded by the next pass.
    if (clipboard.changeCount() != changes) return;

    // 11-13: text and type.
    std::optional<QString> text = clipboard.string(PasteboardType::String);
    if (!text) text = clipboard.string(PasteboardType::Url);
    QUrl url;
    if (text.value_or(QString()).size() <= LongestLink)
        url = QUrl(text.value_or(QString()), QUrl::StrictMode);
    QString type = ClipType::Text;
    if (file) {
        type = ClipType::File;
        text = lastPathComponent(*file);
    } else if (image) {
        type = ClipType::Image;
    } else if (url.isValid() && isWebLink(*text, url)) {
        type = ClipType::Link;
    }

    // 14-17.
    QVariantMap clip = newClip(items, text, type);
    if (type == ClipType::Link) clip.insert(Key::Site, url.host());
    saveClip(clip);
    if (type == ClipType::Link && !defaults.boolValue(DefaultsKey::DisablePreviews))
        enrich(clip, url);
    if (image) recognizeText(clip.value(Key::Id).toString(), *image);
}

void Tavo::recognizeText(const QString& clipId, const QByteArray& image) {
    QPointer<Tavo> self(this);
    platform::TextRecognizer* recognizer = &platform.textRecognizer();
    recognition_.start([self, recognizer, clipId, image] {
        const auto lines = recognizer->recognize(image);
        if (!lines) return;
        const QString text = lines->join(u'\n');
        if (text.isEmpty()) return;
        QMetaObject::invokeMethod(
            qApp,
            [self, clipId, text] {
                if (!self) return;
                for (const QVariant& value : std::as_const(self->objects)) {
                    QVariantMap record = value.toMap();
                    if (StringValue(record, Key::Id) != clipId) continue;
                    record.insert(Key::Ocr, text);
                    self->saveClip(record);
                    return;
                }
            },
            Qt::QueuedConnection);
    });
}
