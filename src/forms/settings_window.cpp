#include "forms/settings_window.h"

#include "forms/excluded_apps.h"
#include "forms/modal.h"
#include "forms/snipe_folder_picker.h"
#include "forms/tavo_form.h"
#include "history/history.h"
#include "history/record.h"
#include "platform/shortcut_keys.h"
#include "sync/account_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace {

struct RetentionChoice {
    const char* title;
    int days;
};
constexpr RetentionChoice Retentions[] = {
    {"1 Day", 1}, {"1 Week", 7}, {"1 Month", 30}, {"1 Year", 365}, {"Forever", 0}};
constexpr int UnknownRetentionShows = 2; // "1 Month"

// A labelled row: the title at the left, the control at the right.
QWidget* settingsRow(const QString& title, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel* label = FormLabel(title, 13, QFont::Normal);
    label->setWordWrap(false);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    control->setAccessibleName(title);
    return row;
}

QCheckBox* checkBox(const QString& title, bool on) {
    auto* box = new QCheckBox(title);
    QFont font = box->font();
    font.setPixelSize(13);
    box->setFont(font);
    box->setChecked(on);
    return box;
}

QLabel* sectionLabel(const QString& title) {
    return FormLabel(title, 18, QFont::DemiBold);
}

// What this desktop keeps a setting from doing, said under it, with what the
// user can do instead.
QLabel* missingNote(const QString& text) {
    QLabel* note = FormLabel(text, 11, QFont::Normal);
    note->setObjectName(QStringLiteral("missingCapability"));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

// Asks; true only when the destructive button was pressed.
bool confirm(const QString& title, const QString& detail, int width, const QString& action) {
    TavoForm form(title, detail, width);
    form.destructiveButtonTitle = action;
    return form.runWithButtons({QStringLiteral("Cancel"), action}) == FormResultBase + 1;
}

} // namespace

SettingsWindow::SettingsWindow(History& history, platform::Platform& platform, Settings& defaults,
                               QObject* parent)
    : QObject(parent), history_(history), platform_(platform), defaults_(defaults) {}

