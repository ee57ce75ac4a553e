#pragma once
// Records the copies made in other apps: a cheap pass every second and one
// shortly after the desktop reports a copy, the tests that keep a copy out of
// the history, and text recognition of pictures on a thread of its own.

#include "history/clip.h"
#include "platform/platform.h"
#include "platform/settings.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <optional>

class History;

// How often the cheap pass looks at the clipboard.
inline constexpr int CapturePassIntervalMs = 1000;

// How long after Tavo recorded a copy, or saw the program of that copy exit,
// the same formats offered again are that copy brought back by a keeper
// rather than a new copy. A keeper takes the clipboard within moments of the
// exit; mutter's own keep-alive, whose exits Tavo does not see through
// XWayland, offers a copy again when its program quits, 2 s after the copy
// for a program that quit at once. The rest is room for a slow owner's
// answer. The same bytes copied again on purpose within the window lose
// nothing: the newest clip holds them already.
inline constexpr double ReofferWindowSeconds = 5;

// Whether a copy is the clip recorded last offered again: every item with
// every format the same, byte for byte, at most ReofferWindowSeconds after
// it was recorded or its program exited.
bool IsReoffer(const QList<ClipItem>& copy, const QList<ClipItem>& recorded, double secondsSince);

class Capture : public QObject {
    Q_OBJECT
  public:
    Capture(platform::Platform& platform, Settings& defaults, History& history,
            QObject* parent = nullptr);

    // Starts watching: what is on the clipboard now counts as seen, the app in
    // front is the first source, and the passes begin. They run while a
    // dialog is up too: recording a copy touches nothing a dialog edits, and
    // on X11 a copy not recorded by the next one is gone.
    void start();
    // One pass: records the clipboard's contents if they changed since the last.
    void capture();
    // Reads the text in a clip's picture off the main thread and adds it to the clip.
    void recognizeText(const QString& clipId, const QByteArray& image);

    // A new clip copied in the app last in front, on this computer.
    Clip newClip(const QList<ClipItem>& items, const std::optional<QString>& text,
                 ClipType type) const;
    // The most recently active app other than Tavo.
    const std::optional<platform::RunningApp>& lastTarget() const { return lastTarget_; }
    void appChanged(const platform::RunningApp& app);

    // Whether a copy with these type identifiers is one to record: not while
    // paused, nor from an excluded app, nor one marked to stay out of histories.
    bool wants(const QStringList& types) const;

    // The clipboard's change count as last seen.
    qint64 changes() const { return changes_; }
    // Tavo wrote the clipboard itself: that change is not a copy to record.
    void noteOwnWrite();

    // Capture stays off until this time, in whole seconds since 1970.
    void setPauseUntil(qint64 seconds);
    qint64 pauseUntil() const { return pauseUntil_; }
    bool isPaused() const;

  signals:
    // A web link was recorded; its page may have a title and a picture.
    void linkCaptured(const Clip& clip, const QUrl& url);
    // Capture was paused or resumed, by the user or because the pause ran out.
    void pauseChanged(bool paused);
    // A copy could not be recorded, for the reason given.
    void problem(const QString& message);
    // A copy was recorded: what went wrong with one before it is past.
    void copyRecorded();

  private:
    // Reports a change of the paused state since it was last reported.
    void notePause();
    // The program of the copy recorded last exited: another keeper may bring
    // it back, and Tavo keeps its contents on the clipboard when set to.
    void ownerGone();

    platform::Platform& platform_;
    Settings& defaults_;
    History& history_;
    std::optional<platform::RunningApp> lastTarget_;
    qint64 changes_ = 0;
    // The copy recorded last: the change it came with (or that brought it
    // back), its clip's id, and when its program last exited (seconds since
    // 1970; 0: not yet).
    struct Recorded {
        qint64 change;
        QString id;
        double ownerGone = 0;
    };
    std::optional<Recorded> recorded_;
    qint64 pauseUntil_ = 0;
    bool reportedPaused_ = false;
    QTimer captureTimer_;
    // Text recognition: one low-priority thread that keeps its engine.
    QThreadPool recognition_;
};

// The app ids of the "excluded" setting: split at any white space, empty
// pieces and repeats dropped, in the order they first appear.
QStringList ExcludedIdentifiers(const QString& excluded);
