/*
 * Elides the full text to the current width at each paint, so a resize needs no stored short form
 * and text() stays whole.
 */
#include "shelf/notice_label.h"

#include <QPainter>
#include <QStyle>

void NoticeLabel::setNotice(const QString& text) {
    setText(text);
    setToolTip(text);
}

QString NoticeLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void NoticeLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}
