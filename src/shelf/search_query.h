#pragma once
// Whether a text holds the search field's query, whatever the case. Clip
// texts are mostly ASCII, where comparing without case is a matter of one
// bit; texts and queries with anything else go through Qt's Unicode case
// folding.

#include <QByteArray>
#include <QString>
#include <QStringMatcher>

class SearchQuery {
  public:
    explicit SearchQuery(const QString& query);

    // textAscii: whether the text is all ASCII, as the caller knows it already.
    bool in(const QString& text, bool textAscii) const;
    bool in(const QString& text) const;

  private:
    // Whether the query stands, without case, around some anchor in the text.
    bool matchAround(const QString& text, char16_t anchor) const;

    QStringMatcher general_;
    bool ascii_;
    QByteArray folded_;
    qsizetype anchor_ = 0; // where the rarest character stands in the query
};
