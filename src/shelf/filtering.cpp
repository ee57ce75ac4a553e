#include "app/tavo.h"

#include "shelf/filters.h"
#include "shelf/history_panel.h"
#include "shelf/shelf_scroll_view.h"
#include "shelf/symbols.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>

QComboBox* Tavo::filterMenu(const QStringList& titles) {
    auto* menu = new QComboBox;
    menu->addItems(titles);
    menu->setFocusPolicy(Qt::NoFocus);
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(menu, &QComboBox::activated, this, &Tavo::filter);
    return menu;
}

FilterState Tavo::filterState() const {
    FilterState state;
    if (!search) return state;
    if (types->currentIndex() > 0) state.type = types->currentText();
    if (sources->currentIndex() > 0) state.source = sources->currentText();
    state.dateWindow = DateWindow(dates->currentIndex());
    state.query = search->text().trimmed();
    return state;
}

void Tavo::filter() {
    selection = {0};
    refresh();
    if (scroll) scroll->horizontalScrollBar()->setValue(0);
}

void Tavo::updateSources() {
    if (!sources) return;
    const Sources found = CollectSources(objects);
    const QString chosen = sources->currentText();
    const QSignalBlocker quiet(sources);
    sources->clear();
    sources->addItem(QStringLiteral("All Sources"));
    const QColor ink = sources->palette().color(QPalette::ButtonText);
    for (const QString& name : found.names) {
        QIcon icon;
        if (found.devices.contains(name))
            icon = SymbolIcon(Symbol::Laptop, ink);
        else
            icon = applicationIconForBundle(found.bundles.value(name))
                       .value_or(SymbolIcon(Symbol::App, ink));
        // A copy at 16 x 16: the cached icon keeps its own size.
        sources->addItem(QIcon(icon.pixmap(16, 16)), name);
    }
    const int again = sources->findText(chosen, Qt::MatchExactly);
    sources->setCurrentIndex(again > 0 ? again : 0);
}

std::optional<QIcon> Tavo::applicationIconForBundle(const QString& bundleId) {
    if (bundleId.isEmpty()) return std::nullopt;
    if (const QIcon* cached = applicationIcons.object(bundleId)) return *cached;
    const auto info = platform.workspace().applicationInfo(bundleId);
    if (!info || info->icon.isNull())
        return std::nullopt; // asked again next time: it may be installed by then
    applicationIcons.insert(bundleId, new QIcon(info->icon));
    return info->icon;
}

void Tavo::controlTextDidChange() {
    filter();
}

void Tavo::searchReturnPressed() {
    // Return leaves the field: the keys go back to the cards.
    if (panel) panel->setFocus(Qt::OtherFocusReason);
}
