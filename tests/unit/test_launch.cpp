// Launch: the environment rules, the stored session, the state Tavo starts in,
// tracking of the app in front and the global shortcut.

#include "app/tavo.h"
#include "fake_platform.h"
#include "forms/modal.h"
#include "forms/tavo_form.h"
#include "history/record_plist.h"
#include "platform/environment.h"
#include "platform/pasteboard_types.h"
#include "sync/session.h"
#include "test_support.h"

#include <QDialog>
#include <QScopeGuard>

namespace {

// Accepted although it is plain http, because the host is this exact address; endpointRule_data
// has localhost and 127.1 refused. It also serves as the account under which keychain items for
// this endpoint are filed.
const QString Loopback = QStringLiteral("http://127.0.0.1:8123/api/tavo/");

// Sets or clears environment variables for one test, restoring them after.
class ScopedEnvironment {
  public:
    // A value is set, an absent one unsets the variable, so a test can rule out whatever the
    // surrounding shell exports. Declare it before the Tavo or Session that reads the variables.
    // List each name once: restoring runs front to back, so a second entry for a name would put
    // back what the first one set.
    ScopedEnvironment(
        std::initializer_list<std::pair<const char*, std::optional<QByteArray>>> values) {
        for (const auto& [name, value] : values) {
            // The old state must be saved before the change below. qgetenv gives an empty array
            // both for an unset and for an empty variable, so the separate check is what lets the
            // destructor unset the one and put back the other.
            saved_.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                 : std::nullopt});
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

