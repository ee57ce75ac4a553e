// Main-thread time of the shelf with a long history: opening it, changing a
// filter, a keystroke in the search field and an arrow key, each until what
// it changed is painted, with 1,000 to 100,000 clips of text and 10,000 of
// pictures. The cost must not grow with cards out of view.
// Deleting k of 10,000 clips and undoing it: one history write each, whatever k.
// The first paint of a shelf whose newest clip is a PNG of a few megabytes that
// decodes to 30000 x 30000 pixels, and how long its card then waits for it.

#include "app/tavo.h"
#include "bench_support.h"
#include "fake_platform.h"
#include "forms/tavo_form.h"
#include "history/capture.h"
#include "history/history.h"
#include "huge_png.h"
#include "paste/paster.h"
#include "platform/environment.h"
#include "shelf/clip_model.h"
#include "shelf/shelf.h"
#include "shelf/shelf_filters.h"
#include "shelf_window.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <optional>

#include <malloc.h>

namespace {

ClipList pictureHistory(int count) {
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ClipList list = TextHistory(count);
    ClipItem item;
    item.setData(PasteboardType::Png, png);
    for (Clip& clip : list) {
        clip.edit().type() = ClipType::Image;
        clip.edit().items = QList<ClipItem>{item};
    }
    return list;
}

// The shelf's own collaborators, with a history kept in memory only.
struct ShelfAlone {
    FakePlatform platform;
    Settings defaults{SettingsPath()};
    History clips{platform, defaults};
    Capture capture{platform, defaults, clips};
    Paster paster{platform, defaults, capture};
    std::optional<Shelf> shelf;
    explicit ShelfAlone(const ClipList& history) {
        defaults.registerDefaults({{SettingsKey::Height, 292}});
        shelf.emplace(clips, capture, paster, platform, defaults);
        clips.saveClips(history);
    }
};

// Paints what the last change marked for painting, as the event loop would
// next, and lets go of what it left to be deleted.
void paintNow() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void measure(const char* what, const ClipList& history) {
    ShelfAlone alone(history);
    Shelf& shelf = *alone.shelf;
    const int n = int(history.size());
    const double open = BestMs(5, [&] {
        shelf.showShelf();
        paintNow();
        shelf.dismissShelfRestoringFocus(false);
        paintNow();
    });
    shelf.showShelf();
    QApplication::setActiveWindow(ShelfWindow()); // its keys are the shelf's
    paintNow();
    const QStringList& types = ShelfFilters::typeTitles();
    const double filter = BestMs(
        5, [&] { shelf.setTypeFilter(types.at(shelf.typeFilter() == types.at(0) ? 1 : 0)); });
    shelf.setTypeFilter(types.at(0));
    int key = 0;
    // Each change of the field's text refilters once, from the event loop
    // after the letter is drawn: timed until the cards are the searched ones.
    const double keystroke = BestMs(5, [&] {
        const ClipList before = shelf.visible();
        ShelfSearchField()->setText(QStringLiteral("Clip %1").arg(key++ % 2 ? 1 : 12));
        QElapsedTimer waited;
        waited.start();
        while (shelf.visible().isSharedWith(before) && waited.elapsed() < 5000)
            QCoreApplication::processEvents();
        paintNow();
    });
    ShelfSearchField()->clear();
    shelf.filter();
    paintNow();
    QApplication::setActiveWindow(ShelfWindow());
    // The selection moves a card along, the strip scrolling with it.
    const double arrow = BestMs(20, [&] {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        shelf.key(&right);
        paintNow();
    });
    std::printf("shelf open ms, %d %s clips, painted: %.1f (budget 30)\n", n, what, open);
    std::printf("shelf filter change ms, %d %s clips: %.1f (budget 30)\n", n, what, filter);
    std::printf("shelf search keystroke ms, %d %s clips, cards painted: %.1f (budget %d)\n", n,
                what, keystroke, n > 10000 ? 10 : 5);
    std::printf("shelf arrow key ms, %d %s clips, selection painted: %.2f (budget 2)\n", n, what,
                arrow);
}

void firstPaintWithHugePicture() {
    constexpr quint32 Side = 30000;
    ClipItem item;
    item.setData(PasteboardType::Png, HugePng(Side, Side));
    ClipList history = TextHistory(1000);
    Clip& newest = history.first();
    newest.edit().type() = ClipType::Image;
    newest.edit().items = QList<ClipItem>{item};
    const qsizetype bytes = item.data(PasteboardType::Png)->size();

    ShelfAlone alone(history);
    Shelf& shelf = *alone.shelf;
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    const double firstPaint = BestMs(1, [&] {
        shelf.showShelf();
        ShelfWindow()->grab();
    });
    // The main thread keeps turning while the picture is decoded: the longest
    // turn is what the user can feel.
    auto pictureShown = [&] {
        return !shelf.cards().index(0, 0).data(ClipModel::PictureRole).value<QImage>().isNull();
    };
    double longestTurn = 0;
    QElapsedTimer turn;
    while (!pictureShown() && sinceOpen.elapsed() < 60000) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestTurn = std::max(longestTurn, double(turn.nsecsElapsed()) / 1e6);
    }
    const double shown = double(sinceOpen.nsecsElapsed()) / 1e6;
    std::printf("shelf first paint ms, a %.1f MB PNG of %ux%u pixels among 1000 clips: %.1f "
                "(budget 30)\n",
                double(bytes) / 1e6, Side, Side, firstPaint);
    std::printf("longest main-thread turn ms while that picture decodes: %.1f (budget 30)\n",
                longestTurn);
    std::printf("that picture on its card ms after the shelf opened, read off the main thread: "
                "%.0f%s\n",
                shown, pictureShown() ? "" : " (never shown)");
}

