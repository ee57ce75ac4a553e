#include "history/capture.h"

#include "history/history.h"
#include "history/rtf.h"
#include "platform/environment.h"
#include "platform/pasteboard_types.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

namespace {

const QString TooLarge = QStringLiteral("Clipboard item exceeds Tavo’s 7 MB capture limit.");
constexpr qsizetype LongestLink = 4095;

bool isExcluded(const QString& desktopId, const QString& excluded) {
    if (desktopId.isEmpty()) return false;
    return ExcludedIdentifiers(excluded).contains(desktopId, Qt::CaseInsensitive);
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

// Reading a page takes about 0.15 s a megabyte, on the main thread: its
// text is taken from the first 256 KB, a hundred pages of words or so. The
// reader takes a page cut inside a tag as one that ends before it.
constexpr qsizetype LongestPageRead = 256 * 1024;

// The words of a copy offered only as a page or as rich text, so that its
// card shows them and a search finds them; nullopt when it has none.
std::optional<QString> textOfRichFormats(const QList<ClipItem>& items) {
    for (const ClipItem& item : items) {
        QString text;
        if (auto html = item.data(PasteboardType::Html)) {
            if (html->size() > LongestPageRead) {
                qsizetype end = LongestPageRead; // not inside a character
                while (end > 0 && (uchar(html->at(end)) & 0xc0) == 0x80)
                    --end;
                html->truncate(end);
            }
            text = QTextDocumentFragment::fromHtml(QString::fromUtf8(*html)).toPlainText();
        } else if (const auto rtf = item.data(PasteboardType::Rtf))
            if (const auto document = ReadRtf(*rtf)) text = document->toPlainText();
        // Pictures in the page stand in the text as object characters.
        text.remove(QChar::ObjectReplacementCharacter);
        text = text.trimmed();
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

} // namespace

QStringList ExcludedIdentifiers(const QString& excluded) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QStringList identifiers = excluded.split(whitespace, Qt::SkipEmptyParts);
    identifiers.removeDuplicates();
    return identifiers;
}

bool IsReoffer(const QList<ClipItem>& copy, const QList<ClipItem>& recorded, double secondsSince) {
    // A clock set back since is no reason to take a copy for an older one.
    return secondsSince >= 0 && secondsSince <= ReofferWindowSeconds && copy == recorded;
}

Capture::Capture(platform::Platform& platform, Settings& defaults, History& history,
                 QObject* parent)
    : QObject(parent), platform_(platform), defaults_(defaults), history_(history) {
    recognition_.setMaxThreadCount(1);
    recognition_.setExpiryTimeout(-1);
    recognition_.setThreadPriority(QThread::LowPriority);
}

void Capture::start() {
    changes_ = platform_.clipboard().changeCount();

    platform::Workspace& workspace = platform_.workspace();
    if (auto front = workspace.activeApp();
        front && front->pid != QCoreApplication::applicationPid())
        lastTarget_ = front;
    connect(&workspace, &platform::Workspace::applicationActivated, this, &Capture::appChanged);

    connect(&captureTimer_, &QTimer::timeout, this, &Capture::capture);
    captureTimer_.start(CapturePassIntervalMs);
    // Besides the poll, a pass for each copy the desktop reports (reported
    // once it is read), so a copy is recorded at once; from the event loop,
    // not inside the report. Queued behind the report, the pass runs before
    // anything that happens after it, the report of the next copy included,
    // so two quick copies are both recorded.
    connect(&platform_.clipboard(), &platform::Clipboard::changed, this, &Capture::capture,
            Qt::QueuedConnection);
    connect(&platform_.clipboard(), &platform::Clipboard::ownerGone, this, &Capture::ownerGone);
    // A copy that would not be recorded is never read at all.
    platform_.clipboard().setCopyFilter([this](const QStringList& types) { return wants(types); });
}

bool Capture::wants(const QStringList& types) const {
    if (isPaused() || EnvironmentFlag(EnvironmentVariable::DisableCapture)) return false;
    if (isExcluded(lastTarget_ ? lastTarget_->desktopId : QString(),
                   defaults_.stringValue(SettingsKey::Excluded)))
        return false;
    return !carriesMarker(types);
}

void Capture::ownerGone() {
    // Only the copy recorded last, with nothing after it: a concealed, excluded
    // or paused copy was never recorded and goes with its program; so does one
    // whose clip the user deleted.
    platform::Clipboard& clipboard = platform_.clipboard();
    if (!recorded_ || recorded_->change != changes_ || clipboard.changeCount() != changes_) return;
    // Another keeper may bring it back now, however long ago it was copied.
    recorded_->ownerGone = Now();
    if (!defaults_.boolValue(SettingsKey::KeepClipboard)) return;
    if (!history_.clipWithId(recorded_->id)) return;
    clipboard.keepContents();
    noteOwnWrite();
}

void Capture::appChanged(const platform::RunningApp& app) {
    if (app.pid != QCoreApplication::applicationPid()) lastTarget_ = app;
}

void Capture::noteOwnWrite() {
    changes_ = platform_.clipboard().changeCount();
}

bool Capture::isPaused() const {
    return double(pauseUntil_) > Now();
}

void Capture::setPauseUntil(qint64 seconds) {
    pauseUntil_ = seconds;
    notePause();
}

void Capture::notePause() {
    const bool paused = isPaused();
    if (paused == reportedPaused_) return;
    reportedPaused_ = paused;
    emit pauseChanged(paused);
}

Clip Capture::newClip(const QList<ClipItem>& items, const std::optional<QString>& text,
                      ClipType type) const {
    return NewClip(items, text, type, lastTarget_, history_.deviceName());
}

void Capture::capture() {
    // The cheap part, run every second: a pause running out, and the change count.
    notePause();
    platform::Clipboard& clipboard = platform_.clipboard();
    const qint64 count = clipboard.changeCount();
    if (count == changes_) return;
    changes_ = count;

    // A change seen while paused or excluded is used up: it is never recorded later.
    if (!wants(clipboard.types())) return;
    if (clipboard.exceedsSizeLimit()) {
        emit problem(TooLarge);
        return;
    }

    // Every kept format of every item, within the limit.
    QList<ClipItem> items;
    qsizetype total = 0;
    std::optional<QByteArray> image;
    std::optional<QUrl> file;
    const int itemCount = clipboard.itemCount();
    for (int i = 0; i < itemCount; ++i) {
        if (carriesMarker(clipboard.itemTypes(i))) return;
        ClipItem item;
        for (const QString& type : PasteboardType::Kept) {
            const std::optional<QByteArray> data = clipboard.data(i, type);
            if (!data || data->isEmpty()) continue;
            total += data->size();
            if (total > platform::CopySizeLimit) {
                emit problem(TooLarge);
                return;
            }
            item.setData(type, *data);
            if (!image && (type == PasteboardType::Png || type == PasteboardType::Tiff))
                image = *data;
            if (!file && type == PasteboardType::FileUrl) file = QUrl::fromEncoded(*data);
        }
        if (!item.formats.isEmpty()) items.append(item);
    }
    if (items.isEmpty()) return;

    // Contents that changed while being read are recorded by the next pass.
    if (clipboard.changeCount() != changes_) return;
    // A keeper offering again what its program took away is not a new copy;
    // should the keeper go away in turn, what it offered is the recorded
    // copy's to keep.
    if (const auto last = recorded_ ? history_.clipWithId(recorded_->id) : std::nullopt;
        last && (*last)->items &&
        IsReoffer(items, *(*last)->items,
                  Now() - std::max((*last)->date.value_or(0), recorded_->ownerGone))) {
        recorded_->change = changes_;
        return;
    }

    // The text, and the type: a file before a picture before a web link.
    std::optional<QString> text = clipboard.string(PasteboardType::String);
    if (!text) text = clipboard.string(PasteboardType::Url);
    if (!text) text = textOfRichFormats(items);
    QUrl url;
    if (text.value_or(QString()).size() <= LongestLink)
        url = QUrl(text.value_or(QString()), QUrl::StrictMode);
    ClipType type = ClipType::Text;
    if (file) {
        type = ClipType::File;
        text = lastPathComponent(*file);
    } else if (image) {
        type = ClipType::Image;
    } else if (url.isValid() && isWebLink(*text, url)) {
        type = ClipType::Link;
    }

    Clip clip = newClip(items, text, type);
    if (type == ClipType::Link) clip.edit().site() = CompactText(url.host());
    history_.saveClip(clip);
    const QString id = IdOf(clip);
    recorded_ = {changes_, id};
    emit copyRecorded();
    if (type == ClipType::Link && !defaults_.boolValue(SettingsKey::DisablePreviews))
        emit linkCaptured(clip, url);
    if (image) recognizeText(id, *image);
}

void Capture::recognizeText(const QString& clipId, const QByteArray& image) {
    QPointer<History> history(&history_);
    platform::TextRecognizer* recognizer = &platform_.textRecognizer();
    recognition_.start([history, recognizer, clipId, image] {
        const auto lines = recognizer->recognize(image);
        if (!lines) return;
        const QString text = lines->join(u'\n');
        if (text.isEmpty()) return;
        QMetaObject::invokeMethod(
            qApp,
            [history, clipId, text] {
                if (!history) return;
                // A clip deleted meanwhile gets nothing.
                std::optional<Clip> clip = history->clipWithId(clipId);
                if (!clip) return;
                clip->edit().ocr() = CompactText(text);
                history->saveClip(*clip);
            },
            Qt::QueuedConnection);
    });
}
