#include "shelf/clip_model.h"

#include "forms/symbols.h"
#include "history/history.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QToolTip>

namespace {

// Cards worked out and kept at most: far more than a screen shows.
constexpr qsizetype KeptContents = 512;

// The icon of a file's kind, by its extension; a plain page when it has none.
QIcon fileTypeIcon(const QString& extension, const QColor& ink) {
    const QIcon generic = SymbolIcon(Symbol::Document, ink);
    if (extension.isEmpty()) return generic;
    static const QMimeDatabase mimes;
    const QMimeType type =
        mimes.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return generic;
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), generic));
}

// What a screen reader says of a card: its kind, where it came from and
// when, then what it shows.
QString spokenCard(const CardContent& content) {
    QString said =
        content.type + QStringLiteral(", ") + content.app + QStringLiteral(", ") + content.when;
    if (!content.label.isEmpty()) said += QStringLiteral(": ") + content.label;
    return said;
}

} // namespace

ClipModel::ClipModel(History& history, platform::Platform& platform, QObject* parent)
    : QAbstractListModel(parent), history_(history), platform_(platform) {
    connect(&pictures_, &ClipPictures::decoded, this, &ClipModel::clipChanged);
}

ClipModel::~ClipModel() {
    // Thumbnails still being made answer nobody.
    thumbnailing_.clear();
    thumbnailing_.waitForDone();
}

void ClipModel::setClips(ClipList clips) {
    beginResetModel();
    clips_ = std::move(clips);
    contents_.clear();
    endResetModel();
}

void ClipModel::setGeometry(const StripGeometry& geometry) {
    if (geometry.cardWidth == geometry_.cardWidth && geometry.bodyHeight == geometry_.bodyHeight &&
        geometry.headerHeight == geometry_.headerHeight)
        return;
    geometry_ = geometry;
    contents_.clear();
    if (!clips_.isEmpty()) emit dataChanged(index(0), index(int(clips_.size()) - 1));
}

int ClipModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(clips_.size());
}

QHash<int, QByteArray> ClipModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{IdRole, "clipId"},
                  {DateRole, "date"},
                  {TextRole, "text"},
                  {ClipTypeRole, "clipType"},
                  {TitleRole, "title"},
                  {AppRole, "app"},
                  {WhenRole, "when"},
                  {DetailRole, "detail"},
                  {HeaderColorRole, "headerColor"},
                  {AppIconRole, "appIcon"},
                  {BodyRole, "body"},
                  {PreviewTextRole, "previewText"},
                  {FadeRole, "fade"},
                  {PictureRole, "picture"},
                  {SiteRole, "site"},
                  {FileIconRole, "fileIcon"},
                  {FilePreviewRole, "filePreview"}});
    return names;
}

QVariant ClipModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const Clip& clip = clips_.at(row);
    switch (role) {
    case IdRole:
        return IdOf(clip);
    case DateRole:
        return clip->date.value_or(0);
    case TextRole:
        return TextOf(clip->text);
    case ClipTypeRole:
        return clip->type() ? ClipTypeName(*clip->type()) : QString();
    default:
        break;
    }
    const CardContent& card = content(row);
    switch (role) {
    case Qt::DisplayRole:
        return card.label;
    case Qt::AccessibleTextRole:
        return spokenCard(card);
    case Qt::ToolTipRole:
        // Ctrl and a digit paste the first nine cards, which say so.
        if (row >= 9) return {};
        return CardToolTip(QStringLiteral("Ctrl+%1").arg(row + 1), TextOf(clip->text),
                           QToolTip::font());
    case TitleRole:
        return card.type;
    case AppRole:
        return card.app;
    case WhenRole:
        return card.when;
    case DetailRole:
        return CardDetail(card.app, card.when, geometry_.cardWidth);
    case HeaderColorRole:
        return card.header;
    case AppIconRole:
        return card.appIcon;
    case BodyRole:
        return int(card.body);
    case PreviewTextRole:
        return card.text;
    case FadeRole:
        return card.fade;
    case PictureRole:
        return card.picture;
    case SiteRole:
        return card.site;
    case FileIconRole:
        return card.fileIcon;
    case FilePreviewRole:
        return filePreview(card);
    default:
        return {};
    }
}

void ClipModel::timePassed() {
    const double now = Now();
    for (auto card = contents_.begin(); card != contents_.end(); ++card) {
        QString when = RelativeTimePhrase(clips_.at(card.key())->date.value_or(0), now);
        if (when == card->when) continue;
        card->when = std::move(when);
        const QModelIndex row = index(card.key());
        emit dataChanged(row, row, {WhenRole, DetailRole, Qt::ToolTipRole, Qt::AccessibleTextRole});
    }
}

const CardContent& ClipModel::content(int row) const {
    if (const auto found = contents_.constFind(row); found != contents_.cend()) return *found;
    if (contents_.size() >= KeptContents) contents_.clear();
    return *contents_.insert(row, makeContent(row));
}

