#pragma once
// One card of the shelf: a coloured header (type, app and time, app icon)
// over a body that shows the clip's text, picture, link or file.

#include "history/clip.h"

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QUrl>

#include <functional>
#include <optional>

class QMenu;
class QMimeData;
class QMouseEvent;

// Everything a card draws, worked out once when the card is made.
struct CardContent {
    enum class Body { Text, Picture, Link, File };
    QString type; // header title
    QString app;  // the header's second line: the app the copy came from,
    QString when; // and how long ago
    QColor header;
    QIcon appIcon;
    Body body = Body::Text;
    QString text;      // Text: the preview; Link: the title; File: the name
    bool fade = false; // Text cut off at the bottom fades out
    QImage picture;    // Picture and Link; on a Picture, null until it is read
    QString site;      // Link
    QIcon fileIcon;    // File
};

class PasteCard : public QAbstractButton {
    Q_OBJECT
  public:
    PasteCard(CardContent content, int headerHeight, QWidget* parent = nullptr);

    QList<ClipItem> items; // what a drag carries
    std::optional<QUrl> fileURL;
    std::function<void(PasteCard*, Qt::KeyboardModifiers)> press;
    std::function<bool(PasteCard*)> selectForMenu;
    // What a drag of this card carries; nullptr when nothing can be dragged.
    std::function<QMimeData*(const QList<ClipItem>& items)> dragData;
    // Called when the card's menu, drag or press ends.
    std::function<void()> settled;
    // Whether the card's menu is open, it is being dragged or a button is held on it:
    // the card must live on until that ends.
    bool isBusy() const;
    // The card's context menu; the card owns it.
    void setMenu(QMenu* menu);
    QMenu* menu() const { return menu_; }

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // The clip's picture, read since the card was made.
    void setPicture(const QImage& image);
    // A picture of the file in place of its type icon.
    void setFilePreview(const QImage& image);
    const QImage& filePreview() const { return filePreview_; }
    const CardContent& content() const { return content_; }
    // The header's second line as it fits the card: "app · when", the app's
    // name cut short before the time is, or left out where only a letter or
    // two of it would fit.
    QString shownDetail() const;

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // The text area a Text body uses: height and whether it is cut off.
    static std::pair<int, bool> textHeight(const QString& text, int width, int bodyHeight);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void paintBody(QPainter& painter, const QRect& body);

    CardContent content_;
    int headerHeight_;
    bool selected_ = false;
    bool inMenuOrDrag_ = false;
    QImage filePreview_;
    int tag_ = 0;
    QMenu* menu_ = nullptr;
    // A press turns into a click on release, or into a drag once it moves 4 or more.
    bool tracking_ = false;
    QPointF pressedAt_;
    Qt::KeyboardModifiers pressModifiers_;
};
