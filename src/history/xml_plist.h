#pragma once
// The XML property-list format, read without a generic tree: nesting is
// tracked on a stack of Tavo's own, so a file nested a million levels deep is
// refused at the limit instead of overflowing the stack of a recursive parser.

#include <QByteArray>
#include <QVariant>

#include <optional>

// Parses an XML property list (dict, array, key, string, integer, real, true,
// false, date, data); nullopt for anything malformed, an unknown element, or
// nesting deeper than MaxPropertyListDepth. Data becomes QByteArray, dates
// QDateTime (UTC), integers qlonglong, reals double.
std::optional<QVariant> ReadXmlPlist(const QByteArray& xml);
