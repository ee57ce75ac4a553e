#pragma once
// The clips the shelf shows, one row each, newest first: the record's fields,
// and what the clip's card says and shows, worked out when a card is first
// drawn. Pictures, file thumbnails and app icons are read on other threads or
// asked of the desktop; a row changes when they arrive.

#include "history/clip.h"
#include "platform/platform.h"
#include "shelf/card_layout.h"
#include "shelf/thumbnails.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include <optional>

class History;

// Everything a card draws.
struct CardContent {
    enum class Body { Text, Picture, Link, File };
    QString type; // header title
    QString app;  // the header's second line: the app the copy came from,
    QString when; // and how long ago
    QColor header;
    QIcon appIcon;
    Body body = Body::Text;
    QString text;                // Text: the preview; Link: the title; File: the name
    bool fade = false;           // Text cut off at the bottom fades out
    QImage picture;              // Picture and Link; on a Picture, null until it is read
    QString site;                // Link
    QIcon fileIcon;              // File
    std::optional<QUrl> fileURL; // File on this computer: its thumbnail is asked for
    QString label;               // what the card says, for tool tips and screen readers
};

class ClipModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        // The record.
        IdRole = Qt::UserRole + 1, // QString
        DateRole,                  // double, seconds since 1970
        TextRole,                  // the clip's whole text
        ClipTypeRole,              // the type's name; empty when it has none
        // The card.
        TitleRole,       // the header's title: the type, or "Clip"
        AppRole,         // the app, or "Tavo"
        WhenRole,        // "5 minutes ago"
        DetailRole,      // the header's second line as it fits the card
        HeaderColorRole, // QColor
        AppIconRole,     // QIcon
        BodyRole,        // int, a CardContent::Body
        PreviewTextRole, // Text: the preview; Link: the title; File: the name
        FadeRole,        // bool
        PictureRole,     // QImage, null while it is read
        SiteRole,        // QString
        FileIconRole,    // QIcon
        FilePreviewRole, // QImage of the file, null until one is made or when there is none
    };

    ClipModel(History& history, platform::Platform& platform, QObject* parent = nullptr);
    ~ClipModel() override;

    // The clips to show, in card order; every row is new.
    void setClips(ClipList clips);
    const ClipList& clips() const { return clips_; }
    // The size cards are drawn at: what pictures are read for and text is fitted to.
    void setGeometry(const StripGeometry& geometry);
    const StripGeometry& geometry() const { return geometry_; }
    // The icon of an installed app by its id; nullopt when it has none (yet).
    std::optional<QIcon> applicationIcon(const QString& desktopId) const;
    // Time went by: the cards drawn say again how long ago each copy was.
    void timePassed();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

  private:
    const CardContent& content(int row) const;
    CardContent makeContent(int row) const;
    // Tells the views that the rows showing this clip have changed.
    void clipChanged(const QString& clipId);
    QImage filePreview(const CardContent& content) const;
    void thumbnailMade(const QString& key, const QImage& image);

    History& history_;
    platform::Platform& platform_;
    ClipList clips_;
    StripGeometry geometry_ = ShelfGeometry(292);
    // Cards worked out so far, by row: those drawn since the rows were set.
    mutable QHash<int, CardContent> contents_;
    mutable QCache<QString, QIcon> applicationIcons_{64};
    // Card pictures, read once for every time the rows are set.
    mutable ClipPictures pictures_{64 * 1024};
    mutable QCache<QString, QImage> thumbnails_{80}; // a null image: the file has none
    mutable QSet<QString> thumbnailRequests_;
    // File thumbnails are made off the main thread.
    mutable QThreadPool thumbnailing_;
};
