#pragma once
// The history list and where it is kept: the guest history on disk while
// signed out, the account's pending changes while signed in.

#include "history/clip.h"
#include "history/expiry_index.h"
#include "history/history_folder.h"
#include "history/history_writer.h"
#include "platform/platform.h"
#include "platform/settings.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class History : public QObject {
    Q_OBJECT
  public:
    History(platform::Platform& platform, Settings& defaults, QObject* parent = nullptr);

    // The clips of the current mode, in the order they were added.
    const ClipList& clips() const { return objects_; }
    const ClipList& guestHistory() const { return guestHistory_; }
    // Changes made while signed in that the service has not confirmed, oldest first.
    const QVariantList& pending() const { return pending_; }
    // The pending changes of every account, as the history file keeps them;
    // the account signed in has its own in pending().
    const QVariantMap& savedQueues() const { return savedQueues_; }
    // The clip whose "id" is this one; nullopt when it was deleted.
    std::optional<Clip> clipWithId(const ClipId& id) const;

    // This computer's name, stamped into the clips copied here.
    const QString& deviceName() const { return deviceName_; }

    // The account whose changes are queued (its storage key); nullopt when signed out.
    // Leaving an account empties the queue in memory; the file keeps that account's.
    void setAccount(const std::optional<QString>& storageKey);
    bool isSignedIn() const { return account_.has_value(); }
    // Moves on every sign-out, so work started for the previous history can tell.
    quint64 version() const { return version_; }

    // Reads the history file of this endpoint's folder. A file that cannot be
    // read is reported and never written over for the rest of the run.
    void loadLocalHistory(const QString& endpoint);
    // Shows the history kept while signed out.
    void showGuestHistory();
    const QString& historyFile() const { return historyFile_; }
    bool isLocalStorageReady() const { return localStorageReady_; }
    // Hands the guest history and the saved queues to the writer as a new
    // snapshot, which takes in the journal; false when there is no file to
    // write (none read, or unreadable).
    bool persistHistory();
    // Waits until the file holds everything handed over; false when the last
    // write failed (which is also reported as a problem).
    bool waitForWrites();
    // Before quitting: waits for the writes, and tries once more when the last
    // one failed; false when the file still does not hold the history.
    bool finishWrites();

    // Replaces the clip with the same "id" in place, or appends it.
    void saveClip(const Clip& clip);
    void saveClips(const ClipList& clips);
    // Removes the clips equal to these as a whole: a clip that changed
    // since it was read stays. Within seconds no file of the history holds
    // them any more.
    void deleteObject(const Clip& clip);
    void deleteObjects(const ClipList& clips);
    // Deletes the personal clips older than the retention setting.
    void expire();
    // The same once the clips' dates are indexed, which a history just read
    // has on another thread: launch asks for it at once, and need not wait.
    void expireSoon();
    // Queues a change for the service and keeps it on disk until it is sent.
    void enqueue(const QVariantMap& change);
    // The oldest queued change was answered: it leaves the queue and the file.
    void dropOldestChange();
    // Signed in: shows the service's list with the queued changes laid over it.
    void showAccountHistory(const ClipList& serviceClips);
    // At sign-in: the account's queue comes back from the file, and every
    // guest clip joins it as a save marked as part of the merge. false, with
    // the guest history and the file as they were, when the merge could not
    // be written.
    bool resumeAccount();

  signals:
    // The list changed.
    void changed();
    // A change waits to be sent.
    void changeQueued();
    // Something went wrong that the user should read about.
    void problem(const QString& message);
    // What a problem reported said is no longer so.
    void recovered(const QString& message);
    // The history on disk stopped taking changes (a full disk, a folder that
    // cannot be written), or takes them again.
    void saveFailedChanged(bool failed);

  private:
    // Appends these changes (JournalChange) to the journal as one entry.
    void record(const QVariantList& changes);
    // Hands the history to the writer as a new snapshot; onlyCopy when it
    // holds a change that the journal does not.
    bool writeSnapshot(bool onlyCopy);
    // Signed in: changes join the queue for the service, and the file's copy of it.
    void queue(const QVariantList& changes);
    // The saved queues take in the queue of the account signed in.
    void keepQueue();
    // Replaces the list, and begins learning where its ids are and their
    // dates on another thread: made when a long history is read, they would
    // hold up the first copy after it, or the first expiry.
    void setObjects(const ClipList& objects);
    // Takes in what setObjects began, waiting for it if it is not done.
    void takeIndexes() const;
    // Each id's position (its first record) in a list, and its clips by date.
    static QHash<ClipId, qsizetype> positionsOf(const ClipList& objects);
    static ExpiryIndex expiryOf(const ClipList& objects);
    // Each id's position in the list, learnt when first needed after a change.
    const QHash<ClipId, qsizetype>& positions() const;
    // The date by which a clip expires; nullopt for one that never does.
    static std::optional<double> expiryDate(const Clip& clip);
    // Keeps the expiry index, once built, in step with a clip that joins
    // the list or leaves it.
    void indexForExpiry(const Clip& clip, bool present);

    ClipList objects_;
    mutable std::optional<QHash<ClipId, qsizetype>> positions_;
    mutable std::optional<ExpiryIndex> expiry_;
    struct Indexes {
        QHash<ClipId, qsizetype> positions;
        ExpiryIndex expiry;
    };
    mutable QFuture<Indexes> indexing_;
    // Tells when the indexes are made, for an expiry asked for before.
    QFutureWatcher<Indexes> indexed_;
    bool expiryWaiting_ = false;
    ClipList guestHistory_;
    QVariantList pending_;
    QVariantMap savedQueues_;
    std::optional<QString> account_;
    quint64 version_ = 0;
    QString deviceName_;
    QString historyFile_;
    bool localStorageReady_ = false;
    Settings& defaults_;
    HistoryWriter writer_;
    // After a failed write (a full disk, say) the history is written again
    // by itself, waiting longer each time, until a write works.
    QTimer retry_;
    int retryDelayMs_ = 0;
    // A removed clip leaves the files soon after: a new snapshot, which
    // starts the journal again, once for a run of deletions.
    QTimer scrub_;
    bool saveFailed_ = false;
};

// What the notice says while the history cannot be saved.
QString SaveFailedNotice();

// The list with each queued save and delete applied, oldest first: a change
// replaces the clip with its "id" and "board", a save goes to the end. A
// save whose value is not a clip's record is passed over.
ClipList HistoryByApplyingPendingChanges(const ClipList& clips, const QVariantList& pending);
