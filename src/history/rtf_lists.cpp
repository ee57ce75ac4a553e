#include "history/rtf_lists.h"

#include <algorithm>
#include <climits>

namespace {

// No number format: the level shows no marker.
constexpr int NoNumber = 255;
// Longer than any prefix or suffix a list shows.
constexpr int MaxAffix = 16;

int clamped(long long value) {
    return int(std::clamp<long long>(value, 0, INT_MAX));
}

QTextListFormat::Style bulletStyle(const QString& text) {
    const QString glyph = text.trimmed();
    // Word's glyphs too: a letter o, and a square in a symbol font's private area.
    if (glyph == u"\u25E6" || glyph == u"o") return QTextListFormat::ListCircle;
    if (glyph == u"\u25AA" || glyph == u"\u25A0" || glyph == u"\uF0A7")
        return QTextListFormat::ListSquare;
    return QTextListFormat::ListDisc;
}

} // namespace

QString RtfNumberAffix(const QString& text) {
    QString affix;
    for (const QChar c : text)
        if (c != u';' && c.unicode() >= 0x20 && c != QChar::LineSeparator &&
            c != QChar::ParagraphSeparator && affix.size() < MaxAffix)
            affix += c;
    return affix;
}

void RtfListTable::listWord(const QByteArray& word, long long value) {
    if (word == "list") lists_.append(List());
    if (lists_.isEmpty()) return;
    List& list = lists_.last();
    if (word == "listid")
        listsById_.insert(clamped(value), lists_.size() - 1);
    else if (word == "listlevel" && list.levels.size() < RtfListLevels)
        list.levels.append(Level());
    else if ((word == "levelnfc" || word == "levelnfcn") && !list.levels.isEmpty())
        list.levels.last().numberFormat = int(std::clamp<long long>(value, 0, NoNumber));
}

void RtfListTable::overrideWord(const QByteArray& word, long long value) {
    if (word == "listid") overrideListId_ = clamped(value);
    if (word == "ls") overrides_.insert(clamped(value), overrideListId_);
}

void RtfListTable::setLevelText(const QString& text) {
    if (!lists_.isEmpty() && !lists_.last().levels.isEmpty())
        lists_.last().levels.last().text = text;
}

std::optional<QTextListFormat> RtfListTable::format(int override, int level) const {
    const auto id = overrides_.constFind(override);
    if (id == overrides_.cend()) return std::nullopt;
    const auto list = listsById_.constFind(*id);
    if (list == listsById_.cend()) return std::nullopt;
    const QList<Level>& levels = lists_.at(*list).levels;
    if (level < 0 || level >= levels.size()) return std::nullopt;
    const Level& shown = levels.at(level);
    if (shown.numberFormat == NoNumber) return std::nullopt;

    // The text's first character is its length, in characters after it.
    const QString text = shown.text.mid(1, shown.text.isEmpty() ? 0 : shown.text.front().unicode());
    QTextListFormat format;
    if (shown.numberFormat == RtfBullets) {
        format.setStyle(bulletStyle(text));
        return format;
    }
    // The numberings Qt has not are shown as plain numbers.
    format.setStyle(QTextListFormat::ListDecimal);
    for (const RtfNumbering& numbering : RtfNumberings)
        if (numbering.numberFormat == shown.numberFormat) format.setStyle(numbering.style);
    // The number's place is a character below 9, the level whose number it is;
    // the prefix comes before the first, the suffix after the last.
    const auto isPlace = [](QChar c) { return c.unicode() < RtfListLevels; };
    const auto first = std::find_if(text.cbegin(), text.cend(), isPlace);
    if (first != text.cend()) {
        const auto last = std::find_if(text.crbegin(), text.crend(), isPlace).base();
        format.setNumberPrefix(RtfNumberAffix(QString(text.cbegin(), first - text.cbegin())));
        format.setNumberSuffix(RtfNumberAffix(QString(last, text.cend() - last)));
    }
    return format;
}
