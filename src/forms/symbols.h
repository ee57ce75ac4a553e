#pragma once
// Small monochrome pictures drawn in code, tinted to the colour asked for.

#include <QColor>
#include <QIcon>

enum class Symbol { Person, Ellipsis, ClipboardFill, App, Laptop, Document, Picture };

QIcon SymbolIcon(Symbol symbol, const QColor& color);
