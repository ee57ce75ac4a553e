#pragma once
// Damaged copies of good inputs, for tests of readers of outside bytes.

#include <QByteArray>
#include <QRandomGenerator>

// The bytes with up to maxEdits - 1 random edits: a character of alphabet
// inserted or written over one, or a run of up to maxCut - 1 bytes cut out.
inline QByteArray Mutated(QByteArray bytes, QRandomGenerator& random, const QByteArray& alphabet,
                          int maxEdits, int maxCut) {
    for (int edits = random.bounded(1, maxEdits); edits > 0; --edits) {
        const int at = random.bounded(int(bytes.size()) + 1);
        const char c = alphabet.at(random.bounded(int(alphabet.size())));
        switch (random.bounded(3)) {
        case 0:
            bytes.insert(at, c);
            break;
        case 1:
            if (at < bytes.size()) bytes[at] = c;
            break;
        default:
            bytes.remove(at, random.bounded(1, maxCut));
            break;
        }
    }
    return bytes;
}
