#pragma once
// Where a binary property list's bytes go: into a buffer of a fixed size,
// handed to the encoder's output each time it is full, so a history of
// 100,000 clips is never held whole in memory on its way to the disk.

#include "history/binary_plist.h"
#include "history/binary_plist_format.h"

#include <QByteArray>
#include <QChar>

#include <memory>

class BinaryPlistSink {
  public:
    explicit BinaryPlistSink(const BinaryPlistOutput& output);

    // Where the next byte goes in the file.
    quint64 position() const { return written_ + quint64(used_); }

    void append(const char* data, qsizetype size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
    // value in size big-endian bytes: a marker, a number, a reference, an offset.
    void number(quint64 value, int size) {
        if (used_ + size > BufferSize) flush();
        BinaryPlist::PutBigEndian(buffer_.get() + used_, value, size);
        used_ += size;
    }
    // Characters as a string object holds them, converted straight into the
    // buffer: ASCII as bytes, anything else as big-endian UTF-16.
    void characters(const QChar* chars, qsizetype n, bool ascii);

    // Hands on the rest; false when the output refused any piece.
    bool finish();

  private:
    static constexpr qsizetype BufferSize = qsizetype(1) << 20;

    void flush();
    void hand(const char* data, qsizetype size);

    const BinaryPlistOutput& output_;
    std::unique_ptr<char[]> buffer_;
    qsizetype used_ = 0;
    quint64 written_ = 0;
    bool ok_ = true;
};
