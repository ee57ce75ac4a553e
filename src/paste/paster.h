#pragma once
// Puts clips back on the clipboard and, when asked to paste, types the paste
// keystroke into the app the user came from.

#include "history/clip.h"
#include "platform/platform.h"
#include "platform/settings.h"

#include <QObject>

#include <optional>

class Capture;

// The paste keystroke waits this long after asking the app to come forward.
inline constexpr int PasteDelayMs = 160;

class Paster : public QObject {
    Q_OBJECT
  public:
    Paster(platform::Platform& platform, Settings& defaults, Capture& capture,
           QObject* parent = nullptr);

    // Writes the clips (only their text when plain), brings the destination
    // forward and, to paste, sends it the keystroke a moment later.
    void writeClips(const ClipList& clips, bool plain, bool paste);
    // Whether Tavo may type into other apps.
    bool directPasteEnabled() const;
    // Asks the desktop to let Tavo type into other apps; where it never can,
    // tells the user why.
    void accessibility();

    // The app in front now becomes where clips go: called as the shelf opens.
    void rememberDestination();
    const std::optional<platform::RunningApp>& target() const { return target_; }

  signals:
    // Clips are on the clipboard; the shelf makes way for the destination.
    void clipsWritten();
    // Something for the user to read, such as why Tavo cannot paste for them.
    void alert(const QString& message);

  private:
    // Types the paste keystroke into the app, with the clips where its keys read them.
    void sendPaste(const platform::RunningApp& app, const QList<platform::PasteboardItem>& items);

    platform::Platform& platform_;
    Settings& defaults_;
    Capture& capture_;
    std::optional<platform::RunningApp> target_;
};
