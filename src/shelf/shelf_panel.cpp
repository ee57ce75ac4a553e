#include "shelf/shelf_panel.h"

#include "forms/symbols.h"
#include "forms/tavo_gradient_view.h"
#include "platform/platform.h"
#include "shelf/card_view.h"
#include "shelf/filter_menu.h"
#include "shelf/history_panel.h"
#include "shelf/notice_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QToolButton>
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

ShelfPanel::ShelfPanel(QAbstractItemModel& cards, platform::Workspace& workspace, QObject* parent)
    : QObject(parent), workspace_(workspace), window_(new HistoryPanel(workspace.hasCompositor())) {
    window_->resize(1200, 292);
    window_->setPalette(shelfPalette());
    connect(window_, &HistoryPanel::resized, this, [this] { emit resized(window_->height()); });

    background_ = new QWidget(window_);
    // Control colour at 32 % on top, window colour at 21 % below.
    const QColor top(58, 58, 64, 82), bottom(30, 30, 34, 54);
    FillParent(new TavoGradientView({top, top}, {bottom, bottom}, background_));

    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search clipboard"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(125);
    search_->setMaximumWidth(392);
    // Typing and the field's clear button both change the search.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!writingSearch_) emit searchEdited(text);
    });

    types_ = new FilterMenu(ShelfFilters::typeTitles());
    connect(types_, &QComboBox::activated, this, &ShelfPanel::typeChosen);
    sources_ = new FilterMenu({ShelfFilters::anySourceTitle()});
    connect(sources_, &QComboBox::activated, this, [this](int index) {
        emit sourceChosen(index > 0 ? sources_->itemText(index) : QString());
    });
    dates_ = new FilterMenu(ShelfFilters::dateTitles());
    connect(dates_, &QComboBox::activated, this, &ShelfPanel::datesChosen);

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
    connect(accountButton, &QToolButton::clicked, this, &ShelfPanel::accountClicked);
    QToolButton* moreButton = symbolButton(Symbol::Ellipsis, QStringLiteral("More actions"),
                                           QStringLiteral("More Actions"));
    connect(moreButton, &QToolButton::clicked, this, [this] {
        // 80 left of the right edge and 40 below the top.
        emit moreClicked(background_->mapToGlobal(QPoint(background_->width() - 80, 40)));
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
    view_->setModel(&cards);
    // Cards wear the desktop's own colours on the shelf's dark backdrop.
    QPalette desktop = QApplication::palette();
    desktop.setResolveMask(
        ~QPalette::ResolveMask(0)); // every role set here, none inherited from the shelf
    view_->setPalette(desktop);

    auto* column = new QVBoxLayout(background_);
    column->setContentsMargins(0, 13, 0, 0);
    column->setSpacing(11);
    column->addWidget(toolbar);
    column->addWidget(view_, 1);

    auto* windowLayout = new QVBoxLayout(window_);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(background_);
}

ShelfPanel::~ShelfPanel() {
    delete window_;
}

void ShelfPanel::showBelow(const QRect& onScreen) {
    window_->setGeometry(onScreen.translated(0, onScreen.height()));
    window_->setWindowOpacity(0);
    letClicksThrough(false);
    window_->show();
}

void ShelfPanel::slideIn(const QRect& onScreen) {
    workspace_.keepOnAllDesktopsAbovePanels(window_->windowHandle());
    window_->raise();
    window_->activateWindow();
    focusCards();
    animateTo(onScreen, true);
}

void ShelfPanel::slideOut() {
    letClicksThrough(true);
    animateTo(window_->geometry().translated(0, window_->height()), false);
}

void ShelfPanel::letClicksThrough(bool through) {
    // While the window fades away, a click is for what lies beneath it: the
    // attribute keeps it from the shelf's own views, and the window flag has
    // the X server give it to the window below.
    window_->setAttribute(Qt::WA_TransparentForMouseEvents, through);
    if (QWindow* window = window_->windowHandle())
        window->setFlag(Qt::WindowTransparentForInput, through);
}

void ShelfPanel::animateTo(const QRect& frame, bool visible) {
    const quint64 transition = ++transition_;
    const int duration = workspace_.reduceMotion() ? 0 : visible ? 320 : 260;
    auto finish = [this, transition, visible] {
        // Only the latest animation may take the window away.
        if (transition_ == transition && !visible) window_->hide();
    };
    if (duration == 0) {
        window_->setGeometry(frame);
        window_->setWindowOpacity(visible ? 1 : 0);
        finish();
        return;
    }
    auto* group = new QParallelAnimationGroup(window_);
    auto* move = new QPropertyAnimation(window_, "geometry", group);
    move->setEndValue(frame);
    auto* fade = new QPropertyAnimation(window_, "windowOpacity", group);
    fade->setEndValue(visible ? 1.0 : 0.0);
    for (QPropertyAnimation* animation : {move, fade}) {
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    connect(group, &QAbstractAnimation::finished, this, finish);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ShelfPanel::isActive() const {
    return QApplication::activeWindow() == window_;
}

bool ShelfPanel::contains(const QPoint& globalPosition) const {
    return window_->frameGeometry().contains(globalPosition);
}

QRect ShelfPanel::geometry() const {
    return window_->geometry();
}

int ShelfPanel::height() const {
    return window_->height();
}

void ShelfPanel::setHeight(int height) {
    const QRect frame = window_->geometry();
    const int h = std::max(height, window_->minimumHeight());
    window_->setGeometry(frame.x(), frame.bottom() + 1 - h, frame.width(), h);
}

void ShelfPanel::layOut() {
    window_->layout()->activate();
    background_->layout()->activate();
}

QString ShelfPanel::searchText() const {
    return search_->text();
}

void ShelfPanel::setSearchText(const QString& text) {
    // Not under a signal blocker: the field shows or hides its clear button
    // on its own signal.
    writingSearch_ = true;
    search_->setText(text);
    writingSearch_ = false;
    search_->end(false);
}

bool ShelfPanel::searchHasFocus() const {
    return search_->hasFocus();
}

void ShelfPanel::focusSearch() {
    search_->setFocus(Qt::ShortcutFocusReason);
}

void ShelfPanel::focusCards() {
    window_->setFocus(Qt::OtherFocusReason);
}

QRect ShelfPanel::searchRect() const {
    return QRect(search_->mapToGlobal(QPoint(0, 0)), search_->size());
}

void ShelfPanel::showFilters(const ShelfFilters& filters) {
    const QSignalBlocker blockTypes(types_), blockSources(sources_), blockDates(dates_);
    types_->setCurrentIndex(filters.type());
    const int source = filters.source().isEmpty() ? 0 : sources_->findText(filters.source());
    sources_->setCurrentIndex(std::max(source, 0));
    dates_->setCurrentIndex(filters.dates());
}

void ShelfPanel::setSources(const QList<SourceChoice>& choices, const QString& chosen) {
    const QSignalBlocker quiet(sources_);
    sources_->clear();
    sources_->addItem(ShelfFilters::anySourceTitle());
    for (const SourceChoice& choice : choices)
        sources_->addItem(choice.icon, choice.name);
    const int again = chosen.isEmpty() ? 0 : sources_->findText(chosen, Qt::MatchExactly);
    sources_->setCurrentIndex(again > 0 ? again : 0);
}

void ShelfPanel::setNotice(const QString& text) {
    notice_->setNotice(text);
}
