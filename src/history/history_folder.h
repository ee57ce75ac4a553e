#pragma once
// Where histories are kept, in terms that need nothing beyond QtCore: the
// small tavo command finds the running Tavo by them.

#include <QString>

// 64 lower-case hexadecimal digits of the SHA-256 of the text's UTF-8 bytes.
QString StorageKey(const QString& text);

// The folder of the history file for the built-in service; another service's
// history lives in a sub-folder of it.
QString LocalHistoryFolder();
