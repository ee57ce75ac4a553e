#include "history/rtf.h"

#include "history/code_page.h"
#include "history/rtf_lists.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace {

// Deeper nesting than any word processor writes is taken for a broken or hostile input.
constexpr int MaxDepth = 256;
constexpr int MaxWordLength = 32;
constexpr char16_t Replacement = 0xFFFD;
// Longer than any marker a list shows.
constexpr int MaxLevelText = 64;

int clampedIndex(long long value) {
    return int(std::clamp<long long>(value, 0, 1 << 20));
}

// Groups whose contents are never text on the page.
bool isSkippedDestination(const QByteArray& word) {
    static const QList<QByteArray> skipped = {
        "stylesheet", "info",      "pict",      "header",       "headerl",
        "headerr",    "headerf",   "footer",    "footerl",      "footerr",
        "footerf",    "footnote",  "object",    "themedata",    "rsidtbl",
        "xmlnstbl",   "generator", "datastore", "latentstyles", "colorschememapping",
        "filetbl",    "revtbl",    "pgdsctbl",  "mmathPr",      "nonshppict",
        "shppict",    "private"};
    return skipped.contains(word);
}

enum class Destination {
    Text,
    Skip,
    FontTable,
    ColorTable,
    ListTable,        // the lists' levels and how each numbers its items
    LevelText,        // a level's marker: a bullet, or a number's prefix, place and suffix
    ListOverrides,    // the numbers that paragraphs name the lists by
    ListText,         // a list item's marker written out, for readers that know no lists
    FieldInstruction, // what a field is: a HYPERLINK's address
};

// The destinations whose characters are read: the text and what is kept of
// the others until their group closes.
bool holdsText(Destination destination) {
    return destination == Destination::Text || destination == Destination::LevelText ||
           destination == Destination::ListText || destination == Destination::FieldInstruction;
}

struct Character {
    bool bold = false, italic = false, underline = false, strike = false;
    int halfPoints = 0; // none set: the document's default size
    int font = -1;
    int color = 0; // none set: the default colour
};

struct Paragraph {
    int list = 0;       // \ls: the list override it is an item of; none when 0
    int level = 0;      // \ilvl: the level of that list
    int leftIndent = 0; // \li, in twips
};

struct State {
    Destination destination = Destination::Text;
    Character character;
    Paragraph paragraph;
    int unicodeSkip = 1;
    QString link;      // where the text links to, in a HYPERLINK field's result
    QString fieldLink; // where the field around links to, once its instruction is read
};

