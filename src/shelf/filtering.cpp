#include "shelf/shelf.h"

#include "forms/symbols.h"
#include "history/history.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/shelf_panel.h"

#include <QApplication>
#include <QScrollBar>

void Shelf::filter() {
    refresh();
    selectOnly(0);
    if (view_) view_->horizontalScrollBar()->setValue(0);
}

void Shelf::search(const QString& text) {
    filters_.setSearch(text);
    if (panel_) panel_->setSearchText(text);
    searchSoon_.stop();
    filter();
}

void Shelf::searchTypedAhead() {
    if (!searchSoon_.isActive()) return;
    searchSoon_.stop();
    filter();
}

void Shelf::setTypeFilter(const QString& type) {
    filters_.setType(int(ShelfFilters::typeTitles().indexOf(type)));
    if (panel_) panel_->showFilters(filters_);
    filter();
}

void Shelf::chooseSource(const QString& name) {
    const bool known = std::any_of(sourceChoices_.cbegin(), sourceChoices_.cend(),
                                   [&](const SourceChoice& choice) { return choice.name == name; });
    filters_.setSource(known ? name : QString());
    if (panel_) panel_->showFilters(filters_);
    filter();
}

void Shelf::updateSources() {
    if (!panel_) return;
    index_.update(history_.clips());
    // Most changes bring no new source: the pop-up stays as it is.
    if (sourcesShown_ == index_.sourcesVersion()) return;
    sourcesShown_ = index_.sourcesVersion();
    const Sources& found = index_.sources();
    // Drawn for the list they sit in: it opens in a window of its own, in
    // the desktop's colours, not the dark shelf's.
    const QColor ink = QApplication::palette().color(QPalette::Text);
    sourceChoices_.clear();
    for (const QString& name : found.names) {
        QIcon icon;
        if (found.devices.contains(name))
            icon = SymbolIcon(Symbol::Laptop, ink);
        else
            icon = model_->applicationIcon(found.desktopIds.value(name))
                       .value_or(SymbolIcon(Symbol::App, ink));
        // A copy at 16 x 16: the cached icon keeps its own size.
        sourceChoices_.append({name, QIcon(icon.pixmap(16, 16))});
    }
    // A source that is gone is no longer chosen; the cards follow at the next refresh.
    if (!found.names.contains(filters_.source())) filters_.setSource(QString());
    panel_->setSources(sourceChoices_, filters_.source());
}
