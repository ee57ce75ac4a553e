/*
 * Bytes gather in one buffer and leave through hand(), which passes them to the output and counts
 * them, so offsets stay right across flushes; a refusal is remembered and reported by finish(),
 * which must come last.
 */
#include "history/binary_plist_sink.h"

#include <QStringEncoder>

#include <algorithm>
#include <cstring>

namespace {

// Most of a history's bytes pass through here, so it goes through Qt's
// vectorised converters.
void putCharacters(char* p, const QChar* chars, qsizetype n, bool ascii) {
    QStringEncoder encoder(ascii ? QStringEncoder::Latin1 : QStringEncoder::Utf16BE,
                           QStringConverter::Flag::Stateless);
    encoder.appendToBuffer(p, QStringView(chars, n));
}

} // namespace

// Only a reference to output is kept, so it must outlive the sink.
BinaryPlistSink::BinaryPlistSink(const BinaryPlistOutput& output)
    : output_(output), buffer_(new char[BufferSize]) {}

void BinaryPlistSink::append(const char* data, qsizetype size) {
    // Flushing first keeps earlier bytes ahead of a block handed on directly.
    if (used_ + size > BufferSize) flush();
    if (size > BufferSize) {
        hand(data, size);
        return;
    }
    std::memcpy(buffer_.get() + used_, data, size_t(size));
    used_ += size;
}

void BinaryPlistSink::characters(const QChar* chars, qsizetype n, bool ascii) {
    const int width = BinaryPlist::CharacterWidth(ascii);
    for (qsizetype done = 0; done < n;) {
        // With one byte free and width 2, piece would be 0 and the loop endless.
        if (used_ + width > BufferSize) flush();
        const qsizetype piece = std::min(n - done, (BufferSize - used_) / width);
        putCharacters(buffer_.get() + used_, chars + done, piece, ascii);
        used_ += piece * width;
        done += piece;
    }
}

bool BinaryPlistSink::finish() {
    flush();
    return ok_;
}

void BinaryPlistSink::flush() {
    hand(buffer_.get(), used_);
    used_ = 0;
}

void BinaryPlistSink::hand(const char* data, qsizetype size) {
    // After a refusal output_ is not called again, but written_ still advances.
    if (ok_ && size > 0) ok_ = output_(data, size);
    written_ += quint64(size);
}
