#include "app/tavo.h"

#include "forms/tavo_form.h"
#include "history/clip.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QUrl>

#include <limits>

namespace {

QMenu* newMenu() {
    auto* menu = new QMenu;
    // The menu has no parent and popup returns at once, so it frees itself on closing. A caller
    // must show the menu it gets, or nothing deletes it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

} // namespace

QString Tavo::captureMenuTitle() const {
    return capture_.isPaused() ? QStringLiteral("Resume Capture") : QStringLiteral("Pause Capture");
}

QMenu* Tavo::statusMenu() {
    QMenu* menu = newMenu();
    menu->addAction(QStringLiteral("Show Clipboard"), &shelf_, &Shelf::showShelf);
    menu->addAction(QStringLiteral("Snipe"), this, &Tavo::snipe);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Account…"), this, &Tavo::account);
    menu->addAction(QStringLiteral("Settings…"), &settingsWindow_, &SettingsWindow::settings);
    menu->addAction(captureMenuTitle(), this, &Tavo::pause);
    // Offered only while direct paste is off. The check is made once, as the menu is built.
    if (!paster_.directPasteEnabled())
        menu->addAction(QStringLiteral("Enable Direct Paste…"), &paster_, &Paster::accessibility);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Exit Tavo"), this, &Tavo::quit);
    return menu;
}

QMenu* Tavo::actionsMenu() {
    QMenu* menu = newMenu();
    menu->addAction(QStringLiteral("New Text Item"), this, [this] { editor_.edit(std::nullopt); });
    menu->addAction(QStringLiteral("Settings…"), &settingsWindow_, &SettingsWindow::settings);
    menu->addAction(captureMenuTitle(), this, &Tavo::pause);
    if (!paster_.directPasteEnabled())
        menu->addAction(QStringLiteral("Enable Direct Paste…"), &paster_, &Paster::accessibility);
    menu->addAction(QStringLiteral("About"), this, &Tavo::about);
    return menu;
}

// Works both ways: when capture is already paused it resumes at once, without a form, by setting
// the end of the pause to 0.
void Tavo::pause() {
    if (capture_.isPaused()) {
        capture_.setPauseUntil(0);
        return;
    }
    TavoForm form(QStringLiteral("Pause Clipboard Capture"),
                  QStringLiteral("Pause capture for how long?"), 500);
    const int result =
        form.runWithButtons({QStringLiteral("15 Minutes"), QStringLiteral("1 Hour"),
                             QStringLiteral("Until Resumed"), QStringLiteral("Cancel")});
    // Read after the form closes, so the pause runs from the choice and not from the opening of
    // the form. With 15 Minutes chosen at second 1000, it ends at second 1900.
    const qint64 now = qint64(Now());
    // Buttons count from FormResultBase in the order given above. The third sets an end that is
    // never reached; Cancel, or any other result, changes nothing.
    if (result == FormResultBase)
        capture_.setPauseUntil(now + 900);
    else if (result == FormResultBase + 1)
        capture_.setPauseUntil(now + 3600);
    else if (result == FormResultBase + 2)
        capture_.setPauseUntil(std::numeric_limits<qint64>::max());
}

void Tavo::snipe() {
    snipe_.snipe();
}

void Tavo::about() {
    TavoForm form(QStringLiteral("About Tavo"), QString(), 410);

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
    platform_.workspace().openUrl(QUrl(QStringLiteral(TAVO_WEBSITE)));
}
