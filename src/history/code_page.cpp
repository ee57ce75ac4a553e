#include "history/code_page.h"

#include <unicode/ucnv.h>

namespace {

constexpr int DefaultCodePage = 1252;
constexpr char16_t Replacement = 0xFFFD;

} // namespace

CodePage::CodePage() {
    open(DefaultCodePage);
}

CodePage::~CodePage() {
    close();
}

void CodePage::open(int number) {
    close();
    const QByteArray names[] = {QByteArray("cp") + QByteArray::number(number),
                                QByteArray("windows-") + QByteArray::number(number),
                                QByteArray("windows-1252")};
    for (const QByteArray& name : names) {
        UErrorCode status = U_ZERO_ERROR;
        converter_ = ucnv_open(name.constData(), &status);
        if (U_SUCCESS(status) && converter_) return;
        close();
    }
}

QString CodePage::decode(const QByteArray& bytes) {
    if (!converter_) return QString::fromLatin1(bytes);
    QString text(bytes.size() * 2 + 2, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(converter_, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                      bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return QString(bytes.size(), QChar(Replacement));
    text.truncate(length);
    return text;
}

void CodePage::close() {
    if (converter_) ucnv_close(converter_);
    converter_ = nullptr;
}