CardContent ClipModel::makeContent(int row) const {
    const Clip& clip = clips_.at(row);
    const std::optional<ClipType> type = clip->type();
    QString app = clip->app().value_or(QString());
    if (app.isEmpty()) app = QStringLiteral("Tavo");
    const QString text = TextOf(clip->text);
    const QString label = clip->title() ? clip->title()->toString() : text;
    CardContent content;
    content.type = type ? ClipTypeName(*type) : QStringLiteral("Clip");
    content.app = app;
    content.when = RelativeTimePhrase(clip->date.value_or(0), Now());
    content.header = HeaderColor(clip);
    content.appIcon = applicationIcon(clip->desktopId().value_or(QString()))
                          .value_or(SymbolIcon(Symbol::ClipboardFill, Qt::white));
    content.label = CutPreviewText(label.isEmpty() ? content.type : label).text;
    if (type == ClipType::File) {
        const std::optional<QUrl> file = FileURLInClip(clip);
        content.body = CardContent::Body::File;
        content.text = label;
        content.fileIcon =
            fileTypeIcon(QFileInfo(file ? file->path() : label).suffix(), QColor(120, 120, 128));
        // A file shows its own picture only when it is on this computer.
        if (file && !clip->role() && clip->device() == history_.deviceName())
            content.fileURL = file;
        return content;
    }
    // Twice the card's size, for sharp high-density screens. A picture still
    // being read comes to the card when it is.
    const ClipPictures::Picture picture =
        pictures_.picture(clip, QSize(geometry_.cardWidth, geometry_.bodyHeight) * 2);
    if (type == ClipType::Link) {
        content.body = CardContent::Body::Link;
        content.text = label;
        content.site = TextOf(clip->site());
        content.picture = picture.image;
    } else if (picture.state != ClipPictures::Picture::State::None) {
        content.body = CardContent::Body::Picture;
        content.picture = picture.image;
    } else {
        const PreviewText preview = CutPreviewText(label);
        content.text = preview.text;
        content.fade =
            type == ClipType::Text &&
            (preview.cut ||
             CardTextHeight(preview.text, geometry_.cardWidth - 26, geometry_.bodyHeight).second);
    }
    return content;
}

void ClipModel::clipChanged(const QString& clipId) {
    // Only cards already drawn can show what came: the others are worked
    // out afresh when they are drawn.
    QList<int> rows;
    for (auto it = contents_.cbegin(); it != contents_.cend(); ++it)
        if (IdOf(clips_.at(it.key())) == clipId) rows.append(it.key());
    for (int row : rows) {
        contents_.remove(row);
        emit dataChanged(index(row), index(row));
    }
}

std::optional<QIcon> ClipModel::applicationIcon(const QString& desktopId) const {
    if (desktopId.isEmpty()) return std::nullopt;
    if (const QIcon* cached = applicationIcons_.object(desktopId)) return *cached;
    const auto info = platform_.workspace().applicationInfo(desktopId);
    if (!info || info->icon.isNull())
        return std::nullopt; // asked again next time: it may be installed by then
    applicationIcons_.insert(desktopId, new QIcon(info->icon));
    return info->icon;
}

QImage ClipModel::filePreview(const CardContent& content) const {
    if (!content.fileURL) return {};
    const QUrl& url = *content.fileURL;
    const QString key = url.toString();
    if (const QImage* cached = thumbnails_.object(key)) return *cached;
    if (thumbnailRequests_.contains(key)) return {};
    // Asked for when a card is drawn: only files on cards that are seen.
    thumbnailRequests_.insert(key);
    QPointer<const ClipModel> self(this);
    platform::Thumbnailer* thumbnailer = &platform_.thumbnailer();
    // "file://localhost/…" is a file on this computer as much as "file:///…";
    // Qt would make it a network path.
    const QString path =
        url.host().compare(u"localhost", Qt::CaseInsensitive) == 0 ? url.path() : url.toLocalFile();
    const qreal scale = std::max<qreal>(qGuiApp->devicePixelRatio(), 1);
    const QSize size = (QSizeF(300, 220) * scale).toSize();
    thumbnailing_.start([self, thumbnailer, path, key, size] {
        const QImage image = thumbnailer->thumbnail(path, size);
        QMetaObject::invokeMethod(
            qApp,
            [self, key, image] {
                if (self) const_cast<ClipModel*>(self.data())->thumbnailMade(key, image);
            },
            Qt::QueuedConnection);
    });
    return {};
}

void ClipModel::thumbnailMade(const QString& key, const QImage& image) {
    thumbnailRequests_.remove(key);
    thumbnails_.insert(key, new QImage(image));
    if (image.isNull()) return;
    for (auto it = contents_.cbegin(); it != contents_.cend(); ++it)
        if (it->fileURL && it->fileURL->toString() == key)
            emit dataChanged(index(it.key()), index(it.key()), {FilePreviewRole});
}
