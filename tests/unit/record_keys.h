#pragma once
// The keys of a clip's record as the history file spells them, written here
// apart from the program's own converter so that the tests check the file's
// form, not the converter against itself.

#include <QString>

namespace RecordKey {
inline const QString Kind = QStringLiteral("kind");
inline const QString Date = QStringLiteral("date");
inline const QString Items = QStringLiteral("items");
inline const QString Text = QStringLiteral("text");
inline const QString Type = QStringLiteral("type");
inline const QString App = QStringLiteral("app");
inline const QString Title = QStringLiteral("title");
inline const QString Site = QStringLiteral("site");
inline const QString Artwork = QStringLiteral("artwork");
inline const QString Role = QStringLiteral("role");
inline const QString Summary = QStringLiteral("summary");
inline const QString Ocr = QStringLiteral("ocr");
inline const QString Device = QStringLiteral("device");
inline const QString Bundle = QStringLiteral("bundle");
} // namespace RecordKey