void SettingsWindow::settings() {
    if (HasModalWindow()) return;
    TavoForm form(QStringLiteral("Tavo Settings"), QString(), 510);
    const platform::Capabilities can = platform_.capabilities();

    form.addRow(sectionLabel(QStringLiteral("Clipboard history")), true);
    auto* retention = new QComboBox;
    const qlonglong storedDays = RetentionDays(defaults_);
    int retentionIndex = UnknownRetentionShows;
    for (const RetentionChoice& choice : Retentions) {
        if (choice.days == storedDays) retentionIndex = retention->count();
        retention->addItem(QString::fromLatin1(choice.title), choice.days);
    }
    retention->setCurrentIndex(retentionIndex);
    form.addRow(settingsRow(QStringLiteral("Keep history"), retention), true);

    QLabel* excludedLabel = FormLabel(QStringLiteral("Excluded apps"), 13, QFont::DemiBold);
    form.addRow(excludedLabel, true);
    form.setSpacingAfter(excludedLabel, 4);
    auto* excluded = new ExcludedApps(defaults_, platform_.workspace());
    form.addRow(excluded, true);
    form.setSpacingAfter(excluded, 18);
    if (!can.namesSourceApps) {
        QLabel* note = missingNote(QStringLiteral(
            "This desktop doesn’t always tell Tavo which app a copy comes from, so a copy "
            "in an excluded app may still be recorded."));
        form.addRow(note, true);
        form.setSpacingAfter(note, 18);
    }

    QCheckBox* previews = checkBox(QStringLiteral("Fetch website previews"),
                                   !defaults_.boolValue(SettingsKey::DisablePreviews));
    form.addRow(previews, false);
    QCheckBox* plain = checkBox(QStringLiteral("Always paste as plain text when available"),
                                defaults_.boolValue(SettingsKey::AlwaysPlain));
    form.addRow(plain, false);
    if (!can.sendsKeys)
        form.addRow(missingNote(QStringLiteral(
                        "This desktop doesn’t let Tavo type into other apps: a clip you choose "
                        "goes on the clipboard, and you paste it with Ctrl+V.")),
                    true);
    const bool startAtLoginBefore = defaults_.boolValue(SettingsKey::StartAtLogin);
    QCheckBox* login = checkBox(QStringLiteral("Start Tavo at login"), startAtLoginBefore);
    form.addRow(login, false);
    form.setSpacingAfter(login, 24);

    form.addRow(sectionLabel(QStringLiteral("Screengrabs")), true);
    QCheckBox* screengrabs = checkBox(QStringLiteral("Save screengrabs"),
                                      defaults_.boolValue(SettingsKey::SaveScreengrabs));
    form.addRow(screengrabs, false);
    if (!can.readsScreens)
        form.addRow(missingNote(QStringLiteral(
                        "This desktop doesn’t let Tavo read the screen, so Snipe can’t run.")),
                    true);
    auto* folder = new SnipeFolderPicker(defaults_);
    connect(screengrabs, &QCheckBox::toggled, folder,
            &SnipeFolderPicker::updateEnabledForSaveToggle);
    folder->updateEnabledForSaveToggle(screengrabs->isChecked());
    QWidget* folderRow = settingsRow(QStringLiteral("Save screengrabs to"), folder);
    form.addRow(folderRow, true);
    form.setSpacingAfter(folderRow, 30);

    form.addRow(sectionLabel(QStringLiteral("Keyboard shortcuts")), true);
    auto* shortcut = new QComboBox;
    // The letter the shortcut has: V for a stored number no letter has.
    const qlonglong currentKey =
        ShortcutKeyOr(defaults_.storedInteger(SettingsKey::HistoryKey), DefaultHistoryKey);
    for (const ShortcutKey& key : ShortcutKeys)
        shortcut->addItem(QStringLiteral("Shift+Super+") + QLatin1Char(key.letter), key.storedCode);
    for (int i = 0; i < shortcut->count(); ++i)
        if (shortcut->itemData(i).toLongLong() == currentKey) shortcut->setCurrentIndex(i);
    form.addRow(settingsRow(QStringLiteral("Open clipboard history"), shortcut), true);
    if (!can.grabsShortcutEverywhere)
        form.addRow(missingNote(QStringLiteral(
                        "This desktop doesn’t let Tavo take the shortcut in every app: to open "
                        "the history from anywhere, bind “tavo --toggle” to it in the "
                        "desktop’s keyboard settings.")),
                    true);

    form.leadingButtonIndex = 2;
    const int result = form.runWithButtons(
        {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Erase History…")});
    if (result == FormResultBase) {
        Choices choices;
        choices.retention = retention->currentData().toInt();
        choices.excluded = excluded->identifiers();
        choices.excludedPaths = excluded->paths();
        choices.previews = previews->isChecked();
        choices.plain = plain->isChecked();
        choices.startAtLogin = login->isChecked();
        choices.saveScreengrabs = screengrabs->isChecked();
        choices.snipeFolder = folder->folder();
        choices.historyKey = shortcut->currentData().toInt();
        save(choices, startAtLoginBefore);
    } else if (result == FormResultBase + 2) {
        erase();
    }
}

void SettingsWindow::save(const Choices& choices, bool startAtLoginBefore) {
    // Cutting the history shorter deletes clips: that is asked first, and a
    // "no" keeps every change of the window unsaved.
    const qlonglong current = RetentionDays(defaults_);
    if (choices.retention != 0 && (current == 0 || choices.retention < current) &&
        !confirm(QStringLiteral("Apply the shorter retention period?"),
                 history_.isSignedIn()
                     ? QStringLiteral(
                           "Older personal clipboard history will be deleted from your account.")
                     : QStringLiteral(
                           "Older personal clipboard history will be deleted from this computer."),
                 420, QStringLiteral("Apply")))
        return;

    defaults_.setValue(SettingsKey::Retention, choices.retention);
    defaults_.setValue(SettingsKey::Excluded, choices.excluded.join(u'\n'));
    defaults_.setValue(SettingsKey::ExcludedAppPaths, choices.excludedPaths);
    defaults_.setValue(SettingsKey::DisablePreviews, !choices.previews);
    defaults_.setValue(SettingsKey::AlwaysPlain, choices.plain);
    defaults_.setValue(SettingsKey::SaveScreengrabs, choices.saveScreengrabs);
    if (!choices.snipeFolder.isEmpty())
        defaults_.setValue(SettingsKey::SnipeFolder, choices.snipeFolder);
    defaults_.setValue(SettingsKey::HistoryKey, choices.historyKey);
    emit saved();

    // Problems with the autostart entry are told only when the user changed the box.
    defaults_.setValue(SettingsKey::StartAtLogin, choices.startAtLogin);
    updateAutostart(choices.startAtLogin, choices.startAtLogin != startAtLoginBefore);

    if (history_.isSignedIn())
        history_.enqueue(
            {{Key::Action, Action::SaveSettings}, {Key::Settings, AccountSettings(defaults_)}});
}

void SettingsWindow::erase() {
    if (!confirm(QStringLiteral("Erase clipboard history?"),
                 QStringLiteral("This permanently deletes your personal clipboard history."), 410,
                 QStringLiteral("Erase")))
        return;
    // Personal clips only: shared boards' clips and records of other kinds stay.
    ClipList personal;
    for (const Clip& clip : history_.clips())
        if (clip->kind() == ClipKind::Clip && clip->board().value_or(QString()).isEmpty())
            personal.append(clip);
    history_.deleteObjects(personal);
}

void SettingsWindow::updateAutostart(bool enable, bool report) {
    platform::Autostart& item = platform_.autostart();
    if ((item.status() == platform::AutostartStatus::Enabled) == enable) return;
    const platform::AutostartChange change = enable ? item.enable() : item.disable();
    if (!report) return;
    if (!change.done)
        Alert(change.reason.isEmpty() ? QStringLiteral("Tavo couldn’t update the login item.")
                                      : change.reason);
}
