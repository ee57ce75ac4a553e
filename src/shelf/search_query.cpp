#include "shelf/search_query.h"

#include "history/ascii.h"

#include <QSysInfo>

#include <cstring>

namespace {

// How seldom a character comes in text: the rarest of the query is looked
// for. Digits and signs are rarer than any letter.
int rarity(char c) {
    static constexpr char mostCommonFirst[] = " etaoinshrdlcumwfgypbvkjxqz";
    const char* at = std::strchr(mostCommonFirst, c);
    return at && c ? int(at - mostCommonFirst) : int(sizeof mostCommonFirst);
}

// The next place from from where an ASCII text has c; -1 for none. In
// little-endian UTF-16 an ASCII character is its byte and a zero, so the
// byte c (never zero) stands only at even offsets: any at an odd one is
// passed over all the same.
qsizetype next(const char16_t* chars, qsizetype n, char16_t c, qsizetype from) {
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
        return QStringView(chars, n).indexOf(QChar(c), from);
    } else {
        if (c == 0) return QStringView(chars, n).indexOf(QChar(c), from);
        const char* bytes = reinterpret_cast<const char*>(chars);
        for (qsizetype at = from * 2; at < n * 2;) {
            const void* found = std::memchr(bytes + at, int(c), size_t(n * 2 - at));
            if (!found) return -1;
            at = static_cast<const char*>(found) - bytes;
            if (at % 2 == 0) return at / 2;
            ++at;
        }
        return -1;
    }
}

// In Latin-1 text every byte is a character.
qsizetype next(const uchar* chars, qsizetype n, uchar c, qsizetype from) {
    if (from >= n) return -1;
    const void* found = std::memchr(chars + from, c, size_t(n - from));
    return found ? static_cast<const uchar*>(found) - chars : -1;
}

template <typename Char> Char lower(Char c) {
    return c >= 'A' && c <= 'Z' ? Char(c + 32) : c;
}

template <typename Char> Char upper(Char c) {
    return c >= 'a' && c <= 'z' ? Char(c - 32) : c;
}

} // namespace

SearchQuery::SearchQuery(const QString& query)
    : general_(query, Qt::CaseInsensitive), ascii_(IsAscii(query)) {
    if (!ascii_) return;
    folded_ = query.toLower().toLatin1();
    for (qsizetype k = 1; k < folded_.size(); ++k)
        if (rarity(folded_[k]) > rarity(folded_[anchor_])) anchor_ = k;
}

// A text with no match is read to its end, on every keystroke, for each of
// tens of thousands of clips: the query's rarest letter is looked for with
// the C library's vectorised memchr, in one case and then the other, and
// only around it is the rest compared.
bool SearchQuery::in(const QString& text, bool textAscii) const {
    if (!ascii_ || !textAscii) return general_.indexIn(text) >= 0;
    return asciiIn(reinterpret_cast<const char16_t*>(text.constData()), text.size());
}

bool SearchQuery::in(const QString& text) const {
    return in(text, IsAscii(text));
}

// No character beyond ASCII folds to an ASCII letter within Latin-1, so an
// ASCII query is compared with Latin-1 bytes as with ASCII text.
bool SearchQuery::in(const CompactText& text) const {
    if (!ascii_ || !text.isLatin1()) return general_.indexIn(text.toString()) >= 0;
    const QByteArray& bytes = text.bytes();
    return asciiIn(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
}

template <typename Char> bool SearchQuery::asciiIn(const Char* chars, qsizetype n) const {
    if (folded_.isEmpty()) return true;
    const Char anchor = Char(folded_[anchor_]);
    return matchAround(chars, n, anchor) ||
           (upper(anchor) != anchor && matchAround(chars, n, upper(anchor)));
}

template <typename Char>
bool SearchQuery::matchAround(const Char* chars, qsizetype n, Char anchor) const {
    const qsizetype m = folded_.size();
    for (qsizetype at = next(chars, n, anchor, anchor_); at >= 0 && at + m - anchor_ <= n;
         at = next(chars, n, anchor, at + 1)) {
        const Char* start = chars + at - anchor_;
        qsizetype j = 0;
        while (j < m && (j == anchor_ || lower(start[j]) == Char(folded_[j])))
            ++j;
        if (j == m) return true;
    }
    return false;
}