  private:
    // Holds the name pointers as given, without copying the text, so names must outlive this
    // object.
    QList<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Derives the other fields from pid and id, so that different apps differ in all of them: pid 31
// gives 310 as the second field, and the last one is the id in capitals.
platform::RunningApp other(qint64 pid, const QString& id) {
    return {pid, quint64(pid) * 10, id, id.toUpper()};
}

} // namespace

class TestLaunch : public QObject {
    Q_OBJECT
  private slots:
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<Request>>("request");
        // An empty optional means the command line was refused. That differs from Start, which is
        // the valid result for no arguments at all.
        const std::optional<Request> refused;
        QTest::newRow("nothing starts") << QStringList() << std::optional(Request::Start);
        QTest::newRow("--toggle") << Strings({"--toggle"}) << std::optional(Request::Toggle);
        QTest::newRow("--show") << Strings({"--show"}) << std::optional(Request::Show);
        QTest::newRow("--snipe") << Strings({"--snipe"}) << std::optional(Request::Snipe);
        QTest::newRow("--settings") << Strings({"--settings"}) << std::optional(Request::Settings);
        QTest::newRow("--quit") << Strings({"--quit"}) << std::optional(Request::Quit);
        QTest::newRow("--version") << Strings({"--version"}) << std::optional(Request::Version);
        QTest::newRow("--help") << Strings({"--help"}) << std::optional(Request::Help);
        // A prefix of --snipe: options must be written out, abbreviations are not completed.
        QTest::newRow("unknown") << Strings({"--snip"}) << refused;
        QTest::newRow("a word") << Strings({"toggle"}) << refused;
        // Both options are valid alone; together they are refused instead of the first or last one
        // winning.
        QTest::newRow("two") << Strings({"--show", "--quit"}) << refused;
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<Request>, request);
        QString problem;
        QCOMPARE(ParseCommandLine(arguments, &problem), request);
        // The explanation and the request exclude each other: problem is filled for a refused line
        // and stays empty for an accepted one.
        QCOMPARE(problem.isEmpty(), request.has_value());
        // Start came from an empty list, so arguments.first() below would be invalid for it, and
        // refused rows have no request to send. The space added to the option there makes the
        // usage check match the whole option and not the beginning of a longer one.
        if (!request || *request == Request::Start) return;
        // --help lists it, and what goes over the instance channel comes back as itself.
        QVERIFY(CommandLineUsage().contains(arguments.first() + u' '));
        // Version and Help are not accepted from the channel: whatever RequestWord gives for them,
        // RequestForWord must answer with nothing.
        const bool channel = *request != Request::Version && *request != Request::Help;
        QCOMPARE(RequestForWord(RequestWord(*request)),
                 channel ? request : std::optional<Request>());
    }

    void wordsNobodySendsAreIgnored() {
        // Words must match byte for byte. Other case, a trailing newline or an empty message gives
        // no request, and neither does version, although --version is a valid option.
        for (const QByteArray& word : {QByteArray(), QByteArray("version"), QByteArray("TOGGLE"),
                                       QByteArray("toggle\n"), QByteArray("rm -rf")})
            QVERIFY2(!RequestForWord(word), word.constData());
        // Start has no word of its own: starting Tavo again without options sends toggle.
        QCOMPARE(RequestWord(Request::Start), QByteArray("toggle"));
    }

    void requestsOfALaterStart() {
        FakePlatform platform;
        Tavo tavo(platform);
        tavo.launch();
        tavo.perform(Request::Show);
        QVERIFY(tavo.shelf().isOpen());
        tavo.perform(Request::Show);
        QVERIFY(tavo.shelf().isOpen());
        tavo.perform(Request::Toggle);
        QVERIFY(!tavo.shelf().isOpen());
        TavoForm::scriptedAnswers() = {{0}};
        TavoForm::shownForms().clear();
        tavo.perform(Request::Settings);
        QCOMPARE(TavoForm::shownForms().size(), 1);
        QCOMPARE(TavoForm::shownForms().first().title, QStringLiteral("Tavo Settings"));
    }

    // A row marked false expects the built-in endpoint in place of the requested one; there is no
    // error result.
    void endpointRule_data() {
        QTest::addColumn<std::optional<QString>>("requested");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("unset") << std::optional<QString>() << false;
        QTest::newRow("https anywhere")
            << std::optional(QStringLiteral("https://example.org/api/tavo/")) << true;
        // With https neither the host nor the port nor the path is restricted.
        QTest::newRow("https with port")
            << std::optional(QStringLiteral("https://10.1.2.3:9443/x")) << true;
        QTest::newRow("http loopback address") << std::optional(Loopback) << true;
        QTest::newRow("http loopback name")
            << std::optional(QStringLiteral("http://localhost:8123/")) << false;
        QTest::newRow("http other host")
            << std::optional(QStringLiteral("http://example.org/")) << false;
        // What stands before the @ is a user name, so the real host is evil.example. Comparing
        // just the beginning of the text with the loopback address would let this through.
        QTest::newRow("http loopback as user info")
            << std::optional(QStringLiteral("http://127.0.0.1@evil.example/")) << false;
        QTest::newRow("http other loopback spelling")
            << std::optional(QStringLiteral("http://127.1/")) << false;
        // URL schemes ignore case by standard, but here https has to be in lower case.
        QTest::newRow("upper-case scheme")
            << std::optional(QStringLiteral("HTTPS://example.org/")) << false;
        QTest::newRow("ftp") << std::optional(QStringLiteral("ftp://127.0.0.1/")) << false;
        QTest::newRow("file") << std::optional(QStringLiteral("file:///etc/passwd")) << false;
        QTest::newRow("garbage") << std::optional(QStringLiteral("::not a url::")) << false;
        // The variable is set but empty, unlike the unset row, where the optional itself is empty.
        // Both fall back to the built-in endpoint.
        QTest::newRow("empty") << std::optional(QString()) << false;
    }

    void endpointRule() {
        QFETCH(std::optional<QString>, requested);
        QFETCH(bool, accepted);
        const QString endpoint = AcceptedEndpoint(requested);
        // An accepted endpoint comes back unchanged, which matters because stored sessions are
        // looked up by this exact text. The unset row is marked false, so its empty optional is
        // not dereferenced.
        QCOMPARE(endpoint, accepted ? *requested : BuiltInEndpoint());
        QVERIFY(BuiltInEndpoint().startsWith(u"https://"));
        QVERIFY(BuiltInEndpoint().endsWith(u"/api/tavo/"));
    }

    void testTokenOnlyForLoopback() {
        QCOMPARE(TestToken(Loopback, QStringLiteral("t0k")), QStringLiteral("t0k"));
        QVERIFY(!TestToken(Loopback, QString()));
        QVERIFY(!TestToken(Loopback, std::nullopt));
        QVERIFY(!TestToken(BuiltInEndpoint(), QStringLiteral("t0k")));
        QVERIFY(!TestToken(QStringLiteral("https://127.0.0.2/"), QStringLiteral("t0k")));
    }

    void booleanReading_data() {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<bool>("reading");
        // The text doubles as the row name, so a failure shows the value that was misread.
        const auto row = [](const char* text, bool reading) {
            QTest::newRow(text) << std::optional(QString::fromUtf8(text)) << reading;
        };
        // Written out because the helper above wraps its text in an optional and so cannot express
        // a missing value.
        QTest::newRow("absent") << std::optional<QString>() << false;
        row("", false);
        row("1", true);
        row("YES", true);
        row("yes", true);
        row("True", true);
        row("t", true);
        // Leading spaces are skipped before the first character that counts.
        row("  y", true);
        // One sign may precede the digits and does not change the result: +7 and -1 are both true.
        row("+7", true);
        row("-1", true);
        // Leading zeros are skipped until another digit decides: 0001 reaches the 1 and is true,
        // while 000 runs out of digits and is false.
        row("0001", true);
        row("0", false);
        row("000", false);
        row("no", false);
        row("false", false);
        // Not among the true words, although it reads like one: y, yes, t and True count, on does
        // not.
        row("on", false);
        row("x1", false);
        // The space after the sign ends the reading before the digit, so this is false while -1 is
        // true.
        row("- 1", false);
    }

    void booleanReading() {
        QFETCH(std::optional<QString>, value);
        QFETCH(bool, reading);
        QCOMPARE(BoolReading(value), reading);
    }

    void storedSessionForms_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<std::optional<QString>>("email");
        const QVariantMap both{{QStringLiteral("token"), QStringLiteral("abc")},
                               {QStringLiteral("email"), QStringLiteral("a@b.c")}};
        QTest::newRow("dictionary")
            << *BinaryPropertyList(both) << std::optional(QStringLiteral("abc"))
            << std::optional(QStringLiteral("a@b.c"));
        // Bytes that are not a property list but are readable text are taken whole as the token;
        // this form carries no email.
        QTest::newRow("older plain text")
            << QByteArray("plain-token") << std::optional(QStringLiteral("plain-token"))
            << std::optional<QString>();
        // The data is a valid dictionary, so it is not tried as plain text, and the number 5 is
        // not converted to a token either.
        QTest::newRow("dictionary with mistyped token")
            << *BinaryPropertyList(QVariantMap{{QStringLiteral("token"), 5}})
            << std::optional<QString>() << std::optional<QString>();
        // The length is given because the bytes contain a zero, at which the constructor would
        // otherwise stop. The byte 0xff cannot occur in UTF-8, so this is not a plain text token.
        QTest::newRow("not text") << QByteArray("\xff\xfe\x00\x80", 4) << std::optional<QString>()
                                  << std::optional<QString>();
        QTest::newRow("empty") << QByteArray() << std::optional<QString>()
                               << std::optional<QString>();
    }

    void storedSessionForms() {
        QFETCH(QByteArray, stored);
        QFETCH(std::optional<QString>, token);
        QFETCH(std::optional<QString>, email);

        FakePlatform platform;
        platform.fakeKeychain.items.insert({SessionKeychainService(), BuiltInEndpoint()}, stored);
        // Both are cleared so that the session uses the built-in endpoint, the account the item
        // was filed under, and takes its token from the keychain and not from the test machine's
        // environment.
        ScopedEnvironment env{{EnvironmentVariable::ApiUrl, std::nullopt},
                              {EnvironmentVariable::TestToken, std::nullopt}};
        Session session(platform.keychain());
        session.restore();
        QCOMPARE(session.token(), token);
        QCOMPARE(session.email(), email);
        // Being signed in depends on the token alone; an email is not required, as the plain text
        // row shows.
        QCOMPARE(session.isSignedIn(), token.has_value());
    }

    // A keyring that is locked or does not answer is not one without a
    // session: Tavo says why it shows this computer's history, and the
    // stored session stays for the next launch.
    void aKeyringThatDoesNotAnswerKeepsTheSession() {
        FakePlatform platform;
        platform.fakeKeychain.items.insert({SessionKeychainService(), BuiltInEndpoint()}, "tok");
        platform.fakeKeychain.unavailable = true;
        ScopedEnvironment env{{EnvironmentVariable::ApiUrl, std::nullopt},
                              {EnvironmentVariable::TestToken, std::nullopt}};
        {
            Tavo tavo(platform);
            tavo.launch();
            QVERIFY(!tavo.session().token());
            QVERIFY(!tavo.history().isSignedIn());
            QVERIFY(tavo.message() && tavo.message()->contains(QStringLiteral("keyring")));
            QVERIFY(tavo.history().finishWrites());
        }
        platform.fakeKeychain.unavailable = false;
        QCOMPARE(platform.fakeKeychain.items.value({SessionKeychainService(), BuiltInEndpoint()}),
                 QByteArray("tok"));
        Tavo again(platform);
        again.launch();
        QCOMPARE(again.session().token(), QStringLiteral("tok"));
        QVERIFY(!again.message());
    }

    void sessionIsLookedUpForTheEndpointInUse() {
        FakePlatform platform;
        platform.fakeKeychain.items.insert({SessionKeychainService(), BuiltInEndpoint()},
                                           "builtin");
        // Both items share the service and differ in the endpoint, so the token read shows which
        // account was asked for. A token for one server is thus not used with another.
        platform.fakeKeychain.items.insert({SessionKeychainService(), Loopback}, "local");
        ScopedEnvironment env{{EnvironmentVariable::ApiUrl, Loopback.toUtf8()},
                              {EnvironmentVariable::TestToken, std::nullopt}};
        Session session(platform.keychain());
        session.restore();
        QCOMPARE(session.endpoint(), Loopback);
        QCOMPARE(session.token(), QStringLiteral("local"));
    }

    void testTokenReplacesStoredTokenButNotEmail() {
        FakePlatform platform;
        platform.fakeKeychain.items.insert(
            {SessionKeychainService(), Loopback},
            *BinaryPropertyList(QVariantMap{{QStringLiteral("token"), QStringLiteral("stored")},
                                            {QStringLiteral("email"), QStringLiteral("me@x.y")}}));
        ScopedEnvironment env{{EnvironmentVariable::ApiUrl, Loopback.toUtf8()},
                              {EnvironmentVariable::TestToken, QByteArray("from-env")}};
        Tavo tavo(platform);
        tavo.launch();
        QCOMPARE(tavo.session().token(), QStringLiteral("from-env"));
        QCOMPARE(tavo.session().email(), QStringLiteral("me@x.y"));
        // Signed in, the history queues changes for the account.
        QVERIFY(tavo.history().isSignedIn());
    }

    void launchStateAndRegisteredDefaults() {
        FakePlatform platform;
        platform.fakeAutostart.current = platform::AutostartStatus::Enabled;
        platform.fakeWorkspace.hostName.clear();
        platform.fakeClipboard.copy({{{PasteboardType::String, "copied before launch"}}});
        platform.fakeClipboard.copy({{{PasteboardType::String, "and again"}}});
        ScopedEnvironment env{{EnvironmentVariable::ApiUrl, QByteArray("http://localhost/")},
                              {EnvironmentVariable::TestToken, QByteArray("ignored")}};
        Tavo tavo(platform);
        tavo.launch();

        QCOMPARE(tavo.session().endpoint(), BuiltInEndpoint());
        QVERIFY(!tavo.session().token()); // the test token needs the loopback endpoint
        QVERIFY(!tavo.history().isSignedIn());
        // What was on the clipboard at launch counts as seen.
        QCOMPARE(tavo.capture().changes(), platform.fakeClipboard.count);
        QCOMPARE(tavo.history().deviceName(), QStringLiteral("Computer"));
        QVERIFY(!tavo.shelf().isOpen());

        const Settings& d = tavo.settings();
        QCOMPARE(d.boolValue(SettingsKey::SaveScreengrabs), true);
        QCOMPARE(d.integerValue(SettingsKey::Retention), 30);
        QCOMPARE(d.integerValue(SettingsKey::Height), 292);
        QCOMPARE(d.boolValue(SettingsKey::StartAtLogin), true);
        // Linux password managers only.
        const QStringList excluded = d.stringValue(SettingsKey::Excluded).split(u'\n');
        for (const char* id :
             {"org.keepassxc.KeePassXC", "bitwarden", "1password", "org.gnome.World.Secrets",
              "org.gnome.seahorse.Application", "org.kde.kwalletmanager5", "proton-pass", "enpass",
              "keepass2", "qtpass"})
            QVERIFY2(excluded.contains(QLatin1String(id)), id);
        QVERIFY(!excluded.contains(u"com.apple.Passwords"));
        // Registered values are fallbacks only: nothing is written.
        QVERIFY(!d.isStored(SettingsKey::Retention));
        QVERIFY(!QFile::exists(SettingsPath()));

        QCOMPARE(platform.fakeTrayIcon.toolTip, QStringLiteral("Tavo · Shift+Super+V"));
        QCOMPARE(platform.fakeTrayIcon.description, QStringLiteral("Tavo clipboard history"));
        QVERIFY(!platform.fakeTrayIcon.icon.isNull());
    }

    void storedSettingWinsOverRegisteredDefault() {
        FakePlatform platform;
        {
            Settings stored(SettingsPath());
            stored.setValue(SettingsKey::Retention, 7);
        }
        Tavo tavo(platform);
        tavo.launch();
        QCOMPARE(tavo.settings().integerValue(SettingsKey::Retention), 7);
        tavo.settings().remove(SettingsKey::Retention);
        QCOMPARE(tavo.settings().integerValue(SettingsKey::Retention), 30);
    }

    void lastTargetIsNeverTavoItself() {
        FakePlatform platform;
        platform.fakeWorkspace.active =
            other(QCoreApplication::applicationPid(), QStringLiteral("org.tavo.Tavo"));
        Tavo tavo(platform);
        tavo.launch();
        const Capture& capture = tavo.capture();
        QVERIFY(!capture.lastTarget()); // Tavo in front at launch is not a target

        platform.fakeWorkspace.activateApp(other(4242, QStringLiteral("org.gnome.TextEditor")));
        QCOMPARE(capture.lastTarget()->desktopId, QStringLiteral("org.gnome.TextEditor"));
        platform.fakeWorkspace.activateApp(
            other(QCoreApplication::applicationPid(), QStringLiteral("org.tavo.Tavo")));
        QCOMPARE(capture.lastTarget()->desktopId, QStringLiteral("org.gnome.TextEditor"));
        platform.fakeWorkspace.activateApp(other(5151, QStringLiteral("firefox-esr")));
        QCOMPARE(capture.lastTarget()->pid, 5151);
    }

    void activeAppAtLaunchIsTheFirstTarget() {
        FakePlatform platform;
        platform.fakeWorkspace.active = other(31, QStringLiteral("org.gnome.Terminal"));
        Tavo tavo(platform);
        tavo.launch();
        QCOMPARE(tavo.capture().lastTarget()->desktopId, QStringLiteral("org.gnome.Terminal"));
    }

    void shortcutRegistration() {
        FakePlatform platform;
        Tavo tavo(platform);
        tavo.launch();
        // Nothing stored: Shift+Super+V.
        QCOMPARE(platform.fakeHotKeys.grabs.size(), 1);
        QCOMPARE(platform.fakeHotKeys.grabs.value(tavo.historyKey().value()), 9);
        QVERIFY(!tavo.message());

        // Re-registering replaces the grab; a taken combination leaves none and says so.
        tavo.settings().setValue(SettingsKey::HistoryKey, 38);
        platform.fakeHotKeys.taken = {38};
        tavo.registerShortcuts();
        QVERIFY(platform.fakeHotKeys.grabs.isEmpty());
        QVERIFY(!tavo.historyKey());
        QCOMPARE(tavo.message(),
                 QStringLiteral(
                     "The clipboard shortcut is already in use. Choose another in Settings."));

        platform.fakeHotKeys.taken.clear();
        tavo.registerShortcuts();
        QCOMPARE(platform.fakeHotKeys.grabs.size(), 1);
        QCOMPARE(platform.fakeHotKeys.grabs.value(tavo.historyKey().value()), 38);
    }

    void aStoredNumberNoLetterHasGivesV_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("grabbed");
        QTest::newRow("5") << QVariant(5) << 9;
        QTest::newRow("-9") << QVariant(-9) << 9;
        QTest::newRow("-9 as text") << QVariant(QStringLiteral("-9")) << 9;
        QTest::newRow("J") << QVariant(38) << 38;
    }

    // A number no letter has is no choice of the person's: Shift+Super+V, as
    // with nothing stored, and nothing to say about it.
    void aStoredNumberNoLetterHasGivesV() {
        QFETCH(QVariant, stored);
        QFETCH(int, grabbed);
        FakePlatform platform;
        Tavo tavo(platform);
        tavo.settings().setValue(SettingsKey::HistoryKey, stored);
        const auto unset = qScopeGuard([&] { tavo.settings().remove(SettingsKey::HistoryKey); });
        tavo.launch();
        QVERIFY(!tavo.message());
        QVERIFY(tavo.historyKey());
        QCOMPARE(platform.fakeHotKeys.grabs.value(*tavo.historyKey()), grabbed);
        QVERIFY(platform.fakeHotKeys.press(grabbed));
        QVERIFY(tavo.shelf().isOpen());
    }

    void aShortcutTheDesktopRefusesLaterIsSaidSo() {
        FakePlatform platform;
        Tavo tavo(platform);
        tavo.launch();
        const int history = tavo.historyKey().value();
        // What a desktop that lists its shortcuts shows for it.
        QVERIFY(!platform.fakeHotKeys.descriptions.value(history).isEmpty());

        const std::optional<int> other = platform.hotKeys().registerHotKey(38, QString());
        platform.fakeHotKeys.refuse(other.value());
        QCOMPARE(tavo.historyKey(), history);
        QVERIFY(!tavo.message());

        platform.fakeHotKeys.refuse(history);
        QVERIFY(!tavo.historyKey());
        QCOMPARE(tavo.message(),
                 QStringLiteral("The desktop didn’t grant the clipboard shortcut. Allow it in the "
                                "desktop’s keyboard settings, or bind tavo --toggle to a key "
                                "there."));
        // Saved settings ask again.
        tavo.registerShortcuts();
        QVERIFY(tavo.historyKey());
    }

    void openOnLaunch_data() {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<bool>("opens");
        // The value is read like the other boolean settings, so case does not matter.
        QTest::newRow("yes") << std::optional(QByteArray("Yes")) << true;
        QTest::newRow("1") << std::optional(QByteArray("1")) << true;
        QTest::newRow("no") << std::optional(QByteArray("no")) << false;
        QTest::newRow("0") << std::optional(QByteArray("0")) << false;
        QTest::newRow("unset") << std::optional<QByteArray>() << false;
    }

    void openOnLaunch() {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(bool, opens);
        FakePlatform platform;
        ScopedEnvironment env{{EnvironmentVariable::OpenOnLaunch, value}};
        Tavo tavo(platform);
        tavo.launch();
        QVERIFY(!tavo.shelf().isOpen()); // not during launch itself
        QCoreApplication::processEvents();
        QCOMPARE(tavo.shelf().isOpen(), opens);
    }

    void onlyTheHistoryShortcutTogglesTheShelf() {
        FakePlatform platform;
        Tavo tavo(platform);
        tavo.launch();
        tavo.settings().setValue(SettingsKey::HistoryKey, 9);
        tavo.registerShortcuts();
        // A grab of the same service that is not the history's.
        const std::optional<int> other = platform.hotKeys().registerHotKey(38, QString());
        QVERIFY(other && other != tavo.historyKey());
        QVERIFY(platform.fakeHotKeys.press(38));
        QVERIFY(!tavo.shelf().isOpen());
        QVERIFY(platform.fakeHotKeys.press(9));
        QVERIFY(tavo.shelf().isOpen());
        // Once replaced, the old grab's handle toggles nothing.
        const int old = tavo.historyKey().value();
        tavo.registerShortcuts();
        QVERIFY(tavo.historyKey() != old);
        emit platform.hotKeys().pressed(old);
        QVERIFY(tavo.shelf().isOpen());
        QVERIFY(platform.fakeHotKeys.press(9));
        QVERIFY(!tavo.shelf().isOpen());
    }

    void timersDoNothingWhileAModalDialogIsUp() {
        QVERIFY(!HasModalWindow());
        QDialog dialog;
        dialog.setModal(true);
        // Shown with show and not exec, which would block here until the dialog is closed. After
        // hide the object still exists, so HasModalWindow has to go by visible windows and not by
        // existing dialogs.
        dialog.show();
        QVERIFY(HasModalWindow());
        dialog.hide();
        QVERIFY(!HasModalWindow());
    }
};

TAVO_TEST_MAIN(TestLaunch)
#include "test_launch.moc"
