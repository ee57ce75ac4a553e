#include "shelf/filter_menu.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QStylePainter>

namespace {

// Room for a long app name, and still for the search field and the notice.
constexpr int WidestBox = 260;

} // namespace

FilterMenu::FilterMenu(const QStringList& titles, QWidget* parent) : QComboBox(parent) {
    addItems(titles);
    setFocusPolicy(Qt::NoFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMaximumWidth(WidestBox);
}

int FilterMenu::titleRoom() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The label leaves the icon its room, and a pixel either side of the text.
    if (!option.currentIcon.isNull()) field.setLeft(field.left() + option.iconSize.width() + 4);
    return std::max(field.width() - 2, 0);
}

QString FilterMenu::shownText() const {
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, titleRoom());
}

void FilterMenu::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void FilterMenu::showPopup() {
    // The list opens as wide as the box, which a long name may outgrow: it
    // gets the width of its widest choice. Drawn as menu items (as most
    // styles draw it), each needs what the style gives a menu item of its
    // text and icon, the item view's own measure does not include.
    QAbstractItemView* list = view();
    int widest = list->sizeHintForColumn(modelColumn());
    QStyleOptionComboBox box;
    initStyleOption(&box);
    if (style()->styleHint(QStyle::SH_ComboBox_Popup, &box, this)) {
        QStyleOptionMenuItem item;
        item.initFrom(list);
        item.menuItemType = QStyleOptionMenuItem::Normal;
        item.checkType = QStyleOptionMenuItem::NonExclusive;
        item.maxIconWidth = iconSize().width() + 4;
        const QFontMetrics metrics = fontMetrics();
        for (int i = 0; i < count(); ++i) {
            item.text = itemText(i);
            item.icon = itemIcon(i);
            const QSize content(metrics.horizontalAdvance(item.text),
                                std::max(metrics.height(), iconSize().height()));
            widest = std::max(
                widest,
                style()->sizeFromContents(QStyle::CT_MenuItem, &item, content, this).width());
        }
    }
    widest += 2 * list->frameWidth();
    if (count() > maxVisibleItems()) widest += list->verticalScrollBar()->sizeHint().width();
    list->setMinimumWidth(widest);
    QComboBox::showPopup();
}
