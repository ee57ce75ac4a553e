#include "platform/linux/text_recognizer.h"

#include <QImage>
#include <QLibrary>

#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <memory>

namespace {

// Tesseract, and what it brings along (an HTTP client, two TLS libraries,
// archive and picture formats), is about 6 MiB resident before it reads a
// thing. It is loaded when the first picture is read, so that a history of
// texts never carries it. Its C interface is the one looked up by name.
struct Tesseract {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPIGetAvailableLanguagesAsVector) languages = nullptr;
    decltype(&TessDeleteTextArray) deleteTexts = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;

    // Nullptr when the library or one of its functions is missing.
    static const Tesseract* get() {
        static const std::unique_ptr<Tesseract> loaded = load();
        return loaded.get();
    }

  private:
    static std::unique_ptr<Tesseract> load() {
        // Stays loaded: engines of worker threads live until their threads end.
        QLibrary library(QStringLiteral("tesseract"), TESSERACT_MAJOR_VERSION);
        if (!library.load()) return nullptr;
        auto t = std::make_unique<Tesseract>();
        const bool complete =
            find(library, "TessBaseAPICreate", t->create) &&
            find(library, "TessBaseAPIDelete", t->destroy) &&
            find(library, "TessBaseAPIInit3", t->init) &&
            find(library, "TessBaseAPIGetAvailableLanguagesAsVector", t->languages) &&
            find(library, "TessDeleteTextArray", t->deleteTexts) &&
            find(library, "TessBaseAPISetImage", t->setImage) &&
            find(library, "TessBaseAPIRecognize", t->recognize) &&
            find(library, "TessBaseAPIClear", t->clear) &&
            find(library, "TessBaseAPIGetIterator", t->iterator) &&
            find(library, "TessResultIteratorDelete", t->deleteIterator) &&
            find(library, "TessResultIteratorGetUTF8Text", t->text) &&
            find(library, "TessResultIteratorNext", t->next) &&
            find(library, "TessDeleteText", t->deleteText);
        return complete ? std::move(t) : nullptr;
    }
    template <typename F> static bool find(QLibrary& library, const char* name, F& function) {
        function = reinterpret_cast<F>(library.resolve(name));
        return function != nullptr;
    }
};

struct EngineDeleter {
    void operator()(TessBaseAPI* api) const { Tesseract::get()->destroy(api); }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineDeleter>;

// Every installed language but the script detector; English when only that is known.
std::string installedLanguages(const Tesseract& t, TessBaseAPI* api) {
    std::string joined;
    char** languages = t.languages(api);
    for (char** language = languages; language && *language; ++language) {
        if (std::string_view(*language) == "osd") continue;
        if (!joined.empty()) joined += '+';
        joined += *language;
    }
    t.deleteTexts(languages);
    return joined.empty() ? std::string("eng") : joined;
}

TessBaseAPI* engineOfThisThread(const Tesseract& t) {
    thread_local Engine engine;
    thread_local bool failed = false;
    if (engine || failed) return engine.get();
    Engine api(t.create());
    if (!api || t.init(api.get(), nullptr, "eng") != 0) {
        failed = true;
        return nullptr;
    }
    const std::string languages = installedLanguages(t, api.get());
    if (languages != "eng" && t.init(api.get(), nullptr, languages.c_str()) != 0 &&
        t.init(api.get(), nullptr, "eng") != 0) {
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
    const Tesseract* t = Tesseract::get();
    if (!t) return std::nullopt;
    TessBaseAPI* api = engineOfThisThread(*t);
    if (!api) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGB888);
    t->setImage(api, image.constBits(), image.width(), image.height(), 3,
                int(image.bytesPerLine()));
    if (t->recognize(api, nullptr) != 0) {
        t->clear(api);
        return std::nullopt;
    }
    QStringList lines;
    if (TessResultIterator* it = t->iterator(api)) {
        do {
            char* text = t->text(it, tesseract::RIL_TEXTLINE);
            if (!text) continue;
            const QString line = QString::fromUtf8(text).trimmed();
            t->deleteText(text);
            if (!line.isEmpty()) lines.append(line);
        } while (t->next(it, tesseract::RIL_TEXTLINE));
        t->deleteIterator(it);
    }
    t->clear(api);
    return lines;
}
