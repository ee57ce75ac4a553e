#include "app/tavo.h"

#include "shelf/card_layout.h"
#include "shelf/history_panel.h"
#include "shelf/shelf_scroll_view.h"
#include "shelf/symbols.h"
#include "shelf/tavo_gradient_view.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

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

void Tavo::buildPanel() {
    panel = new HistoryPanel(platform.workspace().hasCompositor());
    panel->resize(1200, 292);
    panel->setPalette(shelfPalette());
    connect(panel, &HistoryPanel::resized, this, &Tavo::resized);

    background = new QWidget(panel);
    // Control colour at 32 % on top, window colour at 21 % below.
    const QColor top(58, 58, 64, 82), bottom(30, 30, 34, 54);
    FillParent(new TavoGradientView({top, top}, {bottom, bottom}, background));

    search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search clipboard"));
    search->setClearButtonEnabled(true);
    search->setMinimumWidth(125);
    search->setMaximumWidth(392);
    // Typing and the field's clear button both change the search.
    connect(search, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    connect(search, &QLineEdit::returnPressed, this, [this] { searchReturnPressed(); });

    types = filterMenu({QStringLiteral("All Types"), QStringLiteral("Text"), QStringLiteral("Link"),
                        QStringLiteral("Image"), QStringLiteral("File")});
    sources = filterMenu({QStringLiteral("All Sources")});
    dates = filterMenu({QStringLiteral("Any Date"), QStringLiteral("Today"),
                        QStringLiteral("Past Week"), QStringLiteral("Past Month")});

    notice = new QLabel;
    QFont small = notice->font();
    small.setPixelSize(11);
    notice->setFont(small);
    notice->setForegroundRole(QPalette::PlaceholderText);
    notice->setMinimumWidth(0);
    notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    QToolButton* accountButton =
        symbolButton(Symbol::Person, QStringLiteral("Account"), QStringLiteral("Account"));
    connect(accountButton, &QToolButton::clicked, this, &Tavo::account);
    QToolButton* moreButton = symbolButton(Symbol::Ellipsis, QStringLiteral("More actions"),
                                           QStringLiteral("More Actions"));
    connect(moreButton, &QToolButton::clicked, this, &Tavo::actions);

    toolbar = new QWidget;
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    row->addWidget(search, 8); // the field widens first, up to its limit
    row->addWidget(types);
    row->addWidget(sources);
    row->addWidget(dates);
    row->addStretch(1);
    row->addWidget(notice, 1);
    row->addWidget(accountButton);
    row->addWidget(moreButton);
    toolbar->setFixedHeight(34);

    scroll = new ShelfScrollView;
    connect(scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { showCardsInView(); });

    auto* column = new QVBoxLayout(background);
    column->setContentsMargins(0, 13, 0, 0);
    column->setSpacing(11);
    column->addWidget(toolbar);
    column->addWidget(scroll, 1);

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(background);
    updateSources();
    showStatus();
}

void Tavo::showShelf() {
    if (hasModalWindow() || shelfOpen) return;
    capture();
    shelfOpen = true;
    target = lastTarget;
    if (!panel) buildPanel();

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    const int h = ClampedShelfHeight(defaults.doubleValue(DefaultsKey::Height));
    const QRect onScreen(area.x(), area.bottom() + 1 - h, area.width(), h);

    panel->setGeometry(onScreen.translated(0, h));
    panel->setWindowOpacity(0);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    selection = {0};
    {
        const QSignalBlocker blockSearch(search), blockTypes(types), blockSources(sources),
            blockDates(dates);
        search->clear();
        types->setCurrentIndex(0);
        sources->setCurrentIndex(0);
        dates->setCurrentIndex(0);
    }
    panel->show();
    scroll->horizontalScrollBar()->setValue(0);
    refresh();

    platform.workspace().keepOnAllDesktopsAbovePanels(panel->windowHandle());
    panel->raise();
    panel->activateWindow();
    panel->setFocus(Qt::OtherFocusReason); // keys go to the shelf, not the search field
    animateShelfTo(onScreen, true);
    poll();
}

void Tavo::dismissShelfRestoringFocus(bool restore) {
    if (!shelfOpen) return;
    shelfOpen = false;
    if (editor) editor->close();
    panel->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    animateShelfTo(panel->geometry().translated(0, panel->height()), false);
    if (restore && target) platform.workspace().activate(*target);
}

void Tavo::animateShelfTo(const QRect& frame, bool visible) {
    const quint64 transition = ++shelfTransition;
    const int duration = platform.workspace().reduceMotion() ? 0 : visible ? 320 : 260;
    auto finish = [this, transition, visible] {
        // Only the latest animation may take the panel away.
        if (shelfTransition == transition && !visible) panel->hide();
    };
    if (duration == 0) {
        panel->setGeometry(frame);
        panel->setWindowOpacity(visible ? 1 : 0);
        finish();
        return;
    }
    auto* group = new QParallelAnimationGroup(panel);
    auto* move = new QPropertyAnimation(panel, "geometry", group);
    move->setEndValue(frame);
    auto* fade = new QPropertyAnimation(panel, "windowOpacity", group);
    fade->setEndValue(visible ? 1.0 : 0.0);
    for (QPropertyAnimation* animation : {move, fade}) {
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    }
    connect(group, &QAbstractAnimation::finished, this, finish);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool Tavo::pointerIsOverStatusButton() const {
    const QRect icon = status ? status->geometry() : QRect();
    return !icon.isEmpty() && icon.contains(QCursor::pos());
}

void Tavo::dismissForOutsideClick() {
    if (!shelfOpen || hasModalWindow() || pointerIsOverStatusButton()) return;
    if (QApplication::activePopupWidget()) return; // a click in one of Tavo's menus
    if (panel->frameGeometry().contains(QCursor::pos())) return;
    if (editor && editor->isVisible() && editor->frameGeometry().contains(QCursor::pos())) return;
    dismissShelfRestoringFocus(false);
}

void Tavo::applicationDidResignActive() {
    if (hasModalWindow() || pointerIsOverStatusButton()) return;
    dismissShelfRestoringFocus(false);
}

void Tavo::resized() {
    defaults.setValue(DefaultsKey::Height, panel->height());
    refresh();
}
