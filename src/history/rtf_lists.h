#pragma once
// RTF's lists: how their levels number items (\levelnfc) against Qt's list
// styles, and the list table a document defines its lists in, which its
// paragraphs name by the number of an override (\lsN).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTextListFormat>

#include <optional>

struct RtfNumbering {
    int numberFormat;
    QTextListFormat::Style style;
};

// Bullets, whichever glyph they show, are one number format of their own.
inline constexpr int RtfBullets = 23;

inline constexpr RtfNumbering RtfNumberings[] = {
    {0, QTextListFormat::ListDecimal},    {1, QTextListFormat::ListUpperRoman},
    {2, QTextListFormat::ListLowerRoman}, {3, QTextListFormat::ListUpperAlpha},
    {4, QTextListFormat::ListLowerAlpha},
};

inline constexpr int RtfListLevels = 9;

// A list nested one deeper is indented by this much more (twips: 1/20 point),
// its marker hanging half of it to the left, as word processors lay lists out.
inline constexpr int RtfListIndent = 720;

// A number's prefix or suffix as RTF holds it: without the semicolon that
// ends a level's text or a control character, and short enough for the
// level text's length byte.
QString RtfNumberAffix(const QString& text);

// The lists a document defines, as its list table and override table are read.
class RtfListTable {
  public:
    // A control word of the list table, or of the override table.
    void listWord(const QByteArray& word, long long value);
    void overrideWord(const QByteArray& word, long long value);
    // The text of the level last begun (\leveltext): its length, then a
    // bullet, or a number's prefix, place and suffix.
    void setLevelText(const QString& text);

    // How the items at a level of the list an override names look; none when
    // the document defines no such list or level, or one that shows no marker.
    std::optional<QTextListFormat> format(int override, int level) const;

  private:
    struct Level {
        int numberFormat = 0;
        QString text;
    };
    struct List {
        QList<Level> levels;
    };
    QList<List> lists_;
    QHash<int, qsizetype> listsById_; // the last list of each \listid, as readers take them
    QHash<int, int> overrides_;       // \ls → \listid
    int overrideListId_ = 0;
};
