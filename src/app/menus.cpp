#include "app/tavo.h"

#include "forms/tavo_form.h"
#include "history/record.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

#include <limits>

namespace {

QMenu* newMenu() {
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

} // namespace

QString Tavo::captureMenuTitle() const {
    return isPaused() ? QStringLiteral("Resume Capture") : QStringLiteral("Pause Capture");
}

QMenu* Tavo::statusMenu() {
    QMenu* menu = newMenu();
    menu->addAction(QStringLiteral("Show Clipboard"), this, &Tavo::showShelf);
    menu->addAction(QStringLiteral("Snipe"), this, &Tavo::snipe);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Account…"), this, &Tavo::account);
    menu->addAction(QStringLiteral("Settings…"), this, &Tavo::settings);
    menu->addAction(captureMenuTitle(), this, &Tavo::pause);
    if (!directPasteEnabled())
        menu->addAction(QStringLiteral("Enable Direct Paste…"), this, &Tavo::accessibility);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Exit Tavo"), this, &Tavo::quit);
    return menu;
}

QMenu* Tavo::actionsMenu() {
    QMenu* menu = newMenu();
    menu->addAction(QStringLiteral("New Text Item"), this, &Tavo::newText);
    menu->addAction(QStringLiteral("Settings…"), this, &Tavo::settings);
    menu->addAction(captureMenuTitle(), this, &Tavo::pause);
    if (!directPasteEnabled())
        menu->addAction(QStringLiteral("Enable Direct Paste…"), this, &Tavo::accessibility);
    menu->addAction(QStringLiteral("About"), this, &Tavo::about);
    return menu;
}

void Tavo::actions() {
    if (!background) return;
    // 80 left of the right edge and 40 below the top.
    actionsMenu()->popup(background->mapToGlobal(QPoint(background->width() - 80, 40)));
}

void Tavo::pause() {
    if (isPaused()) {
        pauseUntil = 0;
        showStatus();
        return;
    }
    TavoForm form(QStringLiteral("Pause Clipboard Capture"),
                  QStringLiteral("Pause capture for how long?"), 500);
    const int result =
        form.runWithButtons({QStringLiteral("15 Minutes"), QStringLiteral("1 Hour"),
                             QStringLiteral("Until Resumed"), QStringLiteral("Cancel")});
    const qint64 now = qint64(Now());
    if (result == FormResultBase)
        pauseUntil = now + 900;
    else if (result == FormResultBase + 1)
        pauseUntil = now + 3600;
    else if (result == FormResultBase + 2)
        pauseUntil = std::numeric_limits<qint64>::max();
    showStatus();
}

void Tavo::alert(const QString& text) {
    TavoForm form(QStringLiteral("Tavo"), text, 420);
    form.runWithButtons({QStringLiteral("OK")});
}

void Tavo::about() {
    TavoForm form(QStringLiteral("About Tavo"), QString(), 410);
    form.setWindowFlag(Qt::WindowStaysOnTopHint); // above the shelf, which stays on top too

    auto* icon = new QLabel;
    icon->setPixmap(applicationIcon().pixmap(58, 58));
    icon->setFixedSize(58, 58);
    form.addRow(icon, false);
    form.addRow(FormLabel(QStringLiteral("Tavo"), 24, QFont::DemiBold), true);
    QLabel* version =
        FormLabel(QStringLiteral("Version %1 (%2)")
                      .arg(QStringLiteral(TAVO_VERSION), QStringLiteral(TAVO_BUILD_NUMBER)),
                  13, QFont::Normal);
    version->setForegroundRole(QPalette::PlaceholderText);
    form.addRow(version, true);

    auto* website = new QPushButton(QStringLiteral("Velmora website"));
    website->setFlat(true);
    website->setCursor(Qt::PointingHandCursor);
    QFont underlined = website->font();
    underlined.setUnderline(true);
    website->setFont(underlined);
    website->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"));
    connect(website, &QPushButton::clicked, this, &Tavo::openVelmora);
    form.addRow(website, false);

    form.runWithButtons({QStringLiteral("Done")});
}

void Tavo::openVelmora() {
    platform.workspace().openUrl(QUrl(QStringLiteral(TAVO_WEBSITE)));
}

void Tavo::newText() {
    edit(std::nullopt);
}
