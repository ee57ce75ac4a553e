#pragma once
// Whether a text holds the search field's query, whatever the case. Clip
// texts are mostly ASCII, where comparing without case is a matter of one
// bit; texts and queries with anything else go through Qt's Unicode case
// folding.

#include "history/clip.h"

#include <QByteArray>
#include <QString>
#include <QStringMatcher>

class SearchQuery {
  public:
    explicit SearchQuery(const QString& query);

    // textAscii: whether the text is all ASCII, as the caller knows it already.
    bool in(const QString& text, bool textAscii) const;
    bool in(const QString& text) const;
    // A clip's text as it holds it: a Latin-1 one is searched in its own bytes.
    bool in(const CompactText& text) const;

  private:
    // Whether the query stands, without case, around some anchor in the
    // text: UTF-16 units, or Latin-1 bytes.
    template <typename Char> bool matchAround(const Char* chars, qsizetype n, Char anchor) const;
    template <typename Char> bool asciiIn(const Char* chars, qsizetype n) const;

    QStringMatcher general_;
    bool ascii_;
    QByteArray folded_;
    qsizetype anchor_ = 0; // where the rarest character stands in the query
};
