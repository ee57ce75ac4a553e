#pragma once
// The Snipe command: one run at a time, its text put on the clipboard and
// recorded as Tavo's own clip, its failure told to the user, and the keyboard
// given back to the app the user was in.

#include "history/capture.h"
#include "history/history.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "snipe/tavo_snipe.h"

#include <QObject>
#include <QThreadPool>

#include <memory>

class Snipe : public QObject {
    Q_OBJECT
  public:
    Snipe(platform::Platform& platform, Settings& defaults, History& history, Capture& capture,
          QObject* parent = nullptr);
    ~Snipe() override;

    // Starts a run unless one is going or a dialog is up.
    void snipe();
    // Puts non-empty text on the clipboard and records it as a clip of Tavo's.
    void copySnipeText(const std::optional<QString>& text);
    // Tavo stopped being the active app: a selection still on screen is cancelled.
    void applicationDidResignActive();

    TavoSnipe* activeSnipe() const { return activeSnipe_.get(); }

  signals:
    // A run is about to dim the screens: the shelf closes, keeping the focus.
    void starting();
    // A run failed. Connected directly: the keyboard goes back to the user's app
    // only once the message has been dismissed.
    void failed(const QString& message);

  private:
    void runEnded(const std::optional<QString>& text, const std::optional<SnipeFailure>& error,
                  const std::optional<platform::RunningApp>& cameFrom);

    platform::Platform& platform_;
    Settings& defaults_;
    History& history_;
    Capture& capture_;
    // Encoding, saving and reading; one thread that keeps its engine.
    QThreadPool work_;
    std::unique_ptr<TavoSnipe> activeSnipe_;
};
