#pragma once
// The letters a shortcut may use, by the numbers the settings store them as.
// Stored settings, and an account's other computers, hold these numbers: they
// never change.

#include <QtGlobal>

#include <optional>

struct ShortcutKey {
    int storedCode;
    char letter; // as the settings show it
};

inline constexpr ShortcutKey ShortcutKeys[] = {{9, 'V'}, {8, 'C'}, {38, 'J'}, {4, 'H'}, {16, 'Y'}};

// Until the person chooses others: V opens the history, C the stack.
inline constexpr int DefaultHistoryKey = 9;
inline constexpr int DefaultStackKey = 8;

// The letter stored as storedCode; nullopt for a number no letter has.
constexpr std::optional<char> ShortcutLetter(qlonglong storedCode) {
    for (const ShortcutKey& key : ShortcutKeys)
        if (key.storedCode == storedCode) return key.letter;
    return std::nullopt;
}

// The number a stored shortcut setting stands for: the stored one when a
// letter has it, else the fallback. A number no letter has (5, -9) cannot be
// grabbed, and would leave the person with no shortcut at all.
constexpr qlonglong ShortcutKeyOr(std::optional<qlonglong> stored, int fallback) {
    return stored && ShortcutLetter(*stored) ? *stored : fallback;
}
