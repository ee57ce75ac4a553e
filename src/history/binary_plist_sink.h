#pragma once
// Where a binary property list's bytes go: into a buffer of a fixed size,
// handed to the encoder's output each time it is full, so a history of
// 100,000 clips is never held whole in memory on its way to the disk.

#include "history/binary_plist.h"

#include <QByteArray>
#include <QChar>

#include <memory>

// A string object's characters at p: ASCII as bytes, anything else as
// big-endian UTF-16.
void PutPlistCharacters(char* p, const QChar* chars, qsizetype n, bool ascii);

class BinaryPlistSink {
  public:
    explicit BinaryPlistSink(const BinaryPlistEncoder::Output& output);

    // Where the next byte goes in the file.
    quint64 position() const { return written_ + quint64(used_); }

    void append(const char* data, qsizetype size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    // Characters as a string object holds them (see PutPlistCharacters),
    // converted straight into the buffer.
    void characters(const QChar* chars, qsizetype n, bool ascii);

    // Hands on the rest; false when the output refused any piece.
    bool finish();

  private:
    void flush();
    void hand(const char* data, qsizetype size);

    const BinaryPlistEncoder::Output& output_;
    std::unique_ptr<char[]> buffer_;
    qsizetype used_ = 0;
    quint64 written_ = 0;
    bool ok_ = true;
};
