#pragma once

#include "platform/platform.h"

// Tesseract at line level in every installed language. Each worker thread
// keeps its own engine: starting one costs far more than a small image.
class TesseractRecognizer : public platform::TextRecognizer {
  public:
    std::optional<QStringList> recognize(const QByteArray& image) override;
};
