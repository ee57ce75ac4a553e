#pragma once
// A PNG that is a few megabytes as bytes and gigabytes as pixels, made
// without ever holding its pixels: four opaque quadrants, red and green over
// blue and white. Each quadrant's first row is written out; every row under
// it says "as the row above" (PNG's Up filter with no differences), and the
// compressed form of a run of those rows is made once and repeated, which
// deflate allows after a full flush.

#include <QByteArray>
#include <QColor>
#include <QtEndian>

#include <zlib.h>

namespace huge_png {

inline void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    char word[4];
    qToBigEndian<quint32>(quint32(data.size()), word);
    png.append(word, 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
        word);
    png.append(word, 4);
}

// Raw deflate of pieces of the filtered rows, each ending on a full flush so
// that its bytes stand alone; the Adler-32 of everything fed, for the trailer.
class Deflater {
  public:
    Deflater() { deflateInit2(&stream_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    QByteArray piece(const QByteArray& raw, int flush = Z_FULL_FLUSH) {
        QByteArray out(int(deflateBound(&stream_, uLong(raw.size()))) + 64, Qt::Uninitialized);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
        stream_.avail_in = uInt(raw.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = uInt(out.size());
        deflate(&stream_, flush);
        out.resize(out.size() - qsizetype(stream_.avail_out));
        return out;
    }

  private:
    z_stream stream_{};
};

} // namespace huge_png

// width x height RGBA pixels; both even, at least 2.
inline QByteArray HugePng(quint32 width, quint32 height) {
    using namespace huge_png;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    appendChunk(png, "IHDR", header);

    const qint64 rowBytes = 1 + 4 * qint64(width);
    auto firstRow = [&](const QColor& left, const QColor& right) {
        QByteArray row(rowBytes, '\0'); // filter 0: the pixels as they are
        for (quint32 x = 0; x < width; ++x) {
            const QColor& c = x < width / 2 ? left : right;
            char* pixel = row.data() + 1 + 4 * qint64(x);
            pixel[0] = char(c.red());
            pixel[1] = char(c.green());
            pixel[2] = char(c.blue());
            pixel[3] = char(255);
        }
        return row;
    };
    QByteArray sameAsAbove(rowBytes, '\0');
    sameAsAbove[0] = 2; // filter Up, every difference zero
    constexpr int RunRows = 16;

    Deflater deflater;
    const QByteArray one = deflater.piece(sameAsAbove);
    const QByteArray run = deflater.piece(sameAsAbove.repeated(RunRows));
    QByteArray data("\x78\xda", 2); // zlib header: deflate, 32 KiB window, best compression
    uLong adler = adler32(0, nullptr, 0);
    const uLong adlerOne =
        adler32(adler, reinterpret_cast<const Bytef*>(sameAsAbove.constData()), uInt(rowBytes));
    uLong adlerRun = adlerOne;
    for (int i = 1; i < RunRows; ++i)
        adlerRun = adler32_combine(adlerRun, adlerOne, rowBytes);
    const std::pair<QColor, QColor> halves[] = {{Qt::red, Qt::green}, {Qt::blue, Qt::white}};
    for (const auto& [left, right] : halves) {
        const QByteArray first = firstRow(left, right);
        data += deflater.piece(first);
        adler = adler32(adler, reinterpret_cast<const Bytef*>(first.constData()), uInt(rowBytes));
        quint32 rows = height / 2 - 1;
        for (; rows >= RunRows; rows -= RunRows) {
            data += run;
            adler = adler32_combine(adler, adlerRun, rowBytes * RunRows);
        }
        for (; rows > 0; --rows) {
            data += one;
            adler = adler32_combine(adler, adlerOne, rowBytes);
        }
    }
    data += deflater.piece(QByteArray(), Z_FINISH);
    char trailer[4];
    qToBigEndian<quint32>(quint32(adler), trailer);
    data.append(trailer, 4);
    appendChunk(png, "IDAT", data);
    appendChunk(png, "IEND", QByteArray());
    return png;
}