// The address a HYPERLINK field's instruction names; none for another field,
// for a link to a place in the document itself (a switch such as \l first),
// or for an address with a line break or another control character in it.
QString hyperlinkOf(const QString& instruction) {
    const QStringView field = QStringView(instruction).trimmed();
    constexpr QStringView Hyperlink = u"HYPERLINK";
    if (!field.startsWith(Hyperlink, Qt::CaseInsensitive)) return QString();
    QStringView argument = field.mid(Hyperlink.size());
    if (argument.isEmpty() || (!argument.front().isSpace() && argument.front() != u'"'))
        return QString();
    argument = argument.trimmed();
    if (argument.startsWith(u'\\')) return QString();
    const bool quoted = argument.startsWith(u'"');
    if (quoted) argument = argument.mid(1);
    // The address ends at its closing quote (or the instruction's end), or
    // unquoted at a space; it never holds a quote, as the writer writes none.
    qsizetype end = 0;
    while (end < argument.size() && argument.at(end) != u'"' &&
           (quoted || !argument.at(end).isSpace()))
        ++end;
    const QStringView address = argument.left(end);
    const bool controls = std::any_of(address.begin(), address.end(), [](QChar c) {
        return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
    return controls ? QString() : address.toString();
}

class Reader {
  public:
    explicit Reader(const QByteArray& in) : in_(in), cursor_(document_.get()) {}

    std::unique_ptr<QTextDocument> read() {
        qsizetype start = 0;
        while (start < in_.size() && std::isspace(uchar(in_.at(start))))
            ++start;
        if (!in_.mid(start, 5).startsWith("{\\rtf")) return nullptr;
        pos_ = start;
        while (pos_ < in_.size()) {
            const char c = in_.at(pos_++);
            if (c == '{') {
                if (!openGroup()) return nullptr;
            } else if (c == '}') {
                if (closeGroup()) break; // the document's own group is done
            } else if (c == '\\') {
                control();
            } else if (c != '\r' && c != '\n') {
                character(c);
            }
        }
        flush();
        return std::move(document_);
    }

  private:
    bool openGroup() {
        flushBytes();
        if (stack_.size() >= MaxDepth) return false;
        stack_.append(state_);
        groupStart_ = true;
        skip_ = 0;
        return true;
    }

    // True when the outermost group closed; its state stays for the last paragraph.
    bool closeGroup() {
        flushBytes();
        skip_ = 0;
        if (state_.destination == Destination::FontTable && !fontName_.isEmpty()) endFont();
        if (stack_.size() <= 1) return true;
        flushWith(state_);
        const Destination ending = state_.destination;
        state_ = stack_.takeLast();
        if (ending != state_.destination) endDestination(ending);
        groupStart_ = false;
        return false;
    }

    void endDestination(Destination ending) {
        if (ending == Destination::LevelText)
            listTable_.setLevelText(std::exchange(levelText_, {}));
        else if (ending == Destination::FieldInstruction)
            state_.fieldLink = hyperlinkOf(std::exchange(instruction_, {}));
    }

    // The group a destination word opens reads into it, unless it is within
    // one whose contents are skipped.
    bool enterDestination(const QByteArray& word) {
        if (!stack_.isEmpty() && stack_.last().destination == Destination::Skip) return false;
        Destination next;
        if (word == "fonttbl")
            next = Destination::FontTable;
        else if (word == "colortbl")
            next = Destination::ColorTable;
        else if (word == "listtable")
            next = Destination::ListTable;
        else if (word == "listoverridetable")
            next = Destination::ListOverrides;
        else if (word == "leveltext" && state_.destination == Destination::ListTable)
            next = Destination::LevelText;
        else if (word == "listtext")
            next = Destination::ListText;
        else if (word == "fldinst")
            next = Destination::FieldInstruction;
        else if (isSkippedDestination(word))
            next = Destination::Skip;
        else
            return false;
        flushBytes();
        flushWith(state_);
        state_.destination = next;
        if (next == Destination::LevelText) levelText_.clear();
        if (next == Destination::FieldInstruction) instruction_.clear();
        return true;
    }

    void control() {
        if (pos_ >= in_.size()) return;
        const char c = in_.at(pos_);
        if (!std::isalpha(uchar(c))) {
            ++pos_;
            symbol(c);
            return;
        }
        QByteArray word;
        while (pos_ < in_.size() && std::isalpha(uchar(in_.at(pos_))) &&
               word.size() < MaxWordLength)
            word += in_.at(pos_++);
        bool hasValue = false;
        bool negative = false;
        long long value = 0;
        if (pos_ < in_.size() && in_.at(pos_) == '-') {
            negative = true;
            ++pos_;
        }
        for (int digits = 0; pos_ < in_.size() && std::isdigit(uchar(in_.at(pos_))); ++pos_) {
            if (++digits <= 10) value = value * 10 + (in_.at(pos_) - '0');
            hasValue = true;
        }
        if (negative) value = -value;
        if (pos_ < in_.size() && in_.at(pos_) == ' ') ++pos_;
        const bool first = groupStart_;
        groupStart_ = false;
        controlWord(word, hasValue, value, first);
    }

    void symbol(char c) {
        const bool first = std::exchange(groupStart_, false);
        switch (c) {
        case '\'': {
            const QByteArray hex = in_.mid(pos_, 2);
            bool ok = false;
            const int byte = hex.toInt(&ok, 16);
            pos_ += hex.size();
            if (ok && hex.size() == 2) byteOfText(char(byte));
            break;
        }
        case '*':
            // What follows is skipped unless it is a destination read here.
            state_.destination = Destination::Skip;
            groupStart_ = first;
            break;
        case '~':
            text(QString(QChar(0x00A0)));
            break;
        case '-':
            text(QString(QChar(0x00AD)));
            break;
        case '_':
            text(QString(QChar(0x2011)));
            break;
        case '\n':
        case '\r':
            paragraph();
            break;
        case '{':
        case '}':
        case '\\':
            character(c);
            break;
        default:
            break;
        }
    }

    void controlWord(const QByteArray& word, bool hasValue, long long value, bool first) {
        const bool on = !hasValue || value != 0;
        if (word == "bin") {
            // Binary data: skipped whole, however long it claims to be.
            flushBytes();
            pos_ += qsizetype(std::clamp<long long>(value, 0, in_.size() - pos_));
            return;
        }
        if (first && enterDestination(word)) return;
        switch (state_.destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (word == "f" && hasValue) fontNumber_ = int(value);
            return;
        case Destination::ColorTable:
            if (word == "red") red_ = int(std::clamp<long long>(value, 0, 255));
            if (word == "green") green_ = int(std::clamp<long long>(value, 0, 255));
            if (word == "blue") blue_ = int(std::clamp<long long>(value, 0, 255));
            return;
        case Destination::ListTable:
            listTable_.listWord(word, value);
            return;
        case Destination::ListOverrides:
            listTable_.overrideWord(word, value);
            return;
        case Destination::Text:
        case Destination::LevelText:
        case Destination::ListText:
        case Destination::FieldInstruction:
            break;
        }

        if (word == "ansicpg" && hasValue) {
            flushBytes();
            codePage_.open(int(value));
        } else if (word == "u" && hasValue) {
            unicode(value);
        } else if (word == "uc" && hasValue) {
            state_.unicodeSkip = int(std::clamp<long long>(value, 0, 10));
        } else if (word == "par" || word == "sect" || word == "page" || word == "row") {
            paragraph();
        } else if (word == "pard") {
            state_.paragraph = Paragraph();
        } else if (word == "ls" && hasValue) {
            state_.paragraph.list = clampedIndex(value);
        } else if (word == "ilvl" && hasValue) {
            state_.paragraph.level = int(std::clamp<long long>(value, 0, RtfListLevels - 1));
        } else if (word == "li" && hasValue) {
            state_.paragraph.leftIndent = clampedIndex(value);
        } else if (word == "fldrslt") {
            flushBytes();
            flushWith(state_);
            state_.link = state_.fieldLink;
        } else if (word == "line") {
            text(QString(QChar(QChar::LineSeparator)));
        } else if (word == "tab" || word == "cell") {
            text(QStringLiteral("\t"));
        } else if (word == "emdash") {
            text(QString(QChar(0x2014)));
        } else if (word == "endash") {
            text(QString(QChar(0x2013)));
        } else if (word == "bullet") {
            text(QString(QChar(0x2022)));
        } else if (word == "lquote") {
            text(QString(QChar(0x2018)));
        } else if (word == "rquote") {
            text(QString(QChar(0x2019)));
        } else if (word == "ldblquote") {
            text(QString(QChar(0x201C)));
        } else if (word == "rdblquote") {
            text(QString(QChar(0x201D)));
        } else {
            style(word, hasValue, value, on);
        }
    }

    void style(const QByteArray& word, bool hasValue, long long value, bool on) {
        Character next = state_.character;
        if (word == "b")
            next.bold = on;
        else if (word == "i")
            next.italic = on;
        else if (word == "ul")
            next.underline = on;
        else if (word == "ulnone")
            next.underline = false;
        else if (word == "strike")
            next.strike = on;
        else if (word == "plain")
            next = Character();
        else if (word == "fs" && hasValue)
            next.halfPoints = int(std::clamp<long long>(value, 0, 3000));
        else if (word == "f" && hasValue)
            next.font = int(std::clamp<long long>(value, -1, 1 << 20));
        else if (word == "cf" && hasValue)
            next.color = int(std::clamp<long long>(value, 0, 1 << 20));
        else
            return;
        flushBytes();
        flushWith(state_);
        state_.character = next;
    }

    void unicode(long long value) {
        flushBytes();
        if (value < 0) value += 65536;
        char16_t unit = value >= 0 && value <= 0xFFFF ? char16_t(value) : Replacement;
        if (QChar::isHighSurrogate(unit)) {
            appendText(QString()); // a high one still waiting had no partner
            highSurrogate_ = unit;
        } else if (QChar::isLowSurrogate(unit)) {
            if (highSurrogate_) {
                const QChar pair[] = {QChar(*highSurrogate_), QChar(unit)};
                highSurrogate_.reset();
                text(QString(pair, 2));
            } else {
                text(QString(QChar(Replacement)));
            }
        } else {
            text(QString(QChar(unit)));
        }
        skip_ = state_.unicodeSkip;
    }

    void character(char c) {
        groupStart_ = false;
        if (uchar(c) >= 0x80) {
            byteOfText(c);
            return;
        }
        if (skip_ > 0) {
            --skip_;
            return;
        }
        switch (state_.destination) {
        case Destination::Skip:
            return;
        case Destination::FontTable:
            if (c == ';')
                endFont();
            else
                fontName_ += QLatin1Char(c);
            return;
        case Destination::ColorTable:
            if (c == ';') {
                colors_.append(red_ < 0 ? QColor() : QColor(red_, green_, blue_));
                red_ = green_ = blue_ = -1;
            }
            return;
        default:
            if (holdsText(state_.destination)) text(QString(QLatin1Char(c)));
            return;
        }
    }

    // A byte in the document's code page; consecutive ones are decoded together.
    void byteOfText(char byte) {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (holdsText(state_.destination)) bytes_ += byte;
    }

    void flushBytes() {
        if (bytes_.isEmpty()) return;
        const QByteArray bytes = std::exchange(bytes_, {});
        appendText(codePage_.decode(bytes));
    }

    void text(const QString& s) {
        flushBytes();
        appendText(s);
    }

    // What the destination being read keeps of its text; nothing for the others.
    QString* heldText() {
        switch (state_.destination) {
        case Destination::Text:
            return &pending_;
        case Destination::LevelText:
            return levelText_.size() < MaxLevelText ? &levelText_ : nullptr;
        case Destination::ListText:
            return &listText_;
        case Destination::FieldInstruction:
            return &instruction_;
        default:
            return nullptr;
        }
    }

    // A high surrogate still waiting here had no low one after it.
    void appendText(const QString& s) {
        QString* held = heldText();
        if (highSurrogate_) {
            highSurrogate_.reset();
            if (held) *held += QChar(Replacement);
        }
        if (held) *held += s;
    }

    void paragraph() {
        if (state_.destination != Destination::Text) return;
        flushBytes();
        flushWith(state_);
        endBlock(state_.paragraph);
        cursor_.insertBlock(QTextBlockFormat()); // not an item of the list before
    }

    void flush() {
        flushBytes();
        appendText(QString());
        flushWith(state_);
        // An empty last paragraph after the last \par is none of its own.
        if (cursor_.block().length() > 1 || !listText_.isEmpty()) endBlock(state_.paragraph);
    }

    // The paragraph just read becomes an item of the list it names; when no
    // list it names is known, it starts with the marker written out for it.
    void endBlock(const Paragraph& paragraph) {
        if (!listItem(paragraph) && !listText_.isEmpty())
            QTextCursor(cursor_.block()).insertText(listText_);
        listText_.clear();
    }

    bool listItem(const Paragraph& paragraph) {
        if (paragraph.list == 0) return false;
        QList<QTextList*>& levels = lists_[paragraph.list];
        // An item ends the lists nested deeper in its list: under the next
        // item they count from the start again.
        if (levels.size() > paragraph.level + 1) levels.resize(paragraph.level + 1);
        if (levels.size() == paragraph.level + 1 && levels.last()) {
            levels.last()->add(cursor_.block());
            return true;
        }
        auto format = listTable_.format(paragraph.list, paragraph.level);
        if (!format) return false;
        format->setIndent(
            paragraph.leftIndent > 0
                ? std::clamp(qRound(double(paragraph.leftIndent) / RtfListIndent), 1, RtfListLevels)
                : paragraph.level + 1);
        levels.resize(paragraph.level + 1);
        levels.last() = QTextCursor(cursor_.block()).createList(*format);
        return true;
    }

    void flushWith(const State& state) {
        if (pending_.isEmpty()) return;
        const Character& character = state.character;
        QTextCharFormat format;
        format.setFontWeight(character.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(character.italic);
        format.setFontUnderline(character.underline);
        format.setFontStrikeOut(character.strike);
        if (character.halfPoints > 0) format.setFontPointSize(character.halfPoints / 2.0);
        if (const auto font = fonts_.constFind(character.font); font != fonts_.cend())
            format.setFontFamilies({*font});
        if (character.color > 0 && character.color < colors_.size() &&
            colors_.at(character.color).isValid())
            format.setForeground(colors_.at(character.color));
        if (!state.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(state.link);
        }
        cursor_.insertText(std::exchange(pending_, {}), format);
    }

    void endFont() {
        if (fontNumber_ >= 0 && !fontName_.trimmed().isEmpty())
            fonts_.insert(fontNumber_, fontName_.trimmed());
        fontName_.clear();
    }

    const QByteArray& in_;
    qsizetype pos_ = 0;
    std::unique_ptr<QTextDocument> document_ = std::make_unique<QTextDocument>();
    QTextCursor cursor_;
    QList<State> stack_;
    State state_;
    bool groupStart_ = false;
    int skip_ = 0; // characters still to skip after a \u
    QByteArray bytes_;
    QString pending_;
    std::optional<char16_t> highSurrogate_;
    CodePage codePage_;
    QHash<int, QString> fonts_;
    int fontNumber_ = -1;
    QString fontName_;
    QList<QColor> colors_;
    int red_ = -1, green_ = -1, blue_ = -1;
    RtfListTable listTable_;
    QString levelText_;
    QString listText_;
    QString instruction_;
    // The lists read so far, by \ls and then \ilvl; none yet at a level of a list.
    QHash<int, QList<QTextList*>> lists_;
};

} // namespace

std::unique_ptr<QTextDocument> ReadRtf(const QByteArray& rtf) {
    return Reader(rtf).read();
}
