#include "shelf/shelf.h"

#include "forms/symbols.h"
#include "history/history.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/filter_menu.h"
#include "shelf/filters.h"
#include "shelf/history_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>

QComboBox* Shelf::filterMenu(const QStringList& titles) {
    auto* menu = new FilterMenu(titles);
    connect(menu, &QComboBox::activated, this, &Shelf::filter);
    return menu;
}

FilterState Shelf::filterState() const {
    FilterState state;
    if (!search_) return state;
    if (types_->currentIndex() > 0) state.type = types_->currentText();
    if (sources_->currentIndex() > 0) state.source = sources_->currentText();
    state.dateWindow = DateWindow(dates_->currentIndex());
    state.query = search_->text().trimmed();
    return state;
}

void Shelf::filter() {
    refresh();
    selectOnly(0);
    if (view_) view_->horizontalScrollBar()->setValue(0);
}

void Shelf::updateSources() {
    if (!sources_) return;
    index_.update(history_.clips());
    // Most changes bring no new source: the pop-up stays as it is.
    if (sourcesShown_ == index_.sourcesVersion()) return;
    sourcesShown_ = index_.sourcesVersion();
    const Sources& found = index_.sources();
    const QString chosen = sources_->currentText();
    const QSignalBlocker quiet(sources_);
    sources_->clear();
    sources_->addItem(QStringLiteral("All Sources"));
    // Drawn for the list they sit in: it opens in a window of its own, in
    // the desktop's colours, not the dark shelf's.
    const QColor ink = QApplication::palette().color(QPalette::Text);
    for (const QString& name : found.names) {
        QIcon icon;
        if (found.devices.contains(name))
            icon = SymbolIcon(Symbol::Laptop, ink);
        else
            icon = model_->applicationIcon(found.desktopIds.value(name))
                       .value_or(SymbolIcon(Symbol::App, ink));
        // A copy at 16 x 16: the cached icon keeps its own size.
        sources_->addItem(QIcon(icon.pixmap(16, 16)), name);
    }
    const int again = sources_->findText(chosen, Qt::MatchExactly);
    sources_->setCurrentIndex(again > 0 ? again : 0);
}

void Shelf::controlTextDidChange() {
    filter();
}
