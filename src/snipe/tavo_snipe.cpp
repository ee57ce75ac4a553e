#include "snipe/tavo_snipe.h"

#include "snipe/snipe_panel.h"

#include <QDateTime>

TavoSnipe::TavoSnipe(platform::Platform& platform, QThreadPool& work, QObject* parent)
    : QObject(parent), platform_(platform), work_(work) {}

TavoSnipe::~TavoSnipe() {
    qDeleteAll(panels_);
}

void TavoSnipe::selectAndCaptureToFolder(const std::optional<QString>& folder,
                                         Completion completion) {
    completion_ = std::move(completion);
    folder_ = folder;
    // Loads the recognition engine while the user drags, so reading starts at once.
    platform::TextRecognizer* recognizer = &platform_.textRecognizer();
    work_.start([recognizer] {
        QImage blank(8, 8, QImage::Format_RGB32);
        blank.fill(Qt::white);
        if (const auto png = ScreengrabPng(blank)) recognizer->recognize(*png);
    });
    QPointer<TavoSnipe> self(this);
    platform_.screens().hideOwnWindows([self] {
        if (self) self->grabScreens();
    });
}

void TavoSnipe::grabScreens() {
    if (!completion_) return; // ended while Tavo's windows were going away
    QPointer<TavoSnipe> self(this);
    platform_.screens().grab([self](const platform::ScreenPictures& pictures) {
        if (self) self->showSelection(pictures);
    });
}

void TavoSnipe::showSelection(const platform::ScreenPictures& pictures) {
    if (!completion_) return; // ended while the monitors were being read
    if (pictures.refusal) {
        finish(std::nullopt, SnipeError(*pictures.refusal));
        return;
    }
    const QList<platform::ScreenInfo> screens = platform_.screens().screens();
    if (screens.isEmpty()) {
        finish(std::nullopt,
               SnipeError(QStringLiteral("Tavo couldn’t find a display to capture.")));
        return;
    }
    const QPoint pointer = platform_.screens().pointerPosition();
    SnipePanel* key = nullptr;
    QPointer<TavoSnipe> self(this);
    for (const platform::ScreenInfo& screen : screens) {
        const bool holdsPointer = screen.geometry.contains(pointer);
        auto* panel = new SnipePanel(screen, pictures.byId.value(screen.id), holdsPointer,
                                     platform_.screens().coversNeedTheWindowManager());
        panel->view()->selected = [self, id = screen.id, scale = screen.scale](const QRect& rect) {
            if (self) self->captureRect(rect, id, scale);
        };
        panel->view()->cancelled = [self] {
            if (self) self->cancelSelection();
        };
        panels_.append(panel);
        if (holdsPointer) key = panel;
    }
    if (!key) key = panels_.first();
    for (SnipePanel* panel : panels_)
        panel->present();
    key->takeKeyboard();
}

void TavoSnipe::hideSelection() {
    for (SnipePanel* panel : std::as_const(panels_)) {
        panel->hide();
        // The panel may be handling the very event that ended the selection.
        panel->deleteLater();
    }
    panels_.clear();
}

void TavoSnipe::cancelSelection() {
    if (!panels_.isEmpty()) finish(std::nullopt, std::nullopt);
}

void TavoSnipe::finish(const std::optional<QString>& text,
                       const std::optional<SnipeFailure>& error) {
    hideSelection();
    const Completion completion = std::exchange(completion_, nullptr);
    if (completion) completion(text, error);
}

void TavoSnipe::captureRect(const QRect& rect, const QString& screenId, double scale) {
    if (panels_.isEmpty()) return;
    QImage picture;
    for (const SnipePanel* panel : std::as_const(panels_))
        if (panel->screen().id == screenId) picture = panel->picture();
    hideSelection();

    bool present = false;
    for (const platform::ScreenInfo& screen : platform_.screens().screens())
        present = present || screen.id == screenId;
    if (!present) {
        finish(std::nullopt,
               SnipeError(QStringLiteral("The selected display is no longer available.")));
        return;
    }
    const QImage part = CropScreengrab(picture, rect, scale);
    picture = {}; // the whole monitor is not kept past this point
    if (part.isNull()) {
        finish(std::nullopt,
               SnipeError(QStringLiteral("Tavo couldn’t capture the selected area.")));
        return;
    }

    // The run outlives this task: its owner keeps it until the completion ran
    // and waits for the pool before letting it go.
    TavoSnipe* run = this;
    platform::TextRecognizer* recognizer = &platform_.textRecognizer();
    work_.start([run, part, folder = folder_, recognizer] {
        const std::optional<QByteArray> png = ScreengrabPng(part);
        std::optional<QString> saveError;
        if (folder)
            saveError = png ? SaveScreengrab(*png, *folder, QDateTime::currentDateTime())
                            : QStringLiteral("Tavo couldn’t encode the screengrab as a PNG.");
        const std::optional<QStringList> lines = png ? recognizer->recognize(*png) : std::nullopt;
        const SnipeOutcome outcome = DecideSnipeOutcome(folder, saveError, lines);
        QMetaObject::invokeMethod(
            run, [run, outcome] { run->finish(outcome.text, outcome.error); },
            Qt::QueuedConnection);
    });
}
