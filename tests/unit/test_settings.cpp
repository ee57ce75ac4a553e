// The settings window: what it shows, what Save writes and sets off, the
// shorter-retention question, erasing, the excluded apps, the screengrab
// folder and the autostart entry.

#include "fixtures.h"
#include "forms/excluded_apps.h"
#include "forms/file_chooser.h"
#include "forms/settings_window.h"
#include "forms/snipe_folder_picker.h"
#include "platform/freedesktop/autostart.h"
#include "platform/pasteboard_types.h"
#include "shelf/history_panel.h"
#include "sync/account_settings.h"
#include "test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using Act = std::function<void(TavoForm&)>;

// The control of a labelled row, or the check box with that title.
template <typename T> T* control(TavoForm& form, const QString& name) {
    // findChildren searches the whole tree under the form, so a control nested in a row's own
    // layout or widget is found too. The accessible name must match exactly, including case,
    // because the callers use the result without testing it.
    for (T* widget : form.findChildren<T*>())
        if (widget->accessibleName() == name) return widget;
    return nullptr;
}

// Matches the visible title, since a check box carries its own label and needs no row name. As in
// control, the first exact match wins.
QCheckBox* box(TavoForm& form, const QString& title) {
    for (QCheckBox* widget : form.findChildren<QCheckBox*>())
        if (widget->text() == title) return widget;
    return nullptr;
}

// The tests choose by position: 1 is 1 Week (stored as 7), 2 is 1 Month (30), 3 is 1 Year (365)
// and 4 is Forever (0). Reordering the pop-up means changing those positions here as well.
QComboBox* retention(TavoForm& form) {
    return control<QComboBox>(form, QStringLiteral("Keep history"));
}

// Positions run V, C, J, H, Y and are not the stored codes: choosing position 2 stores 38 for J,
// and position 3 stores 4 for H.
QComboBox* shortcut(TavoForm& form) {
    return control<QComboBox>(form, QStringLiteral("Open clipboard history"));
}

// The settings window on its own, over a signed-out history, with the
// retention registered as launch does.
struct SettingsForm : GuestHistory {
    SettingsWindow window{history, platform, defaults};
    QSignalSpy saved{&window, &SettingsWindow::saved};
    SettingsForm() { defaults.registerDefaults({{SettingsKey::Retention, 30}}); }

    // Opens the window; act runs in it before the answer.
    void run(int answer, const Act& act = {}, QList<TavoForm::Answer> questions = {}) {
        // Assigning, not appending, drops any answer an earlier run left unused. The window's own
        // answer comes first, then those for the questions it raises, in the order they are asked.
        TavoForm::scriptedAnswers() = {{answer, {}, act}};
        TavoForm::scriptedAnswers() += questions;
        // The answer, act and any saving are over when this returns. That lets act capture a
        // test's locals by reference, and lets the test check the results on the next line.
        window.settings();
    }
    // The list of shown forms is shared and grows with each form, so this holds the titles from
    // earlier runs too, in the order shown.
    QStringList titlesShown() const {
        QStringList titles;
        for (const auto& shown : TavoForm::shownForms())
            titles.append(shown.title);
        return titles;
    }
};

// The pixmap's contents are never set and do not matter; it only has to make an icon that is not
// null. The last field is left empty.
platform::AppInfo app(const QString& name) {
    return {name, QIcon(QPixmap(20, 20)), QString()};
}

// A desktop with real XDG autostart entries.
struct AutostartPlatform : FakePlatform {
    XdgAutostart login;
    platform::Autostart& autostart() override { return login; }
};

