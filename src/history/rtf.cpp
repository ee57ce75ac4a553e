#include "history/rtf.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace {

// Deeper nesting than any word processor writes is taken for a broken or hostile input.
constexpr int MaxDepth = 256;
constexpr int MaxWordLength = 32;
constexpr int DefaultCodePage = 1252;
constexpr char16_t Replacement = 0xFFFD;

// Groups whose contents are never text on the page.
bool isSkippedDestination(const QByteArray& word) {
    static const QList<QByteArray> skipped = {"stylesheet",
                                              "info",
                                              "pict",
                                              "header",
                                              "headerl",
                                              "headerr",
                                              "headerf",
                                              "footer",
                                              "footerl",
                                              "footerr",
                                              "footerf",
                                              "footnote",
                                              "fldinst",
                                              "object",
                                              "themedata",
                                              "listtable",
                                              "listoverridetable",
                                              "rsidtbl",
                                              "xmlnstbl",
                                              "generator",
                                              "datastore",
                                              "latentstyles",
                                              "colorschememapping",
                                              "filetbl",
                                              "revtbl",
                                              "pgdsctbl",
                                              "mmathPr",
                                              "nonshppict",
                                              "shppict",
                                              "private"};
    return skipped.contains(word);
}

// A code page's bytes to text, through ICU; the Windows Latin page when it is unknown.
class CodePage {
  public:
    CodePage() { open(DefaultCodePage); }
    ~CodePage() { close(); }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    void open(int number) {
        close();
        const QByteArray names[] = {QByteArray("cp") + QByteArray::number(number),
                                    QByteArray("windows-") + QByteArray::number(number),
                                    QByteArray("windows-1252")};
        for (const QByteArray& name : names) {
            UErrorCode status = U_ZERO_ERROR;
            converter_ = ucnv_open(name.constData(), &status);
            if (U_SUCCESS(status) && converter_) return;
            close();
        }
    }

    QString decode(const QByteArray& bytes) {
        if (!converter_) return QString::fromLatin1(bytes);
        QString text(bytes.size() * 2 + 2, Qt::Uninitialized);
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            ucnv_toUChars(converter_, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                          bytes.constData(), int32_t(bytes.size()), &status);
        if (U_FAILURE(status)) return QString(bytes.size(), QChar(Replacement));
        text.truncate(length);
        return text;
    }

  private:
    void close() {
        if (converter_) ucnv_close(converter_);
        converter_ = nullptr;
    }
    UConverter* converter_ = nullptr;
};

enum class Destination { Text, Skip, FontTable, ColorTable };

struct State {
    Destination destination = Destination::Text;
    bool bold = false, italic = false, underline = false, strike = false;
    int halfPoints = 0; // none set: the document's default size
    int font = -1;
    int color = 0; // none set: the default colour
    int unicodeSkip = 1;
};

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

    // True when the outermost group closed.
    bool closeGroup() {
        flushBytes();
        skip_ = 0;
        if (state_.destination == Destination::FontTable && !fontName_.isEmpty()) endFont();
        if (stack_.isEmpty()) return true;
        flushWith(state_);
        state_ = stack_.takeLast();
        groupStart_ = false;
        return stack_.isEmpty();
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
        groupStart_ = false;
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
            state_.destination = Destination::Skip;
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
        if (first && state_.destination != Destination::Skip) {
            if (word == "fonttbl") {
                state_.destination = Destination::FontTable;
                return;
            }
            if (word == "colortbl") {
                state_.destination = Destination::ColorTable;
                return;
            }
            if (isSkippedDestination(word)) {
                state_.destination = Destination::Skip;
                return;
            }
        }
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
        case Destination::Text:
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
        State next = state_;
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
            next =
                State{state_.destination, false, false, false, false, 0, -1, 0, state_.unicodeSkip};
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
        state_ = next;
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
        case Destination::Text:
            flushBytes();
            text(QString(QLatin1Char(c)));
            return;
        }
    }

    // A byte in the document's code page; consecutive ones are decoded together.
    void byteOfText(char byte) {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (state_.destination == Destination::Text) bytes_ += byte;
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

    // A high surrogate still waiting here had no low one after it.
    void appendText(const QString& s) {
        if (highSurrogate_) {
            highSurrogate_.reset();
            pending_ += QChar(Replacement);
        }
        pending_ += s;
    }

    void paragraph() {
        flushBytes();
        flushWith(state_);
        cursor_.insertBlock();
    }

    void flush() {
        flushBytes();
        appendText(QString());
        flushWith(state_);
    }

    void flushWith(const State& state) {
        if (pending_.isEmpty()) return;
        QTextCharFormat format;
        format.setFontWeight(state.bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(state.italic);
        format.setFontUnderline(state.underline);
        format.setFontStrikeOut(state.strike);
        if (state.halfPoints > 0) format.setFontPointSize(state.halfPoints / 2.0);
        if (const auto font = fonts_.constFind(state.font); font != fonts_.cend())
            format.setFontFamilies({*font});
        if (state.color > 0 && state.color < colors_.size() && colors_.at(state.color).isValid())
            format.setForeground(colors_.at(state.color));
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
};

} // namespace

std::unique_ptr<QTextDocument> ReadRtf(const QByteArray& rtf) {
    return Reader(rtf).read();
}
