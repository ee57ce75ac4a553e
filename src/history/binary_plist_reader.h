#pragma once
// Reads a binary property list an object at a time. A caller that knows what
// a file holds walks its lists and dictionaries itself and takes strings as
// the bytes the file has, making only the values it keeps; whatever it does
// not know it takes as a QVariant. Either way the same guards hold: a cycle,
// a nesting deeper than MaxPropertyListDepth, or more bytes taken than the
// file could fairly come to, written out once per reference, fail the read,
// as does an object the walk never reached (a damaged count). Failing is
// sticky: once anything failed, readWhole() says so, and the caller drops
// what it made.

#include "history/binary_plist.h"
#include "history/binary_plist_format.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

class BinaryPlistReader {
  public:
    // Reads data, which must outlive the reader; nothing can be read when
    // the header or the trailer is not sound.
    explicit BinaryPlistReader(QByteArrayView data);

    quint64 top() const { return top_; }
    // The bytes read, for a second reader of another part of them.
    QByteArrayView bytes() const { return {data_, qsizetype(size_)}; }
    // Takes in what a second reader of the same bytes read: what it reached
    // counts as reached, what it took as taken, and its failure as one.
    void absorb(const BinaryPlistReader& other);
    // Whether nothing failed and every object was reached.
    bool readWhole() const;

    // The object with all it holds, at this depth of nesting.
    std::optional<QVariant> value(quint64 object, int depth);

    // A list or dictionary being read a part at a time, from enter to leave.
    struct Collection {
        quint64 object = 0;
        quint64 count = 0; // elements, or key-value pairs
        int depth = 0;
        quint64 references = 0; // where its references begin
    };
    // Enters the object when it is a list (BinaryPlist::Array) or a
    // dictionary as asked; nullopt, failing only when it is malformed or
    // holds itself, when it is something else.
    std::optional<Collection> enter(quint64 object, BinaryPlist::Type type, int depth);
    void leave(const Collection& collection);
    // The object a list's element, or a dictionary's key or value, refers to.
    quint64 element(const Collection& list, quint64 i) const;
    quint64 key(const Collection& dictionary, quint64 i) const;
    quint64 valueOf(const Collection& dictionary, quint64 i) const;

    // A string as Qt holds it; nullopt for another kind of object.
    std::optional<QString> string(quint64 object);
    // An integer, a real or a UID; nullopt for another kind of object.
    std::optional<double> number(quint64 object);
    // A string of one byte a character, as the file's bytes; nullopt for
    // another kind of object, a wider string among them.
    std::optional<QByteArrayView> latin1(quint64 object);

    // Gives up on the whole file.
    void fail() { failed_ = true; }
    // Whether anything read so far failed: what was made of it is no reading.
    bool failed() const { return failed_; }

  private:
    // Decoded: its value is kept; Taken: reached through enter or the
    // strings, so a value is still to be made if one is asked for.
    enum State : uchar { Unread, Reading, Taken, Decoded };

    bool has(quint64 at, quint64 length) const;
    bool length(quint64& at, int info, quint64& out) const;
    // Where the object begins, its marker read; nullopt when out of bounds.
    std::optional<quint64> start(quint64 object) const;
    // A string object's type and its characters; nullopt when malformed or no string.
    std::optional<std::pair<int, QByteArrayView>> characters(quint64 object);
    // The object's value, made once however often it is referred to.
    std::optional<QVariant> memoized(quint64 index, int depth);
    std::optional<QVariant> decode(quint64 at, int depth, quint64& expanded);
    QString ascii(QByteArrayView text);
    // Adds to what the caller has taken; false, failing, once past the limit.
    bool take(quint64 bytes);
    bool expand(quint64& expanded, quint64 child) const;

    const uchar* data_ = nullptr;
    quint64 size_ = 0;
    int offsetSize_ = 0, refSize_ = 0;
    quint64 count_ = 0, tableOffset_ = 0, top_ = 0;
    quint64 expansionLimit_ = 0;
    quint64 taken_ = 0;
    bool failed_ = false;
    // The values made, with their bytes written out: a few in a history
    // file, every object when the whole of a file is made a value.
    struct Made {
        QVariant value;
        quint64 expanded = 0;
    };
    QHash<quint64, Made> decoded_;
    std::vector<uchar> state_;
    QHash<QByteArrayView, QString> shortTexts_; // viewing the file's bytes
};