void deleteAndUndo(int n, int k) {
    FakePlatform platform;
    Settings defaults(SettingsPath());
    defaults.registerDefaults({{SettingsKey::Height, 292}});
    History clips(platform, defaults);
    clips.loadLocalHistory(BuiltInEndpoint()); // each change is written to the file
    Capture capture(platform, defaults, clips);
    Paster paster(platform, defaults, capture);
    Shelf shelf(clips, capture, paster, platform, defaults);
    clips.saveClips(TextHistory(n));
    shelf.showShelf();
    QApplication::setActiveWindow(ShelfWindow()); // its keys are the shelf's
    int writes = 0;
    QObject::connect(&clips, &History::changed, [&writes] { ++writes; });

    TavoForm::scriptedAnswers().append(TavoForm::Answer{FormResultBase + 1}); // "Delete"
    const ClipList victims = shelf.visible().mid(0, k);
    const double remove = BestMs(1, [&] { shelf.remove(victims); });
    const int removeWrites = std::exchange(writes, 0);
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
    const double restore = BestMs(1, [&] { shelf.key(&undo); });
    std::printf("delete %d of %d clips ms: %.1f, history writes: %d (goal 1)\n", k, n, remove,
                removeWrites);
    std::printf("undo delete of %d of %d clips ms: %.1f, history writes: %d (goal 1)\n", k, n,
                restore, writes);
    if (clips.clips().size() != n) std::printf("undo left %lld clips\n", clips.clips().size());
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    UseScratchHome(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // Measured first, in a fresh process: the history on disk, read at launch, shelf shown
        // once.
        FakePlatform platform;
        Settings defaults(SettingsPath());
        History writer(platform, defaults);
        writer.loadLocalHistory(BuiltInEndpoint());
        writer.saveClips(TextHistory(10000));
    }
    malloc_trim(0); // what writing the file used goes back, as if it had been another run
    {
        FakePlatform platform;
        Tavo tavo(platform);
        tavo.launch();
        tavo.shelf().showShelf();
        std::printf("resident memory MiB, 10000 text clips, shelf shown once: %.1f (budget 90)\n",
                    ResidentMiB());
    }
    measure("text", TextHistory(1000));
    measure("text", TextHistory(10000));
    measure("text", TextHistory(100000));
    measure("picture", pictureHistory(10000));
    firstPaintWithHugePicture();
    for (const int k : {1, 50, 1000, 10000})
        deleteAndUndo(10000, k);
    return 0;
}
