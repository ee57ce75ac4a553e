#include "shelf/paste_card.h"

#include "forms/symbols.h"
#include "shelf/card_layout.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {

QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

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
    // The aspect ratio is kept, so comparing widths is enough to detect enlargement: a 100 x 50
    // image in a 200 x 200 area scales to 200 x 100, and goes back to 100 x 50 when enlarging is
    // off.
    if (!enlarge && size.width() > image.width()) size = image.size();
    const QRect target(rect.x() + (rect.width() - size.width()) / 2,
                       rect.y() + (rect.height() - size.height()) / 2, size.width(), size.height());
    p.save();
    if (radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(target, radius, radius);
        // Intersecting keeps the card's own rounded clip in force; replacing it would let the
        // picture spill over the card's corners.
        p.setClipPath(clip, Qt::IntersectClip);
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

// Lays out the text of a Text body: the height of its area, and whether the
// text is cut off at the bottom.
std::pair<int, bool> layOutBodyText(QTextLayout& layout, const QString& text, int width,
                                    int bodyHeight) {
    const int maximum = std::max(bodyHeight - 21, 14);
    const WrappedText wrapped = WrapCardText(layout, text, systemFont(14), width, maximum);
    return {std::min(maximum, int(std::ceil(wrapped.height))), wrapped.cut};
}

} // namespace

PasteCard::PasteCard(CardContent content, int headerHeight, QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)), headerHeight_(headerHeight) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void PasteCard::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void PasteCard::setPicture(const QImage& image) {
    content_.picture = image;
    update();
}

void PasteCard::setFilePreview(const QImage& image) {
    // A null image brings the type icon back, since paintBody falls back to it.
    filePreview_ = image;
    update();
}

std::pair<int, bool> PasteCard::textHeight(const QString& text, int width, int bodyHeight) {
    QTextLayout layout;
    return layOutBodyText(layout, text, width, bodyHeight);
}

QString PasteCard::shownDetail() const {
    const QFontMetrics metrics(systemFont(11));
    const int room = width() - 71;
    const QString when = QStringLiteral(" · ") + content_.when;
    const int appRoom = room - metrics.horizontalAdvance(when);
    const QString app = metrics.elidedText(content_.app, Qt::ElideRight, std::max(appRoom, 0));
    // Three letters and "…" at the least say something; fewer do not, and
    // the app's icon beside the line says which it is.
    if (app == content_.app || app.size() >= 4) return app + when;
    return metrics.elidedText(content_.when, Qt::ElideRight, room);
}

void PasteCard::setMenu(QMenu* menu) {
    delete menu_;
    menu_ = menu;
    // setParent without flags would clear the window type and make the menu an ordinary child
    // widget instead of a pop-up.
    if (menu_) menu_->setParent(this, menu_->windowFlags());
}

void PasteCard::mousePressEvent(QMouseEvent* event) {
    // An ignored press goes on to the parent widget. The base class handler is not called for the
    // left button either, so clicks are reported through press, not through clicked().
    if (event->button() != Qt::LeftButton) return event->ignore();
    tracking_ = true;
    pressedAt_ = event->position();
    pressModifiers_ = event->modifiers();
    event->accept();
}

