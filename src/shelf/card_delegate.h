#pragma once
// Draws a clip's card from its row of a ClipModel: a coloured header (type,
// app and time, app icon) over a body that shows the clip's text, picture,
// link or file, with a ring when it is selected.

#include <QAbstractItemDelegate>

class CardDelegate : public QAbstractItemDelegate {
    Q_OBJECT
  public:
    explicit CardDelegate(QObject* parent = nullptr);

    // The header's height; the body takes the rest of a card.
    void setHeaderHeight(int height);
    // The size of every card.
    void setCardSize(const QSize& size);

    // Draws the card in option.rect; the painter's opacity fades the card as one.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    void paintCard(QPainter& painter, const QSize& size, const QPalette& palette, bool selected,
                   const QModelIndex& index) const;
    void paintBody(QPainter& painter, const QRect& body, const QPalette& palette,
                   const QModelIndex& index) const;

    int headerHeight_ = 51;
    QSize cardSize_{248, 207};
};
