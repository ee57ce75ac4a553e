#include "shelf/card_delegate.h"

#include "forms/symbols.h"
#include "shelf/card_layout.h"
#include "shelf/clip_model.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {

void drawElided(QPainter& p, const QRect& rect, const QString& text, const QFont& font,
                const QColor& color, Qt::TextElideMode mode = Qt::ElideRight) {
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(text, mode, rect.width()));
}

// Draws a picture scaled to fit the rectangle, centred; enlarged only when allowed.
void drawFitted(QPainter& p, const QRect& rect, const QImage& image, qreal radius = 0,
                bool enlarge = true) {
    if (image.isNull() || rect.isEmpty()) return;
    QSize size = image.size().scaled(rect.size(), Qt::KeepAspectRatio);
    if (!enlarge && size.width() > image.width()) size = image.size();
    const QRect target(rect.x() + (rect.width() - size.width()) / 2,
                       rect.y() + (rect.height() - size.height()) / 2, size.width(), size.height());
    p.save();
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(target, radius, radius);
        p.setClipPath(clip, Qt::IntersectClip);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

qreal pixelRatio(const QPainter& p) {
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

} // namespace

CardDelegate::CardDelegate(QObject* parent) : QAbstractItemDelegate(parent) {}

void CardDelegate::setHeaderHeight(int height) {
    headerHeight_ = height;
}

void CardDelegate::setCardSize(const QSize& size) {
    cardSize_ = size;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return cardSize_;
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const QRect rect = option.rect;
    if (rect.isEmpty()) return;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    if (painter->opacity() >= 1) {
        painter->translate(rect.topLeft());
        paintCard(*painter, rect.size(), option.palette, selected, index);
        painter->restore();
        return;
    }
    // A card fading away fades as one picture: its parts do not show
    // through each other.
    const qreal ratio = pixelRatio(*painter);
    QImage layer(rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        paintCard(lp, rect.size(), option.palette, selected, index);
    }
    painter->drawImage(rect.topLeft(), layer);
    painter->restore();
}

void CardDelegate::paintCard(QPainter& p, const QSize& size, const QPalette& palette, bool selected,
                             const QModelIndex& index) const {
    p.setRenderHint(QPainter::Antialiasing);
    const QRect card(QPoint(0, 0), size);
    const int w = card.width();
    const int bodyH = card.height() - headerHeight_;
    const QColor header = index.data(ClipModel::HeaderColorRole).value<QColor>();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), 15, 15);
    p.setClipPath(shape, Qt::IntersectClip);

    // Body background: the text colour's background, tinted toward the header.
    const QColor base = palette.color(QPalette::Base);
    const QRect body(0, headerHeight_, w, bodyH);
    QLinearGradient bodyFill(0, body.bottom(), 0, body.top());
    bodyFill.setColorAt(0, Blend(base, header, 0.055));
    bodyFill.setColorAt(1, base);
    p.fillRect(body, bodyFill);
    paintBody(p, body, palette, index);

    // Header.
    QLinearGradient headerFill(0, headerHeight_, 0, 0);
    headerFill.setColorAt(0, Blend(header, Qt::black, 0.16));
    headerFill.setColorAt(1, Blend(header, Qt::white, 0.075));
    p.fillRect(QRect(0, 0, w, headerHeight_), headerFill);
    drawElided(p, QRect(13, 6, w - 71, 18), index.data(ClipModel::TitleRole).toString(),
               CardFont(15, QFont::DemiBold), Qt::white);
    QColor detail = Qt::white;
    detail.setAlphaF(0.85f);
    const QString shown = CardDetail(index.data(ClipModel::AppRole).toString(),
                                     index.data(ClipModel::WhenRole).toString(), w);
    drawElided(p, QRect(13, 25, w - 71, 15), shown, CardFont(11), detail);
    index.data(ClipModel::AppIconRole)
        .value<QIcon>()
        .paint(&p, QRect(w - 47, (headerHeight_ - 34) / 2, 34, 34));

    // Border: a ring when selected, a hairline otherwise. The ring is the
    // desktop's accent with a white line inside it: an accent much like the
    // header's colour (blue on blue) would not show there, white does on
    // every header, as the header's own white type does.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    const auto stroke = [&p, &card](const QColor& colour, qreal inset, qreal width) {
        p.setPen(QPen(colour, width));
        const qreal middle = inset + width / 2;
        p.drawRoundedRect(QRectF(card).adjusted(middle, middle, -middle, -middle), 15 - middle,
                          15 - middle);
    };
    if (selected) {
        stroke(palette.color(QPalette::Highlight), 0, 3);
        stroke(Qt::white, 3, 1.5);
    } else {
        QColor line = palette.color(QPalette::Mid);
        line.setAlphaF(0.5f);
        stroke(line, 0, 1);
    }
}