void PasteCard::mouseMoveEvent(QMouseEvent* event) {
    // The distance is a straight line from the press: a move of 3 across and 2 down (3.6) is still
    // a click, 3 and 3 (4.2) starts a drag.
    if (!tracking_ || QLineF(pressedAt_, event->position()).length() < 4) return;
    // Cleared before the drag so that a later release is not taken for a click as well.
    tracking_ = false;
    QMimeData* data = dragData ? dragData(items) : nullptr;
    if (!data) {
        if (settled) settled();
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(
        SymbolIcon(Symbol::ClipboardFill, palette().color(QPalette::Text)).pixmap(40, 40));
    drag->setHotSpot(QPoint(20, 20));
    // exec runs its own event loop, in which other code may ask isBusy; tracking_ is already
    // false, so this flag alone keeps the card marked busy. It is cleared before settled, whose
    // handler must find the card free.
    inMenuOrDrag_ = true;
    drag->exec(Qt::CopyAction);
    inMenuOrDrag_ = false;
    if (settled) settled();
}

void PasteCard::mouseReleaseEvent(QMouseEvent* event) {
    if (!tracking_ || event->button() != Qt::LeftButton) return;
    tracking_ = false;
    // A release outside the card cancels the click, but settled still follows.
    if (rect().contains(event->position().toPoint()) && press) press(this, pressModifiers_);
    if (settled) settled();
}

void PasteCard::contextMenuEvent(QContextMenuEvent* event) {
    // A false answer cancels the menu, and settled is not called as nothing was begun.
    if (selectForMenu && !selectForMenu(this)) return;
    if (!menu_) return;
    inMenuOrDrag_ = true;
    menu_->exec(event->globalPos());
    inMenuOrDrag_ = false;
    if (settled) settled();
}

bool PasteCard::isBusy() const {
    // A press whose release never came (the window went away meanwhile) holds nothing.
    return inMenuOrDrag_ || (tracking_ && (QGuiApplication::mouseButtons() & Qt::LeftButton));
}

void PasteCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect card = rect();
    const int w = card.width();
    const int bodyH = card.height() - headerHeight_;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), 15, 15);
    p.setClipPath(shape);

    // Body background: the text colour's background, tinted toward the header.
    const QColor base = palette().color(QPalette::Base);
    const QRect body(0, headerHeight_, w, bodyH);
    QLinearGradient bodyFill(0, body.bottom(), 0, body.top());
    bodyFill.setColorAt(0, Blend(base, content_.header, 0.055));
    bodyFill.setColorAt(1, base);
    p.fillRect(body, bodyFill);
    paintBody(p, body);

    // Header.
    QLinearGradient headerFill(0, headerHeight_, 0, 0);
    headerFill.setColorAt(0, Blend(content_.header, Qt::black, 0.16));
    headerFill.setColorAt(1, Blend(content_.header, Qt::white, 0.075));
    p.fillRect(QRect(0, 0, w, headerHeight_), headerFill);
    drawElided(p, QRect(13, 6, w - 71, 18), content_.type, systemFont(15, QFont::DemiBold),
               Qt::white);
    QColor detail = Qt::white;
    detail.setAlphaF(0.85f);
    drawElided(p, QRect(13, 25, w - 71, 15), shownDetail(), systemFont(11), detail);
    content_.appIcon.paint(&p, QRect(w - 47, (headerHeight_ - 34) / 2, 34, 34));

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
    if (selected_) {
        stroke(palette().color(QPalette::Highlight), 0, 3);
        stroke(Qt::white, 3, 1.5);
    } else {
        QColor line = palette().color(QPalette::Mid);
        line.setAlphaF(0.5f);
        stroke(line, 0, 1);
    }
}

void PasteCard::paintBody(QPainter& p, const QRect& body) {
    const int w = body.width(), bodyH = body.height(), top = body.top();
    const QColor text = palette().color(QPalette::Text);
    QColor secondary = palette().color(QPalette::PlaceholderText);
    switch (content_.body) {
    case CardContent::Body::File: {
        const int iconHeight = std::max(bodyH - 51, 1);
        const QRect iconArea(10, top + bodyH - 41 - iconHeight, w - 20, iconHeight);
        if (!filePreview_.isNull())
            drawFitted(p, iconArea, filePreview_, 0, false);
        else
            content_.fileIcon.paint(&p, iconArea);
        drawElided(p, QRect(13, top + bodyH - 26, w - 26, 17), content_.text,
                   systemFont(13, QFont::Medium), text, Qt::ElideMiddle);
        break;
    }
    case CardContent::Body::Link: {
        int a = bodyH;
        if (!content_.picture.isNull()) {
            const int ta = int(std::min(0.57 * bodyH, 52.0));
            a = ta;
            if (bodyH > ta) {
                const int s = std::min(42, bodyH - ta - 12);
                if (s > 0) {
                    const int y = int(ta + (bodyH - ta) / 2.0 - s / 2.0);
                    drawFitted(p, QRect((w - s) / 2, top + bodyH - y - s, s, s), content_.picture,
                               0.22 * s);
                }
            }
        }
        if (a >= 34) {
            drawElided(p, QRect(13, top + bodyH - a + 5, w - 26, 17), content_.text,
                       systemFont(14, QFont::DemiBold), text);
            drawElided(p, QRect(13, top + bodyH - a + 22, w - 26, 15), content_.site,
                       systemFont(11), secondary);
        }
        break;
    }
    case CardContent::Body::Picture:
        if (content_.picture.isNull()) {
            // Where the picture will be, while it is read.
            const QRectF frame = QRectF(body).adjusted(14, 14, -14, -14);
            p.setPen(Qt::NoPen);
            p.setBrush(Blend(palette().color(QPalette::Base), text, 0.06));
            p.drawRoundedRect(frame, 9, 9);
            const int side = std::min(40, int(std::min(frame.width(), frame.height())));
            SymbolIcon(Symbol::Picture, secondary)
                .paint(&p, QRect(QPoint(0, 0), QSize(side, side))
                               .translated(frame.center().toPoint() - QPoint(side / 2, side / 2)));
            break;
        }
        drawFitted(p, body, content_.picture);
        break;
    case CardContent::Body::Text: {
        QTextLayout layout;
        const int h = layOutBodyText(layout, content_.text, w - 26, bodyH).first;
        const QRect area(13, top + 11, w - 26, h);
        if (!content_.fade) {
            p.save();
            p.setClipRect(area, Qt::IntersectClip);
            p.setPen(text);
            layout.draw(&p, area.topLeft());
            p.restore();
            break;
        }
        // The last 34 pixels of text fade out where it is cut off.
        const qreal ratio = devicePixelRatioF();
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
