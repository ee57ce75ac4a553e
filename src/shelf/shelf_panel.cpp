#include "shelf/shelf.h"

#include "forms/modal.h"
#include "forms/symbols.h"
#include "forms/tavo_gradient_view.h"
#include "history/capture.h"
#include "history/history.h"
#include "paste/paster.h"
#include "shelf/card_layout.h"
#include "shelf/card_view.h"
#include "shelf/clip_model.h"
#include "shelf/history_panel.h"
#include "shelf/notice_label.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The shelf is always a dark heads-up panel, whatever the desktop's colours;
// the cards keep the desktop's own.
QPalette shelfPalette() {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, QColor(30, 30, 34));
    p.setColor(QPalette::WindowText, QColor(235, 235, 240));
    p.setColor(QPalette::Button, QColor(58, 58, 64));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 240));
    p.setColor(QPalette::Text, QColor(235, 235, 240));
    p.setColor(QPalette::Base, QColor(48, 48, 54));
    p.setColor(QPalette::PlaceholderText, QColor(160, 160, 168));
    return p;
}

QToolButton* symbolButton(Symbol symbol, const QString& description, const QString& toolTip) {
    auto* button = new QToolButton;
    button->setIcon(SymbolIcon(symbol, QColor(225, 225, 232)));
    button->setIconSize(QSize(18, 18));
    button->setAutoRaise(true);
    button->setAccessibleName(description);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

Shelf::Shelf(History& history, Capture& capture, Paster& paster, platform::Platform& platform,
             Settings& defaults, QObject* parent)
    : QObject(parent), history_(history), capture_(capture), paster_(paster), platform_(platform),
      defaults_(defaults), model_(new ClipModel(history, platform, this)),
      undo_(new QUndoStack(this)) {
    connect(&history_, &History::changed, this, [this] {
        updateSources();
        refresh();
    });
    connect(&paster_, &Paster::clipsWritten, this, [this] { dismissShelfRestoringFocus(false); });
}

Shelf::~Shelf() {
    delete panel_;
}

void Shelf::buildPanel() {
    panel_ = new HistoryPanel(platform_.workspace().hasCompositor());
    panel_->resize(1200, 292);
    panel_->setPalette(shelfPalette());
    connect(panel_, &HistoryPanel::resized, this, &Shelf::resized);

    background_ = new QWidget(panel_);
    // Control colour at 32 % on top, window colour at 21 % below.
    const QColor top(58, 58, 64, 82), bottom(30, 30, 34, 54);
    FillParent(new TavoGradientView({top, top}, {bottom, bottom}, background_));

    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search clipboard"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(125);
    search_->setMaximumWidth(392);
    // Typing and the field's clear button both change the search. The cards
    // follow from the event loop, so that the letter typed is drawn first,
    // and keys that came together are one search.
    searchSoon_.setSingleShot(true);
    searchSoon_.setInterval(0);
    connect(&searchSoon_, &QTimer::timeout, this, [this] { controlTextDidChange(); });
    connect(search_, &QLineEdit::textChanged, &searchSoon_, qOverload<>(&QTimer::start));

    types_ = filterMenu({QStringLiteral("All Types"), QStringLiteral("Text"),
                         QStringLiteral("Link"), QStringLiteral("Image"), QStringLiteral("File")});
    sources_ = filterMenu({QStringLiteral("All Sources")});
    dates_ = filterMenu({QStringLiteral("Any Date"), QStringLiteral("Today"),
                         QStringLiteral("Past Week"), QStringLiteral("Past Month")});

    notice_ = new NoticeLabel;
    QFont small = notice_->font();
    small.setPixelSize(11);
    notice_->setFont(small);
    notice_->setForegroundRole(QPalette::PlaceholderText);
    // The toolbar's spare room is the notice's, its text against the
    // buttons: a long notice is cut only when the toolbar has no more room.
    notice_->setMinimumWidth(0);
    notice_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    notice_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    QToolButton* accountButton =
        symbolButton(Symbol::Person, QStringLiteral("Account"), QStringLiteral("Account"));
    connect(accountButton, &QToolButton::clicked, this, &Shelf::accountRequested);
    QToolButton* moreButton = symbolButton(Symbol::Ellipsis, QStringLiteral("More actions"),
                                           QStringLiteral("More Actions"));
    connect(moreButton, &QToolButton::clicked, this, [this] {
        // 80 left of the right edge and 40 below the top.
        emit actionsRequested(background_->mapToGlobal(QPoint(background_->width() - 80, 40)));
    });

    auto* toolbar = new QWidget;
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(search_, 8); // the field widens first, up to its limit
    row->addWidget(types_);
    row->addWidget(sources_);
    row->addWidget(dates_);
    row->addWidget(notice_, 1);
    row->addWidget(accountButton);
    row->addWidget(moreButton);
    toolbar->setFixedHeight(34);

    view_ = new CardView;
    view_->setModel(model_);
    // Cards wear the desktop's own colours on the shelf's dark backdrop.
    QPalette desktop = QApplication::palette();
    desktop.setResolveMask(
        ~QPalette::ResolveMask(0)); // every role set here, none inherited from the shelf
    view_->setPalette(desktop);
    connect(view_, &CardView::cardClicked, this, &Shelf::cardClick);
    connect(view_, &CardView::menuRequested, this, &Shelf::showMenu);
    connect(view_, &CardView::dragStarted, this, &Shelf::dragCard);
    connect(view_, &CardView::settled, this, [this] {
        if (refreshWaiting_) refresh();
    });
    connect(view_, &CardView::removalAnimated, this, &Shelf::deletionAnimated);

    auto* column = new QVBoxLayout(background_);
    column->setContentsMargins(0, 13, 0, 0);
    column->setSpacing(11);
    column->addWidget(toolbar);
    column->addWidget(view_, 1);

    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(background_);
    updateSources();
    notice_->setNotice(noticeText_);
}

void Shelf::showShelf() {
    if (HasModalWindow() || open_) return;
    capture_.capture(); // a copy made a moment ago is on the first card
    open_ = true;
    paster_.rememberDestination();
    if (!panel_) buildPanel();

    // Inside the work area of the monitor under the pointer: a bottom panel
    // (its tray, its menus) stays reachable.
    platform::Screens& screens = platform_.screens();
    const QRect area = screens.workArea(screens.pointerPosition());
    const int h = ClampedShelfHeight(defaults_.doubleValue(SettingsKey::Height));
    const QRect onScreen(area.x(), area.bottom() + 1 - h, area.width(), h);

    panel_->setGeometry(onScreen.translated(0, h));
    panel_->setWindowOpacity(0);
    letClicksThrough(false);

    {
        const QSignalBlocker blockTypes(types_), blockSources(sources_), blockDates(dates_);
        types_->setCurrentIndex(0);
        sources_->setCurrentIndex(0);
        dates_->setCurrentIndex(0);
    }
    // Not under a blocker: the field hides its clear button on its own signal.
    search_->clear();
    searchSoon_.stop(); // the cards are made afresh below
    panel_->show();
    view_->horizontalScrollBar()->setValue(0);
    refresh();
    selectOnly(0);

    platform_.workspace().keepOnAllDesktopsAbovePanels(panel_->windowHandle());
    panel_->raise();
    panel_->activateWindow();
    panel_->setFocus(Qt::OtherFocusReason); // keys go to the shelf, not the search field
    animateShelfTo(onScreen, true);
    emit opened();
}

void Shelf::letClicksThrough(bool through) {
    // While the panel fades away, a click is for what lies beneath it: the
    // attribute keeps it from the shelf's own views, and the window flag has
    // the X server give it to the window below.
    panel_->setAttribute(Qt::WA_TransparentForMouseEvents, through);
    if (QWindow* window = panel_->windowHandle())
        window->setFlag(Qt::WindowTransparentForInput, through);
}

void Shelf::dismissShelfRestoringFocus(bool restore) {
    if (!open_) return;
    open_ = false;
    letClicksThrough(true);
    animateShelfTo(panel_->geometry().translated(0, panel_->height()), false);
    emit closed();
    if (restore && paster_.target()) platform_.workspace().activate(*paster_.target());
}

void Shelf::animateShelfTo(const QRect& frame, bool visible) {
    const quint64 transition = ++shelfTransition_;
    const int duration = platform_.workspace().reduceMotion() ? 0 : visible ? 320 : 260;
    auto finish = [this, transition, visible] {
        // Only the latest animation may take the panel away.
        if (shelfTransition_ == transition && !visible) panel_->hide();
    };
    if (duration == 0) {
        panel_->setGeometry(frame);
        panel_->setWindowOpacity(visible ? 1 : 0);
        finish();
        return;
    }
    auto* group = new QParallelAnimationGroup(panel_);
    auto* move = new QPropertyAnimation(panel_, "geometry", group);
    move->setEndValue(frame);
    auto* fade = new QPropertyAnimation(panel_, "windowOpacity", group);
    fade->setEndValue(visible ? 1.0 : 0.0);
    for (QPropertyAnimation* animation : {move, fade}) {
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    connect(group, &QAbstractAnimation::finished, this, finish);
    group->start(QAbstractAnimation::DeleteWhenStopped);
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
    if (panel_->frameGeometry().contains(QCursor::pos())) return;
    dismissShelfRestoringFocus(false);
}

void Shelf::applicationDidResignActive() {
    if (HasModalWindow() || pointerIsOverStatusButton()) return;
    dismissShelfRestoringFocus(false);
}

void Shelf::resized() {
    defaults_.setValue(SettingsKey::Height, panel_->height());
    refresh();
}

void Shelf::setNotice(const QString& text) {
    noticeText_ = text;
    if (notice_) notice_->setNotice(text);
}
