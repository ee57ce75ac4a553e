#include "platform/freedesktop/desktop_entries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace {

// Rescanning on a miss picks up newly installed apps without paying on every lookup.
constexpr qint64 RescanIntervalMs = 30000;

QString unescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'\\' && i + 1 < value.size()) {
            const QChar c = value.at(++i);
            out += c == u's'   ? QChar(u' ')
                   : c == u'n' ? QChar(u'\n')
                   : c == u't' ? QChar(u'\t')
                               : c;
        } else {
            out += value.at(i);
        }
    }
    return out;
}

// The program's base name from an Exec line, past any "env VAR=value" prefix.
QString execName(const QString& exec) {
    const QStringList words = exec.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString word = words.at(i);
        word.remove(u'"');
        if (word == u"env" || word.contains(u'=')) continue;
        return QFileInfo(word).fileName();
    }
    return {};
}

} // namespace

std::optional<DesktopEntry> ParseDesktopEntry(const QByteArray& contents, const QString& id,
                                              const QString& locale) {
    const QString language = locale.section(u'_', 0, 0);
    DesktopEntry entry;
    entry.id = id;
    QString type, localizedFull, localizedLanguage;
    bool inMainGroup = false, hidden = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescape(line.mid(eq + 1).trimmed());
        if (key == u"Type")
            type = value;
        else if (key == u"Name")
            entry.name = value;
        else if (key == QStringLiteral("Name[%1]").arg(locale))
            localizedFull = value;
        else if (key == QStringLiteral("Name[%1]").arg(language))
            localizedLanguage = value;
        else if (key == u"Icon")
            entry.icon = value;
        else if (key == u"StartupWMClass")
            entry.startupWMClass = value;
        else if (key == u"Exec")
            entry.execName = execName(value);
        else if (key == u"Hidden")
            hidden = value == u"true";
    }
    if (type != u"Application" || hidden) return std::nullopt;
    if (!localizedFull.isEmpty())
        entry.name = localizedFull;
    else if (!localizedLanguage.isEmpty())
        entry.name = localizedLanguage;
    if (entry.name.isEmpty()) entry.name = id;
    return entry;
}

void DesktopEntries::ensureLoaded(bool missed) {
    if (loaded_.isValid() && !(missed && loaded_.elapsed() > RescanIntervalMs)) return;
    loaded_.start();
    entries_.clear();
    byId_.clear();
    byWMClass_.clear();
    byExec_.clear();
    const QString locale = QLocale::system().name();
    // Earlier folders win, so the user's own entries override the system's.
    for (const QString& base : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                         QStringLiteral("applications"),
                                                         QStandardPaths::LocateDirectory)) {
        QDirIterator it(base, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(base).relativeFilePath(path);
            id.chop(8); // ".desktop"
            id.replace(u'/', u'-');
            if (byId_.contains(id.toLower())) continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            auto entry = ParseDesktopEntry(file.read(1 << 20), id, locale);
            if (!entry) continue;
            entry->path = path;
            const int index = int(entries_.size());
            entries_.append(*entry);
            byId_.insert(id.toLower(), index);
            if (!entry->startupWMClass.isEmpty())
                byWMClass_.insert(entry->startupWMClass.toLower(), index);
            if (!entry->execName.isEmpty() && !byExec_.contains(entry->execName.toLower()))
                byExec_.insert(entry->execName.toLower(), index);
        }
    }
}

std::optional<DesktopEntry> DesktopEntries::lookup(const WindowIdentity& window) const {
    auto in = [this](const QHash<QString, int>& table,
                     const QString& key) -> std::optional<DesktopEntry> {
        if (key.isEmpty()) return std::nullopt;
        const auto it = table.constFind(key.toLower());
        if (it == table.cend()) return std::nullopt;
        return entries_.at(*it);
    };
    for (const QString& name : {window.windowClass, window.instance}) {
        for (const auto* table : {&byWMClass_, &byId_, &byExec_})
            if (auto entry = in(*table, name)) return entry;
    }
    if (auto entry = in(byId_, window.applicationId)) return entry;
    return in(byExec_, window.executable);
}

std::optional<DesktopEntry> DesktopEntries::match(const WindowIdentity& window) {
    ensureLoaded(false);
    if (auto entry = lookup(window)) return entry;
    ensureLoaded(true);
    return lookup(window);
}

std::optional<DesktopEntry> DesktopEntries::find(const QString& id) {
    ensureLoaded(false);
    auto it = byId_.constFind(id.toLower());
    if (it == byId_.cend()) {
        ensureLoaded(true);
        it = byId_.constFind(id.toLower());
        if (it == byId_.cend()) return std::nullopt;
    }
    return entries_.at(*it);
}
