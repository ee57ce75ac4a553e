#include "platform/linux/text_recognizer.h"

#include <QImage>

#include <tesseract/baseapi.h>

#include <memory>

namespace {

// Every installed language but the script detector; English when only that is known.
std::string installedLanguages(tesseract::TessBaseAPI& api) {
    std::vector<std::string> languages;
    api.GetAvailableLanguagesAsVector(&languages);
    std::string joined;
    for (const std::string& language : languages) {
        if (language == "osd") continue;
        if (!joined.empty()) joined += '+';
        joined += language;
    }
    return joined.empty() ? std::string("eng") : joined;
}

tesseract::TessBaseAPI* engineOfThisThread() {
    thread_local std::unique_ptr<tesseract::TessBaseAPI> engine;
    thread_local bool failed = false;
    if (engine || failed) return engine.get();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "eng") != 0) {
        failed = true;
        return nullptr;
    }
    const std::string languages = installedLanguages(*api);
    if (languages != "eng" && api->Init(nullptr, languages.c_str()) != 0 &&
        api->Init(nullptr, "eng") != 0) {
        failed = true;
        return nullptr;
    }
    engine = std::move(api);
    return engine.get();
}

} // namespace

std::optional<QStringList> LinuxTextRecognizer::recognize(const QByteArray& bytes) {
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) return std::nullopt;
    tesseract::TessBaseAPI* api = engineOfThisThread();
    if (!api) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGB888);
    api->SetImage(image.constBits(), image.width(), image.height(), 3, int(image.bytesPerLine()));
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return std::nullopt;
    }
    QStringList lines;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
        do {
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text) continue;
            const QString line = QString::fromUtf8(text.get()).trimmed();
            if (!line.isEmpty()) lines.append(line);
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api->Clear();
    return lines;
}
