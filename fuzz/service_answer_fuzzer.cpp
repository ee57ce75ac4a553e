// libFuzzer entry for a list answer of the account service, as a signed-in
// Tavo takes it: through the answer reader and the JSON reader into the
// history, with a queued change laid over it. Any bytes are taken or
// refused without a crash or undefined behaviour; what the history shows
// comes back the same through JSON.

#include "fake_platform.h"
#include "history/clip_record.h"
#include "history/history.h"
#include "history/record.h"
#include "history/record_json.h"
#include "scratch_home.h"
#include "sync/service_client.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    UseScratchHome();
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariantMap answer = ServiceAnswer(bytes, 200, QString());
    const auto list = AsArray(answer.value(Key::Objects));
    const auto objects = list ? ClipsFromRecords(*list) : std::nullopt;
    if (!objects) return 0;

    FakePlatform platform;
    Settings defaults(ScratchFolder().filePath(QStringLiteral("settings.plist")));
    History history(platform, defaults);
    history.setAccount(QStringLiteral("fuzzed"));
    history.enqueue(
        {{Key::Action, Action::Save},
         {Key::Value, QVariantMap{{Key::Id, QStringLiteral("queued")},
                                  {Key::Board, QString()},
                                  {QStringLiteral("text"), QStringLiteral("queued")}}}});
    history.showAccountHistory(*objects);
    const QByteArray shown = JsonData(ClipRecords(history.clips()));
    const auto again = JsonFromData(shown);
    if (!again) std::abort();
    if (JsonData(*again) != shown) std::abort();
    return 0;
}