QString autostartEntry() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/" TAVO_DESKTOP_ID ".desktop");
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before every test function and again before each data row, so no row sees
    // settings or files left by the one before.
    void init() {
        ResetUserFiles();
        // Both file-choice lists outlive a test. Tests read the first shown chooser, which would
        // be an older one if these were not emptied.
        ScriptedFileChoices().clear();
        ShownFileChoices().clear();
        QDir(QFileInfo(autostartEntry()).path()).removeRecursively();
        // loginItemFollowsTheBox leaves a plain file where the folder belongs. Removing a
        // directory tree does not delete that, and with it in place no later test could create the
        // entry.
        QFile::remove(QFileInfo(autostartEntry()).path());
    }

    // Each thing the desktop does not let Tavo do is said under the setting it
    // touches, and nothing is said of what it does.
    void theWindowSaysWhatTheDesktopCannotDo_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("said");
        QTest::newRow("everything there") << QString() << QString();
        QTest::newRow("no source apps")
            << QStringLiteral("namesSourceApps")
            << QStringLiteral("This desktop doesn’t always tell Tavo which app a copy comes from, "
                              "so a copy in an excluded app may still be recorded.");
        QTest::newRow("no keys sent")
            << QStringLiteral("sendsKeys")
            << QStringLiteral("This desktop doesn’t let Tavo type into other apps: a clip you "
                              "choose goes on the clipboard, and you paste it with Ctrl+V.");
        QTest::newRow("no screens read")
            << QStringLiteral("readsScreens")
            << QStringLiteral("This desktop doesn’t let Tavo read the screen, so Snipe can’t run.");
        QTest::newRow("shortcut not everywhere")
            << QStringLiteral("grabsShortcutEverywhere")
            << QStringLiteral("This desktop doesn’t let Tavo take the shortcut in every app: to "
                              "open the history from anywhere, bind “tavo --toggle” to it in "
                              "the desktop’s keyboard settings.");
    }
    void theWindowSaysWhatTheDesktopCannotDo() {
        QFETCH(QString, missing);
        QFETCH(QString, said);
        SettingsForm s;
        platform::Capabilities& can = s.platform.capable;
        can.namesSourceApps = missing != u"namesSourceApps";
        s.platform.fakeKeySender.allowed = missing != u"sendsKeys";
        can.readsScreens = missing != u"readsScreens";
        can.grabsShortcutEverywhere = missing != u"grabsShortcutEverywhere";
        QStringList notes;
        s.run(1001, [&](TavoForm& form) {
            for (QLabel* label : form.findChildren<QLabel*>())
                if (label->objectName() == u"missingCapability") notes.append(label->text());
        });
        QCOMPARE(notes, said.isEmpty() ? QStringList() : QStringList{said});
    }

    // Stored settings, and an account's other computers, hold these numbers.
    void eachShortcutLetterKeepsItsStoredNumber_data() {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("code");
        QTest::newRow("V") << QStringLiteral("V") << 9;
        QTest::newRow("C") << QStringLiteral("C") << 8;
        QTest::newRow("J") << QStringLiteral("J") << 38;
        QTest::newRow("H") << QStringLiteral("H") << 4;
        QTest::newRow("Y") << QStringLiteral("Y") << 16;
    }
    void eachShortcutLetterKeepsItsStoredNumber() {
        QFETCH(QString, letter);
        QFETCH(int, code);
        const QString title = QStringLiteral("Shift+Super+") + letter;
        SettingsForm s;
        s.defaults.setValue(SettingsKey::HistoryKey, code == 9 ? 8 : 9);
        s.run(1000, [&](TavoForm& form) {
            shortcut(form)->setCurrentIndex(shortcut(form)->findText(title));
        });
        QCOMPARE(s.defaults.storedInteger(SettingsKey::HistoryKey), code);
        QString shown;
        s.run(1001, [&](TavoForm& form) { shown = shortcut(form)->currentText(); });
        QCOMPARE(shown, title);
    }

    void theWindowAsItOpens() {
        SettingsForm s;
        s.defaults.setValue(SettingsKey::DisablePreviews, true);
        s.defaults.setValue(SettingsKey::HistoryKey,
                            QStringLiteral("not a key")); // reads as absent
        int retentionShown = -1;
        QString shortcutShown;
        QStringList shortcutTitles;
        bool folderEnabled = true;
        s.run(1001, [&](TavoForm& form) {
            retentionShown = retention(form)->currentIndex();
            shortcutShown = shortcut(form)->currentText();
            for (int i = 0; i < shortcut(form)->count(); ++i)
                shortcutTitles.append(shortcut(form)->itemText(i));
            QVERIFY(!box(form, QStringLiteral("Fetch website previews"))->isChecked());
            // The folder can be chosen exactly while screengrabs are saved.
            QCheckBox* screengrabs = box(form, QStringLiteral("Save screengrabs"));
            auto* picker = form.findChild<SnipeFolderPicker*>();
            screengrabs->setChecked(false);
            folderEnabled = picker->isEnabled();
            screengrabs->setChecked(true);
            QVERIFY(picker->isEnabled());
        });
        const auto shown = TavoForm::shownForms().first();
        QCOMPARE(shown.title, QStringLiteral("Tavo Settings"));
        QCOMPARE(shown.size.width(), 510);
        QCOMPARE(shown.buttons, Strings({"Erase History…", "Cancel", "Save"}));
        QCOMPARE(shown.leftAligned, 1);
        QCOMPARE(retentionShown, 2); // the registered 30 days: "1 Month"
        QCOMPARE(shortcutShown, QStringLiteral("Shift+Super+V"));
        QCOMPARE(shortcutTitles, Strings({"Shift+Super+V", "Shift+Super+C", "Shift+Super+J",
                                          "Shift+Super+H", "Shift+Super+Y"}));
        QVERIFY(!folderEnabled);
        // Cancel writes nothing.
        QCOMPARE(s.saved.size(), 0);
        QVERIFY(!s.defaults.isStored(SettingsKey::Retention));
    }

    void shorterRetentionAsksFirst_data() {
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<int>("shown");       // pop-up position when the window opens
        QTest::addColumn<int>("choose");      // -1: left as shown
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<QVariant>("saved"); // invalid: nothing saved
        QTest::newRow("1 Month to 1 Week asks")
            << QVariant(30) << 2 << 1 << true << true << QVariant(7);
        QTest::newRow("declining saves nothing at all")
            << QVariant(30) << 2 << 1 << true << false << QVariant(30);
        QTest::newRow("1 Week to 1 Month")
            << QVariant(7) << 1 << 2 << false << false << QVariant(30);
        QTest::newRow("1 Week to Forever")
            << QVariant(7) << 1 << 4 << false << false << QVariant(0);
        QTest::newRow("Forever to 1 Year asks")
            << QVariant(0) << 4 << 3 << true << true << QVariant(365);
        QTest::newRow("stored 14 opens as 1 Month, saves 30 unasked")
            << QVariant(14) << 2 << -1 << false << false << QVariant(30);
        QTest::newRow("unreadable stored value reads as absent")
            << QVariant(QStringLiteral("soon")) << 2 << -1 << false << false << QVariant(30);
        QTest::newRow("half a day reads as absent, not as Forever")
            << QVariant(0.5) << 2 << -1 << false << false << QVariant(30);
    }

    void shorterRetentionAsksFirst() {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        QFETCH(int, choose);
        QFETCH(bool, asks);
        QFETCH(bool, apply);
        QFETCH(QVariant, saved);
        SettingsForm s;
        s.defaults.setValue(SettingsKey::Retention, stored);
        int opened = -1;
        s.run(1000,
              [&](TavoForm& form) {
                  opened = retention(form)->currentIndex();
                  if (choose >= 0) retention(form)->setCurrentIndex(choose);
                  box(form, QStringLiteral("Always paste as plain text when available"))
                      ->setChecked(true);
              },
              {{apply ? 1001 : 1000}});
        QCOMPARE(opened, shown);
        QCOMPARE(s.titlesShown().contains(u"Apply the shorter retention period?"), asks);
        if (asks) {
            const auto question = TavoForm::shownForms().at(1);
            QCOMPARE(question.detail,
                     QStringLiteral(
                         "Older personal clipboard history will be deleted from this computer."));
            QCOMPARE(question.destructive, QStringLiteral("Apply"));
            QCOMPARE(question.buttons, Strings({"Cancel", "Apply"}));
        }
        const bool written = !asks || apply;
        QCOMPARE(s.saved.size(), written ? 1 : 0);
        QCOMPARE(s.defaults.boolValue(SettingsKey::AlwaysPlain), written);
        if (written)
            QCOMPARE(s.defaults.value(SettingsKey::Retention).toInt(), saved.toInt());
        else
            QCOMPARE(s.defaults.value(SettingsKey::Retention), stored);
    }

    void saveWritesEverySetting() {
        SettingsForm s;
        s.platform.fakeWorkspace.entriesAt.insert(QStringLiteral("/apps/org.example.Vault.desktop"),
                                                  app(QStringLiteral("Vault")));
        ScriptedFileChoices() = {{QStringLiteral("/home/me/Grabs")}};
        s.run(1000, [](TavoForm& form) {
            form.findChild<ExcludedApps*>()->addApps(
                {QStringLiteral("/apps/org.example.Vault.desktop")});
            box(form, QStringLiteral("Fetch website previews"))->setChecked(false);
            box(form, QStringLiteral("Always paste as plain text when available"))
                ->setChecked(true);
            box(form, QStringLiteral("Start Tavo at login"))->setChecked(true);
            box(form, QStringLiteral("Save screengrabs"))->setChecked(false);
            form.findChild<SnipeFolderPicker*>()->chooseFolder();
            shortcut(form)->setCurrentIndex(2);
        });
        const Settings& d = s.defaults;
        QCOMPARE(d.integerValue(SettingsKey::Retention), 30);
        QCOMPARE(d.stringValue(SettingsKey::Excluded), QStringLiteral("org.example.Vault"));
        QCOMPARE(d.storedMap(SettingsKey::ExcludedAppPaths),
                 (QVariantMap{{QStringLiteral("org.example.Vault"),
                               QStringLiteral("/apps/org.example.Vault.desktop")}}));
        QCOMPARE(d.boolValue(SettingsKey::DisablePreviews), true);
        QCOMPARE(d.boolValue(SettingsKey::AlwaysPlain), true);
        QCOMPARE(d.boolValue(SettingsKey::StartAtLogin), true);
        QCOMPARE(d.boolValue(SettingsKey::SaveScreengrabs), false);
        QCOMPARE(d.stringValue(SettingsKey::SnipeFolder), QStringLiteral("/home/me/Grabs"));
        QCOMPARE(d.storedInteger(SettingsKey::HistoryKey), 38);
        QCOMPARE(s.platform.fakeAutostart.current, platform::AutostartStatus::Enabled);
        QCOMPARE(s.saved.size(), 1);
        QVERIFY(s.history.pending().isEmpty()); // signed out: nothing for an account
        const auto chooser = ShownFileChoices().first();
        QCOMPARE(chooser.title, QStringLiteral("Choose Where to Save Screengrabs"));
        QVERIFY(chooser.nameFilter.isEmpty()); // folders only
    }

    void signedInSaveQueuesTheSettingsOnce() {
        SettingsForm s;
        s.history.setAccount(QStringLiteral("account"));
        s.run(1000, [](TavoForm& form) { shortcut(form)->setCurrentIndex(1); });
        s.run(1000);
        QCOMPARE(s.history.pending().size(), 2); // one per Save
        for (const QVariant& change : s.history.pending()) {
            QCOMPARE(change.toMap().value(QStringLiteral("action")).toString(),
                     QStringLiteral("saveSettings"));
            QCOMPARE(change.toMap().value(QStringLiteral("settings")).toMap(),
                     AccountSettings(s.defaults));
        }
        // The question names the account.
        s.defaults.setValue(SettingsKey::Retention, 365);
        s.run(1000, [](TavoForm& form) { retention(form)->setCurrentIndex(0); }, {{1000}});
        QCOMPARE(
            TavoForm::shownForms().last().detail,
            QStringLiteral("Older personal clipboard history will be deleted from your account."));
        QCOMPARE(s.history.pending().size(), 2); // declined: nothing queued
    }

    void accountSettings_data() {
        QTest::addColumn<QVariant>("historyKey");
        QTest::addColumn<QVariant>("stackKey");
        QTest::addColumn<int>("history");
        QTest::addColumn<int>("stack");
        QTest::newRow("neither stored") << QVariant() << QVariant() << 9 << 8;
        QTest::newRow("both C") << QVariant(8) << QVariant(8) << 8 << 9;
        QTest::newRow("both V") << QVariant(9) << QVariant(9) << 9 << 8;
        QTest::newRow("J and Y") << QVariant(38) << QVariant(16) << 38 << 16;
        QTest::newRow("unreadable history key")
            << QVariant(QStringLiteral("x")) << QVariant() << 9 << 8;
        QTest::newRow("numbers no letter has") << QVariant(5) << QVariant(-9) << 9 << 8;
        QTest::newRow("C, and a stack key no letter has") << QVariant(8) << QVariant(5) << 8 << 9;
    }

    void accountSettings() {
        QFETCH(QVariant, historyKey);
        QFETCH(QVariant, stackKey);
        QFETCH(int, history);
        QFETCH(int, stack);
        Settings d(SettingsPath());
        if (historyKey.isValid()) d.setValue(SettingsKey::HistoryKey, historyKey);
        if (stackKey.isValid()) d.setValue(SettingsKey::StackKey, stackKey);
        d.setValue(SettingsKey::Excluded, QStringLiteral("\n  a.b\t\n\nc.d a.b \n"));
        d.setValue(SettingsKey::Retention, 7);
        const QVariantMap settings = AccountSettings(d);
        QCOMPARE(settings.value(SettingsKey::HistoryKey).toInt(), history);
        QCOMPARE(settings.value(SettingsKey::StackKey).toInt(), stack);
        QCOMPARE(settings.value(SettingsKey::Excluded).toStringList(), Strings({"a.b", "c.d"}));
        QCOMPARE(settings.value(SettingsKey::Retention).toInt(), 7);
        QCOMPARE(settings.keys().size(), 7);
    }

    void applyingAccountSettings_data() {
        QTest::addColumn<QVariantMap>("received");
        QTest::addColumn<qlonglong>("retention");
        QTest::addColumn<QString>("excluded");
        QTest::addColumn<bool>("alwaysPlain");
        const QString before = QStringLiteral("a.b\nc.d");
        QTest::newRow("a number replaces") << QVariantMap{{SettingsKey::Retention, qlonglong(7)}}
                                           << qlonglong(7) << before << false;
        QTest::newRow("text does not") << QVariantMap{{SettingsKey::Retention, QStringLiteral("7")}}
                                       << qlonglong(30) << before << false;
        QTest::newRow("true counts as a number")
            << QVariantMap{{SettingsKey::AlwaysPlain, true}} << qlonglong(30) << before << true;
        QTest::newRow("a list of names, one per line")
            << QVariantMap{{SettingsKey::Excluded,
                            QVariantList{QStringLiteral("x.y"), QStringLiteral("z")}}}
            << qlonglong(30) << QStringLiteral("x.y\nz") << false;
        QTest::newRow("an empty list clears")
            << QVariantMap{{SettingsKey::Excluded, QVariantList{}}} << qlonglong(30) << QString()
            << false;
        QTest::newRow("names that are not a list")
            << QVariantMap{{SettingsKey::Excluded, QStringLiteral("x.y")}} << qlonglong(30)
            << before << false;
    }

    void applyingAccountSettings() {
        QFETCH(QVariantMap, received);
        QFETCH(qlonglong, retention);
        QFETCH(QString, excluded);
        QFETCH(bool, alwaysPlain);
        Settings d(SettingsPath());
        d.setValue(SettingsKey::Retention, 30);
        d.setValue(SettingsKey::Excluded, QStringLiteral("a.b\nc.d"));
        ApplyAccountSettings(d, received);
        QCOMPARE(d.integerValue(SettingsKey::Retention), retention);
        QCOMPARE(d.stringValue(SettingsKey::Excluded), excluded);
        QCOMPARE(d.boolValue(SettingsKey::AlwaysPlain), alwaysPlain);
    }

    void erasingKeepsSharedClipsAndOtherKinds() {
        SettingsForm s;
        Clip shared = TextClip(QStringLiteral("team"));
        shared.edit().board() = QStringLiteral("team");
        Clip note = TextClip(QStringLiteral("note"));
        note.edit().kind() = QStringLiteral("note");
        ClipList mine;
        for (int i = 0; i < 4; ++i)
            mine.append(TextClip(QString::number(i)));
        s.history.saveClips(mine + ClipList{shared, note});

        s.run(1002, {}, {{1000}}); // then Cancel
        QCOMPARE(s.history.clips().size(), 6);
        const int writes = HistoryWrites(s.history, [&] { s.run(1002, {}, {{1001}}); });
        const auto question = TavoForm::shownForms().last();
        QCOMPARE(question.title, QStringLiteral("Erase clipboard history?"));
        QCOMPARE(question.detail,
                 QStringLiteral("This permanently deletes your personal clipboard history."));
        QCOMPARE(question.destructive, QStringLiteral("Erase"));
        QCOMPARE(writes, 1);
        QCOMPARE(s.history.clips(), (ClipList{shared, note}));
        QCOMPARE(GuestHistoryOnDisk(s.history), s.history.clips());
        QCOMPARE(s.saved.size(), 0); // erasing saves none of the window's changes
    }

    void erasingAnUnreadableHistoryNeverWritesItsFile() {
        QDir().mkpath(HistoryFolder());
        QFile file(HistoryPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a property list");
        file.close();
        SettingsForm s;
        s.history.saveClip(TextClip(QStringLiteral("new this run")));
        s.run(1002, {}, {{1001}});
        QVERIFY(s.history.clips().isEmpty());
        s.history.waitForWrites();
        QFile again(HistoryPath());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("not a property list"));
    }

    void excludedAppsLoad_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("identifiers");
        QTest::newRow("line feeds") << QStringLiteral("a.b\nc.d") << Strings({"a.b", "c.d"});
        QTest::newRow("spaces, tabs, blank lines")
            << QStringLiteral("  a.b \t\n\n c.d\n") << Strings({"a.b", "c.d"});
        QTest::newRow("a repeat loads once")
            << QStringLiteral("a.b c.d a.b") << Strings({"a.b", "c.d"});
        // Loading treats a.b and A.B as two apps, while adding through the dialog matches without
        // regard to case, as addingAndRemovingApps shows.
        QTest::newRow("letter case counts") << QStringLiteral("a.b A.B") << Strings({"a.b", "A.B"});
        QTest::newRow("empty") << QString() << QStringList();
    }

    void excludedAppsLoad() {
        QFETCH(QString, stored);
        QFETCH(QStringList, identifiers);
        FakePlatform platform;
        Settings d(SettingsPath());
        d.setValue(SettingsKey::Excluded, stored);
        d.setValue(SettingsKey::ExcludedAppPaths, QStringLiteral("not a dictionary"));
        ExcludedApps apps(d, platform.fakeWorkspace);
        QCOMPARE(apps.identifiers(), identifiers);
        QVERIFY(apps.paths().isEmpty());
        QCOMPARE(apps.table()->count(), identifiers.size());
    }

    void excludedAppsRows() {
        FakePlatform platform;
        platform.fakeWorkspace.installed.insert(QStringLiteral("org.gnome.Terminal"),
                                                app(QStringLiteral("Terminal")));
        platform.fakeWorkspace.entriesAt.insert(QStringLiteral("/opt/vault/vault.desktop"),
                                                app(QStringLiteral("Vault")));
        Settings d(SettingsPath());
        d.setValue(SettingsKey::Excluded, QStringLiteral("org.gnome.Terminal vault gone.app"));
        d.setValue(
            SettingsKey::ExcludedAppPaths,
            QVariantMap{{QStringLiteral("vault"), QStringLiteral("/opt/vault/vault.desktop")}});
        ExcludedApps apps(d, platform.fakeWorkspace);
        QListWidget* table = apps.table();
        // Installed by id, found by its entry, or known by its id alone.
        QCOMPARE(table->item(0)->text(), QStringLiteral("Terminal"));
        QCOMPARE(table->item(1)->text(), QStringLiteral("Vault"));
        QCOMPARE(table->item(2)->text(), QStringLiteral("gone.app"));
        QVERIFY(!table->item(2)->icon().isNull());
        QCOMPARE(table->item(1)->toolTip(), QStringLiteral("vault"));
        QCOMPARE(table->height(), 96);
        QCOMPARE(table->accessibleName(), QStringLiteral("Excluded apps"));
    }

    void addingAndRemovingApps() {
        FakePlatform platform;
        for (const char* entry : {"/apps/org.gnome.Terminal.desktop", "/apps/firefox-esr.desktop",
                                  "/apps/Vault.desktop", "/apps/keepassxc.desktop"})
            platform.fakeWorkspace.entriesAt.insert(QString::fromLatin1(entry),
                                                    app(QStringLiteral("App")));
        Settings d(SettingsPath());
        d.setValue(SettingsKey::Excluded, QStringLiteral("vault\nbitwarden"));
        ExcludedApps apps(d, platform.fakeWorkspace);
        QVERIFY(!apps.removeButton()->isEnabled());

        // Three at once, one of them already there in another letter case, one no app at all.
        ScriptedFileChoices() = {{QStringLiteral("/apps/org.gnome.Terminal.desktop"),
                                  QStringLiteral("/apps/Vault.desktop"),
                                  QStringLiteral("/apps/broken.desktop"),
                                  QStringLiteral("/apps/firefox-esr.desktop")}};
        apps.addApp();
        const auto chooser = ShownFileChoices().first();
        QCOMPARE(chooser.title, QStringLiteral("Exclude Apps from Clipboard History"));
        QCOMPARE(chooser.folder, QStringLiteral("/usr/share/applications"));
        QVERIFY(chooser.several);
        QCOMPARE(apps.identifiers(),
                 Strings({"vault", "bitwarden", "org.gnome.Terminal", "firefox-esr"}));
        QCOMPARE(apps.paths().value(QStringLiteral("vault")).toString(),
                 QStringLiteral("/apps/Vault.desktop"));
        QVERIFY(!apps.paths().contains(QStringLiteral("Vault")));
        QList<int> selected;
        for (QListWidgetItem* row : apps.table()->selectedItems())
            selected.append(apps.table()->row(row));
        std::sort(selected.begin(), selected.end());
        QCOMPARE(selected, (QList<int>{0, 2, 3}));
        QVERIFY(apps.removeButton()->isEnabled());

        // Removing several takes their paths along.
        apps.removeApps();
        QCOMPARE(apps.identifiers(), Strings({"bitwarden"}));
        QVERIFY(apps.paths().isEmpty());
        QVERIFY(!apps.removeButton()->isEnabled());

        // A cancelled dialog adds nothing.
        ScriptedFileChoices() = {QStringList()};
        apps.addApp();
        QCOMPARE(apps.identifiers(), Strings({"bitwarden"}));
    }

    void aCopyInAnAppExcludedInSettingsIsNotRecorded() {
        LaunchedTavo t;
        t.platform.fakeWorkspace.entriesAt.insert(QStringLiteral("/apps/org.example.Vault.desktop"),
                                                  app(QStringLiteral("Vault")));
        TavoForm::scriptedAnswers() = {
            {1000, {}, [](TavoForm& form) {
                 form.findChild<ExcludedApps*>()->addApps(
                     {QStringLiteral("/apps/org.example.Vault.desktop")});
             }}};
        // Save has to take effect in the running app: the captures below use the same instance,
        // with no restart.
        t.tavo.settingsWindow().settings();
        // The app is brought to the front before the copy, because the capture judges a clip by
        // the app in front.
        t.platform.fakeWorkspace.activateApp(
            {77, 7, QStringLiteral("org.example.Vault"), QStringLiteral("Vault")});
        t.platform.fakeClipboard.copy({{{PasteboardType::String, "secret"}}});
        t.tavo.capture().capture();
        t.platform.fakeWorkspace.activateApp(
            {78, 8, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")});
        t.platform.fakeClipboard.copy({{{PasteboardType::String, "fine"}}});
        t.tavo.capture().capture();
        // The second copy proves that capture itself works. Without it, an empty history would
        // pass even if nothing were ever recorded.
        QCOMPARE(t.history().clips().size(), 1);
        QCOMPARE(TextOf(t.history().clips().first()->text), QStringLiteral("fine"));
    }

    void savingAppliesTheShortcutAndRetentionAtOnce() {
        LaunchedTavo t;
        t.history().saveClip(ClipAged(10 * 86400));
        t.history().saveClip(ClipAged(60));
        TavoForm::scriptedAnswers() = {{1000,
                                        {},
                                        [](TavoForm& form) {
                                            retention(form)->setCurrentIndex(1); // 1 Week
                                            shortcut(form)->setCurrentIndex(3);  // H
                                        }},
                                       {1001}};
        t.tavo.settingsWindow().settings();
        QCOMPARE(t.platform.fakeHotKeys.grabs.size(), 1);
        QCOMPARE(t.platform.fakeHotKeys.grabs.first(), 4);
        QVERIFY(!t.platform.fakeHotKeys.press(9));
        QCOMPARE(t.history().clips().size(), 1);
        // Ctrl+, in the shelf opens the same window.
        t.shelf().showShelf();
        QApplication::setActiveWindow(ShelfWindow());
        TavoForm::shownForms().clear();
        TavoForm::scriptedAnswers() = {{1001}};
        QKeyEvent comma(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier, QStringLiteral(","));
        QVERIFY(t.shelf().key(&comma));
        QCOMPARE(TavoForm::shownForms().first().title, QStringLiteral("Tavo Settings"));
    }

    void loginItemFollowsTheBox() {
        AutostartPlatform platform;
        Settings defaults(SettingsPath());
        History history(platform, defaults);
        SettingsWindow window(history, platform, defaults);
        auto setLogin = [&](bool on) {
            TavoForm::scriptedAnswers() = {
                {1000,
                 {},
                 [on](TavoForm& form) {
                     box(form, QStringLiteral("Start Tavo at login"))->setChecked(on);
                 }},
                {1000}}; // OK to an alert, if one comes
            window.settings();
        };
        setLogin(true);
        QVERIFY(QFile::exists(autostartEntry()));
        setLogin(false);
        QVERIFY(!QFile::exists(autostartEntry()));
        QCOMPARE(TavoForm::shownForms().size(), 2); // no alerts

        // A folder that cannot be made: told once, when the box was changed.
        QDir(QFileInfo(autostartEntry()).path()).removeRecursively();
        QFile blocker(QFileInfo(autostartEntry()).path());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TavoForm::shownForms().clear();
        setLogin(true);
        QCOMPARE(TavoForm::shownForms().size(), 2);
        // The system's reason, naming the entry.
        QCOMPARE(TavoForm::shownForms().last().detail,
                 QStringLiteral("Couldn’t change %1: Not a directory.").arg(autostartEntry()));
        QVERIFY(defaults.boolValue(SettingsKey::StartAtLogin)); // as the user chose
        TavoForm::scriptedAnswers() = {{1000}};
        window.settings(); // the box untouched: tried again, not told
        QCOMPARE(TavoForm::shownForms().size(), 3);
    }

    void screengrabFolderPicker() {
        Settings d(SettingsPath());
        // A home without a desktop folder: the pictures folder's Screenshots,
        // not made until a screengrab needs it.
        const QString desktopFolder =
            QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QDir(desktopFolder).removeRecursively();
        const QString screenshots =
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
            QStringLiteral("/Screenshots");
        QCOMPARE(SnipeFolderPicker(d).folder(), screenshots);
        QVERIFY(!QFileInfo::exists(screenshots));
        // With one, the desktop.
        QVERIFY(QDir().mkpath(desktopFolder));
        SnipeFolderPicker desktop(d);
        const QString home = desktopFolder;
        QCOMPARE(desktop.folder(), home);
        QCOMPARE(desktop.text(), QFileInfo(home).fileName() + QStringLiteral("…"));
        QCOMPARE(desktop.toolTip(), home);

        const QString longName = QStringLiteral("/tmp/") + QString(200, u'x');
        d.setValue(SettingsKey::SnipeFolder, longName);
        SnipeFolderPicker picker(d);
        QVERIFY(picker.text().size() < 200);
        QVERIFY(picker.text().startsWith(u"xxx"));
        QVERIFY(picker.sizeHint().width() <= 240);
        QCOMPARE(picker.toolTip(), longName);

        ScriptedFileChoices() = {QStringList()};
        picker.chooseFolder();
        QCOMPARE(picker.folder(), longName); // cancelled: kept
        QCOMPARE(ShownFileChoices().first().folder, longName);
        picker.setFolder(QString());
        QCOMPARE(picker.text(), QStringLiteral("Choose folder…"));
    }

    // A folder not made yet: the chooser starts in the nearest one that
    // exists, where "Choose Folder" can choose it, not wherever the last
    // file dialog was.
    void theFolderChooserStartsInAFolderThatExists_data() {
        QTest::addColumn<QString>("missing"); // below a scratch folder
        QTest::newRow("its parent exists") << QStringLiteral("Screenshots");
        QTest::newRow("its parent is missing too") << QStringLiteral("Pictures/Screenshots");
    }
    void theFolderChooserStartsInAFolderThatExists() {
        QFETCH(QString, missing);
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("apps")));
        const auto answered = [](QString& folder, bool& canChoose) {
            WhenModalIsActive([&folder, &canChoose](QWidget& modal) {
                auto* dialog = qobject_cast<QFileDialog*>(&modal);
                QVERIFY(dialog);
                folder = dialog->directory().absolutePath();
                for (QPushButton* button : dialog->findChildren<QPushButton*>())
                    if (button->text() == u"Choose Folder") canChoose = button->isEnabled();
                dialog->reject();
            });
        };
        // Another file dialog was last in another folder.
        QString folder;
        bool canChoose = false;
        answered(folder, canChoose);
        FileChoice elsewhere;
        elsewhere.title = QStringLiteral("Elsewhere");
        elsewhere.folder = scratch.filePath(QStringLiteral("apps"));
        ChooseFiles(nullptr, elsewhere);
        QCOMPARE(folder, scratch.filePath(QStringLiteral("apps")));

        Settings d(SettingsPath());
        d.setValue(SettingsKey::SnipeFolder, scratch.filePath(missing));
        SnipeFolderPicker picker(d);
        canChoose = false;
        answered(folder, canChoose);
        picker.chooseFolder();
        QCOMPARE(folder, QDir(scratch.path()).absolutePath());
        QVERIFY(canChoose);
        QCOMPARE(picker.folder(), scratch.filePath(missing)); // cancelled: kept
    }
};

// The class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// after it, as on the next line.
TAVO_TEST_MAIN(TestSettings)
#include "test_settings.moc"