void CardDelegate::paintBody(QPainter& p, const QRect& body, const QPalette& palette,
                             const QModelIndex& index) const {
    const int w = body.width(), bodyH = body.height(), top = body.top();
    const QColor text = palette.color(QPalette::Text);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QString shownText = index.data(ClipModel::PreviewTextRole).toString();
    const QImage picture = index.data(ClipModel::PictureRole).value<QImage>();
    switch (CardContent::Body(index.data(ClipModel::BodyRole).toInt())) {
    case CardContent::Body::File: {
        const int iconHeight = std::max(bodyH - 51, 1);
        const QRect iconArea(10, top + bodyH - 41 - iconHeight, w - 20, iconHeight);
        const QImage preview = index.data(ClipModel::FilePreviewRole).value<QImage>();
        if (!preview.isNull())
            drawFitted(p, iconArea, preview, 0, false);
        else
            index.data(ClipModel::FileIconRole).value<QIcon>().paint(&p, iconArea);
        drawElided(p, QRect(13, top + bodyH - 26, w - 26, 17), shownText,
                   CardFont(13, QFont::Medium), text, Qt::ElideMiddle);
        break;
    }
    case CardContent::Body::Link: {
        int a = bodyH;
        if (!picture.isNull()) {
            const int ta = int(std::min(0.57 * bodyH, 52.0));
            a = ta;
            if (bodyH > ta) {
                const int s = std::min(42, bodyH - ta - 12);
                if (s > 0) {
                    const int y = int(ta + (bodyH - ta) / 2.0 - s / 2.0);
                    drawFitted(p, QRect((w - s) / 2, top + bodyH - y - s, s, s), picture, 0.22 * s);
                }
            }
        }
        if (a >= 34) {
            drawElided(p, QRect(13, top + bodyH - a + 5, w - 26, 17), shownText,
                       CardFont(14, QFont::DemiBold), text);
            drawElided(p, QRect(13, top + bodyH - a + 22, w - 26, 15),
                       index.data(ClipModel::SiteRole).toString(), CardFont(11), secondary);
        }
        break;
    }
    case CardContent::Body::Picture:
        if (picture.isNull()) {
            // Where the picture will be, while it is read.
            const QRectF frame = QRectF(body).adjusted(14, 14, -14, -14);
            p.setPen(Qt::NoPen);
            p.setBrush(Blend(palette.color(QPalette::Base), text, 0.06));
            p.drawRoundedRect(frame, 9, 9);
            const int side = std::min(40, int(std::min(frame.width(), frame.height())));
            SymbolIcon(Symbol::Picture, secondary)
                .paint(&p, QRect(QPoint(0, 0), QSize(side, side))
                               .translated(frame.center().toPoint() - QPoint(side / 2, side / 2)));
            break;
        }
        drawFitted(p, body, picture);
        break;
    case CardContent::Body::Text: {
        QTextLayout layout;
        const int h = LayOutCardText(layout, shownText, w - 26, bodyH).first;
        const QRect area(13, top + 11, w - 26, h);
        if (!index.data(ClipModel::FadeRole).toBool()) {
            p.save();
            p.setClipRect(area, Qt::IntersectClip);
            p.setPen(text);
            layout.draw(&p, area.topLeft());
            p.restore();
            break;
        }
        // The last 34 pixels of text fade out where it is cut off.
        const qreal ratio = pixelRatio(p);
        QImage layer(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        QPainter lp(&layer);
        lp.setPen(text);
        layout.draw(&lp, QPointF(0, 0));
        QLinearGradient mask(0, area.height(), 0, 0);
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(std::min(1.0, 34.0 / std::max(h, 1)), Qt::black);
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(QRect(QPoint(0, 0), area.size()), mask);
        lp.end();
        p.drawImage(area.topLeft(), layer);
        break;
    }
    }
}
