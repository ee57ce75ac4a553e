#include "text/tesseract_recognizer.h"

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
// Each function of it Tavo calls, named once: a member of that name and type
// is looked up under it.
#define TAVO_TESSERACT_FUNCTIONS(F)                                                                \
    F(TessBaseAPICreate)                                                                           \
    F(TessBaseAPIDelete)                                                                           \
    F(TessBaseAPIInit3)                                                                            \
    F(TessBaseAPIGetAvailableLanguagesAsVector)                                                    \
    F(TessDeleteTextArray)                                                                         \
    F(TessBaseAPISetImage)                                                                         \
    F(TessBaseAPIRecognize)                                                                        \
    F(TessBaseAPIClear)                                                                            \
    F(TessBaseAPIGetIterator)                                                                      \
    F(TessResultIteratorDelete)                                                                    \
    F(TessResultIteratorGetUTF8Text)                                                               \
    F(TessResultIteratorNext)                                                                      \
    F(TessDeleteText)

struct Tesseract {
#define TAVO_MEMBER(name) decltype(&::name) name = nullptr;
    TAVO_TESSERACT_FUNCTIONS(TAVO_MEMBER)
#undef TAVO_MEMBER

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
#define TAVO_FIND(name) &&find(library, #name, t->name)
        const bool complete = true TAVO_TESSERACT_FUNCTIONS(TAVO_FIND);
#undef TAVO_FIND
        return complete ? std::move(t) : nullptr;
    }
    template <typename F> static bool find(QLibrary& library, const char* name, F& function) {
        function = reinterpret_cast<F>(library.resolve(name));
        return function != nullptr;
    }
};
#undef TAVO_TESSERACT_FUNCTIONS

struct EngineDeleter {
    void operator()(TessBaseAPI* api) const { Tesseract::get()->TessBaseAPIDelete(api); }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineDeleter>;

// Every installed language but the script detector; English when only that is known.
std::string installedLanguages(const Tesseract& t, TessBaseAPI* api) {
    std::string joined;
    char** languages = t.TessBaseAPIGetAvailableLanguagesAsVector(api);
    for (char** language = languages; language && *language; ++language) {
        if (std::string_view(*language) == "osd") continue;
        if (!joined.empty()) joined += '+';
        joined += *language;
    }
    t.TessDeleteTextArray(languages);
    return joined.empty() ? std::string("eng") : joined;
}

TessBaseAPI* engineOfThisThread(const Tesseract& t) {
    thread_local Engine engine;
    thread_local bool failed = false;
    if (engine || failed) return engine.get();
    Engine api(t.TessBaseAPICreate());
    if (!api || t.TessBaseAPIInit3(api.get(), nullptr, "eng") != 0) {
        failed = true;
        return nullptr;
    }
    const std::string languages = installedLanguages(t, api.get());
    if (languages != "eng" && t.TessBaseAPIInit3(api.get(), nullptr, languages.c_str()) != 0 &&
        t.TessBaseAPIInit3(api.get(), nullptr, "eng") != 0) {
        failed = true;
        return nullptr;
    }
    engine = std::move(api);
    return engine.get();
}

} // namespace

std::optional<QStringList> TesseractRecognizer::recognize(const QByteArray& bytes) {
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) return std::nullopt;
    const Tesseract* t = Tesseract::get();
    if (!t) return std::nullopt;
    TessBaseAPI* api = engineOfThisThread(*t);
    if (!api) return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGB888);
    t->TessBaseAPISetImage(api, image.constBits(), image.width(), image.height(), 3,
                           int(image.bytesPerLine()));
    if (t->TessBaseAPIRecognize(api, nullptr) != 0) {
        t->TessBaseAPIClear(api);
        return std::nullopt;
    }
    QStringList lines;
    if (TessResultIterator* it = t->TessBaseAPIGetIterator(api)) {
        do {
            char* text = t->TessResultIteratorGetUTF8Text(it, tesseract::RIL_TEXTLINE);
            if (!text) continue;
            const QString line = QString::fromUtf8(text).trimmed();
            t->TessDeleteText(text);
            if (!line.isEmpty()) lines.append(line);
        } while (t->TessResultIteratorNext(it, tesseract::RIL_TEXTLINE));
        t->TessResultIteratorDelete(it);
    }
    t->TessBaseAPIClear(api);
    return lines;
}
