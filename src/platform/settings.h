#pragma once
// User settings: what the user stored (QSettings) over registered fallbacks
// that live in memory only and are never written.

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace SettingsKey {
inline const QString SaveScreengrabs = QStringLiteral("saveScreengrabs");
inline const QString Retention = QStringLiteral("retention");
inline const QString Excluded = QStringLiteral("excluded");
inline const QString Height = QStringLiteral("height");
inline const QString StartAtLogin = QStringLiteral("startAtLogin");
inline const QString HistoryKey = QStringLiteral("historyKey");
inline const QString StackKey = QStringLiteral("stackKey");
inline const QString DisablePreviews = QStringLiteral("disablePreviews");
inline const QString AlwaysPlain = QStringLiteral("alwaysPlain");
inline const QString ExcludedAppPaths = QStringLiteral("excludedAppPaths");
inline const QString SnipeFolder = QStringLiteral("snipeFolder");
// Whether a recorded copy stays on the clipboard after the program it came from exits.
inline const QString KeepClipboard = QStringLiteral("keepClipboard");
} // namespace SettingsKey

class Settings {
  public:
    // Settings in the file at path (created on first write).
    explicit Settings(const QString& path);

    // Adds fallbacks; a later registration of a key replaces the earlier one.
    void registerDefaults(const QVariantMap& values);

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant value(const QString& key) const;
    // Whether the user's file holds a value for key (registered ones do not count).
    bool isStored(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Typed readings, lenient the way settings files need: "true", "YES" and
    // "1" are true; numbers may be stored as text. A stored number that does
    // not read as one counts as absent, and so does one with a fraction where
    // a whole number is read. Absent: the registered value, else false / 0 / "".
    bool boolValue(const QString& key) const;
    qlonglong integerValue(const QString& key) const;
    // The same, where a stored number outside least..most counts as absent.
    qlonglong integerValue(const QString& key, qlonglong least, qlonglong most) const;
    double doubleValue(const QString& key) const;
    QString stringValue(const QString& key) const;
    // The user's own value as a whole number; nullopt when none is stored or
    // it is no whole number.
    std::optional<qlonglong> storedInteger(const QString& key) const;
    // The user's own dictionary; empty when none is stored or it is no dictionary.
    QVariantMap storedMap(const QString& key) const;

  private:
    mutable QSettings settings_;
    QVariantMap registered_;
};

// How long clips are kept, in days; 0 keeps them for ever. A number no
// choice gives (below 0, past a century, a part of a day) counts as unset,
// whether the file or the account service stored it: it must neither delete
// the history nor keep it for ever.
qlonglong RetentionDays(const Settings& defaults);

// The default settings file: ~/.config/Tavo/Tavo.conf.
QString SettingsPath();
