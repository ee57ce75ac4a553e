#pragma once
// One Snipe run: every monitor is covered by a dimmed picture of itself, the
// user drags a rectangle on one of them, and the run reads the text in it,
// saves the screengrab when a folder is given, and ends exactly once through
// its completion, on the main thread.
//
// The monitors are read once, before the overlays appear, and the selection is
// cut from that picture: X11 cannot leave a window out of a grab, and without
// a compositor the windows beneath an overlay are only redrawn some time after
// it goes. What the user selects is what is captured.

#include "platform/platform.h"
#include "snipe/screengrab.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <optional>

class SnipePanel;

class TavoSnipe : public QObject {
    Q_OBJECT
  public:
    using Completion = std::function<void(const std::optional<QString>& text,
                                          const std::optional<SnipeFailure>& error)>;

    // work: where the screengrab is encoded, saved and read; its thread keeps
    // the recognition engine between runs.
    TavoSnipe(platform::Platform& platform, QThreadPool& work, QObject* parent = nullptr);
    ~TavoSnipe() override;

    // Starts the run and returns at once.
    void selectAndCaptureToFolder(const std::optional<QString>& folder, Completion completion);
    void hideSelection();
    // Ends the run with nothing, but only while the overlays are up.
    void cancelSelection();
    // The single way out of a run; the completion runs at most once.
    void finish(const std::optional<QString>& text, const std::optional<SnipeFailure>& error);
    // The selection, in points from the top-left corner of that monitor.
    void captureRect(const QRect& rect, const QString& screenId, double scale);

    bool isSelecting() const { return !panels_.isEmpty(); }
    const QList<SnipePanel*>& panels() const { return panels_; }

  private:
    void grabScreens();
    void showSelection(const platform::ScreenPictures& pictures);

    platform::Platform& platform_;
    QThreadPool& work_;
    QList<SnipePanel*> panels_;
    std::optional<QString> folder_;
    Completion completion_;
};
