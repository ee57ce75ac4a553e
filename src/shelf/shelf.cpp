#include "shelf/shelf.h"

#include "forms/modal.h"
#include "history/capture.h"
#include "history/history.h"
#include "paste/paster.h"
#include "shelf/card_layout.h"
#include "shelf/card_menu.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/shelf_deletion.h"
#include "shelf/shelf_panel.h"

#include <QApplication>
#include <QCursor>
#include <QScrollBar>

Shelf::Shelf(History& history, Capture& capture, Paster& paster, platform::Platform& platform,
             Settings& defaults, QObject* parent)
    : QObject(parent), history_(history), capture_(capture), paster_(paster), platform_(platform),
      defaults_(defaults), model_(new ClipModel(history, platform, this)),
      deletion_(new ShelfDeletion(history, this)), cardMenu_(new CardMenu(this)) {
    connect(&history_, &History::changed, this, [this] {
        updateSources();
        refresh();
    });
    connect(&paster_, &Paster::clipsWritten, this, [this] { dismissShelfRestoringFocus(false); });
    connect(deletion_, &ShelfDeletion::cardsGone, this, &Shelf::cardsGone);

    connect(cardMenu_, &CardMenu::writeRequested, this,
            [this](const Clip& clip, bool plain, bool paste) {
                paster_.writeClips({clip}, plain, paste);
            });
    connect(cardMenu_, &CardMenu::previewRequested, this,
            [this](const Clip& clip) { emit previewRequested(clip); });
    connect(cardMenu_, &CardMenu::editRequested, this, &Shelf::editRequested);
    connect(cardMenu_, &CardMenu::deleteRequested, this,
            [this](const Clip& clip) { remove({clip}); });

    searchSoon_.setSingleShot(true);
    searchSoon_.setInterval(0);
    connect(&searchSoon_, &QTimer::timeout, this, &Shelf::filter);
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, [this] { model_->timePassed(); });
}

Shelf::~Shelf() = default;

void Shelf::buildPanel() {
    panel_ = std::make_unique<ShelfPanel>(*model_, platform_.workspace());
    view_ = &panel_->cardView();
    deletion_->setView(view_);
    connect(panel_.get(), &ShelfPanel::resized, this, &Shelf::resized);
    connect(panel_.get(), &ShelfPanel::searchEdited, this, [this](const QString& text) {
        filters_.setSearch(text);
        searchSoon_.start();
    });
    connect(panel_.get(), &ShelfPanel::typeChosen, this, [this](int index) {
        filters_.setType(index);
        filter();
    });
    connect(panel_.get(), &ShelfPanel::sourceChosen, this, &Shelf::chooseSource);
    connect(panel_.get(), &ShelfPanel::datesChosen, this, [this](int index) {
        filters_.setDates(index);
        filter();
    });
    connect(panel_.get(), &ShelfPanel::accountClicked, this, &Shelf::accountRequested);
    connect(panel_.get(), &ShelfPanel::moreClicked, this, &Shelf::actionsRequested);

    connect(view_, &CardView::cardClicked, this, &Shelf::cardClick);
    connect(view_, &CardView::menuRequested, this, &Shelf::showMenu);
    connect(view_, &CardView::dragStarted, this, &Shelf::dragCard);
    connect(view_, &CardView::settled, this, [this] {
        if (refreshWaiting_) refresh();
    });
    updateSources();
    panel_->setNotice(noticeText_);
}

void Shelf::showShelf() {
    if (HasModalWindow() || open_) return;
    capture_.capture(); // a copy made a moment ago is on the first card
    open_ = true;
    clock_.start();
    paster_.rememberDestination();
    if (!panel_) buildPanel();

    // Inside the work area of the monitor under the pointer: a bottom panel
    // (its tray, its menus) stays reachable.
    platform::Screens& screens = platform_.screens();
    const QRect area = screens.workArea(screens.pointerPosition());
    const int h = ClampedShelfHeight(defaults_.doubleValue(SettingsKey::Height));
    const QRect onScreen(area.x(), area.bottom() + 1 - h, area.width(), h);

    filters_.clear();
    panel_->showFilters(filters_);
    panel_->setSearchText(QString());
    searchSoon_.stop(); // the cards are made afresh below
    panel_->showBelow(onScreen);
    view_->horizontalScrollBar()->setValue(0);
    refresh();
    selectOnly(0);
    panel_->slideIn(onScreen); // keys go to the shelf, not the search field
    emit opened();
}

void Shelf::dismissShelfRestoringFocus(bool restore) {
    if (!open_) return;
    open_ = false;
    clock_.stop();
    panel_->slideOut();
    emit closed();
    if (restore && paster_.target()) platform_.workspace().activate(*paster_.target());
}

bool Shelf::pointerIsOverStatusButton() const {
    const QRect icon = platform_.trayIcon().geometry();
    return !icon.isEmpty() && icon.contains(QCursor::pos());
}

void Shelf::dismissForOutsideClick() {
    if (!open_ || HasModalWindow() || pointerIsOverStatusButton()) return;
    // A click in one of Tavo's menus or popovers, or on the panel, keeps it;
    // anywhere else it goes, popover and all.
    if (const QWidget* popup = QApplication::activePopupWidget();
        popup && popup->frameGeometry().contains(QCursor::pos()))
        return;
    if (panel_->contains(QCursor::pos())) return;
    dismissShelfRestoringFocus(false);
}

void Shelf::applicationDidResignActive() {
    if (HasModalWindow() || pointerIsOverStatusButton()) return;
    dismissShelfRestoringFocus(false);
}

void Shelf::resized(int height) {
    defaults_.setValue(SettingsKey::Height, height);
    refresh();
}

QRect Shelf::panelGeometry() const {
    return panel_ ? panel_->geometry() : QRect();
}

void Shelf::resizePanel(int height) {
    if (!panel_) return;
    panel_->setHeight(height);
    resized(panel_->height());
}

void Shelf::setNotice(const QString& text) {
    noticeText_ = text;
    if (panel_) panel_->setNotice(text);
}
