#pragma once
// The controller: owns every piece of application-wide state and almost every
// operation. Each group of methods is defined in its subsystem's folder.

#include "app/defaults.h"
#include "platform/platform.h"

#include <QCache>
#include <QIcon>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <set>

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QTextEdit;
class QUndoStack;
class QWidget;
class CardStrip;
class HistoryPanel;
class PasteCard;
class QMouseEvent;
struct FilterState;
struct StripGeometry;
class LocalEventMonitor;
class ShelfScrollView;
class TavoSnipe;

class Tavo : public QObject {
    Q_OBJECT
  public:
    explicit Tavo(platform::Platform& platform, QObject* parent = nullptr);
    ~Tavo() override;

    // --- Launch and application state (app/launch.cpp)
    void applicationDidFinishLaunching();
    void appChanged(const platform::RunningApp& app);
    void toggle();
    // Whether a modal dialog is up; re-entrant operations do nothing meanwhile.
    static bool hasModalWindow();

    // --- Global shortcut (app/shortcuts.cpp)
    void registerShortcuts();

    void quit();

    // --- Status item (app/status_item.cpp)
    void statusClick(bool rightClick);
    void showStatus();
    void setStatusAppearance(bool paused);
    bool isPaused() const;
    static QIcon statusIcon();
    static QIcon pausedStatusIcon();
    static QIcon applicationIcon();

    // --- Menus, pause and the small forms (app/menus.cpp)
    QMenu* statusMenu();
    QMenu* actionsMenu();
    void actions();
    QString captureMenuTitle() const;
    void pause();
    void alert(const QString& text);
    void about();
    void openVelmora();
    void newText();

    // --- Paste-out (paste/)
    void writeClips(const QVariantList& clips, bool plain, bool paste);
    bool directPasteEnabled();
    void accessibility();

    // --- Editor, preview, open and rename (editor/)
    void edit(const std::optional<QVariantMap>& clip);
    void preview(const std::optional<QVariantMap>& clip);
    void open(const std::optional<QVariantMap>& clip);
    void rename(const std::optional<QVariantMap>& clip);

    // --- Settings (forms/)
    void settings();

    // --- Snipe (snipe/)
    void snipe();

    // --- Clip records (history/record.cpp)
    QVariantMap newClip(const QVariantList& items, const std::optional<QString>& text,
                        const QString& type) const;

    // --- Capture (history/capture.cpp)
    void capture();
    void recognizeText(const QString& clipId, const QByteArray& image);

    // --- History changes and retention (history/history_changes.cpp)
    void saveClip(const QVariantMap& record);
    void deleteObject(const QVariantMap& record);
    void expire();

    // --- Local history file (history/history_file.cpp)
    void loadLocalHistory();
    bool persistHistory();
    std::optional<QString> accountStorageKey() const;

    // --- Shelf panel (shelf/shelf_panel.cpp)
    void buildPanel();
    void showShelf();
    void dismissShelfRestoringFocus(bool restore);
    void animateShelfTo(const QRect& frame, bool visible);
    void dismissForOutsideClick();
    bool pointerIsOverStatusButton() const;
    void applicationDidResignActive();
    void resized();

    // --- Cards (shelf/cards.cpp)
    void refresh();
    PasteCard* makeCard(qsizetype index, const StripGeometry& geometry);
    CardStrip* strip() const;
    void showCardsInView();

    // --- Filtering and search (shelf/filtering.cpp)
    QComboBox* filterMenu(const QStringList& titles);
    void filter();
    void updateSources();
    std::optional<QIcon> applicationIconForBundle(const QString& bundleId);
    void controlTextDidChange();
    void searchReturnPressed();
    FilterState filterState() const;

    // --- Thumbnails and link previews (shelf/thumbnails.cpp, shelf/link_preview.cpp)
    std::optional<QImage> imageIn(const QVariantMap& clip) const;
    std::optional<QImage> cardPicture(const QVariantMap& clip, const QSize& fit) const;
    std::optional<QUrl> fileURLInClip(const QVariantMap& clip) const;
    void thumbnailViewportChanged();
    void enrich(const QVariantMap& clip, const QUrl& url);
    void applyLinkPreview(const QString& id, quint64 session, const platform::LinkPreview& preview,
                          const QByteArray& jpeg);

    // --- Card interaction (shelf/card_interaction.cpp)
    void cardClick(PasteCard* card, Qt::KeyboardModifiers modifiers);
    bool highlightCardForMenu(PasteCard* card);
    QMenu* clipMenu(int index);
    QVariantList selectedClips() const;
    std::optional<QVariantMap> selectedClip() const;
    QWidget* anchorFor(const std::optional<QVariantMap>& clip);
    QMimeData* dragData(const QVariantList& formats) const;

    // --- Keyboard (shelf/keys.cpp)
    bool key(QKeyEvent* event);

    // --- Deleting clips (shelf/deletion.cpp)
    void remove(const QVariantList& clips);

    // --- Sync (sync/)
    void poll();
    void resumeAccountHistory();
    void enqueue(const QVariantMap& change);
    void flush();
    void account();

    platform::Platform& platform;
    Defaults defaults;

    // Application state, in the order the rest of Tavo documents it.
    platform::StatusItem* status = nullptr;
    HistoryPanel* panel = nullptr;
    QWidget* background = nullptr;
    bool statusShowsPause = false;
    QWidget* toolbar = nullptr;
    ShelfScrollView* scroll = nullptr;
    QCache<QString, QImage> thumbnails{80}; // a null image: the file has none
    QCache<QString, QIcon> applicationIcons{64};
    QSet<QString> thumbnailRequests;
    QString deviceName;
    QLineEdit* search = nullptr;
    QComboBox* types = nullptr;
    QComboBox* sources = nullptr;
    QComboBox* dates = nullptr;
    QLabel* notice = nullptr;
    std::optional<platform::RunningApp> target;
    std::optional<platform::RunningApp> lastTarget;
    QVariantList objects;
    QVariantList visible;
    std::set<int> selection;
    QVariantList pending;
    QVariantList guestHistory;
    QVariantMap savedQueues;
    QString historyFile;
    bool localStorageReady = false;
    std::optional<QString> token;
    std::optional<QString> email;
    QString endpoint;
    std::optional<QString> message;
    std::optional<QString> revision;
    bool busy = false;
    bool shelfOpen = false;
    bool accountBusy = false;
    bool animatingDeletion = false;
    quint64 shelfTransition = 0;
    QMetaObject::Connection outsideMonitor;
    quint64 version = 0;
    qint64 changes = 0;
    qint64 pauseUntil = 0;
    std::optional<int> historyKey;
    LocalEventMonitor* monitor = nullptr;
    QWidget* editor = nullptr;
    QTextEdit* editorText = nullptr;
    std::optional<QVariantMap> editing;
    QUndoStack* undo = nullptr;
    TavoSnipe* activeSnipe = nullptr;

  private:
    // Removes every record equal to this one from the list; the caller stores the result.
    void removeObject(const QVariantMap& record);
    // After a list change while signed out: the guest history is the list, on disk.
    void storeGuestHistory();

    QTimer captureTimer_;
    QTimer pollTimer_;
    QTimer captureSoon_;
    // Text recognition: one low-priority thread that keeps its engine.
    QThreadPool recognition_;
    // File thumbnails are made off the main thread too.
    QThreadPool thumbnailing_;
    // Decoded card pictures, so a refresh does not decode them again; cost in KiB.
    mutable QCache<QString, QImage> pictures_{64 * 1024};
};

// 64 lower-case hexadecimal digits of the SHA-256 of the text's UTF-8 bytes.
QString StorageKey(const QString& text);

// Handles a press of a global shortcut: toggles the shelf for Tavo's own
// identity and returns 0; anything else is left to others (-9874).
int HotKey(Tavo* tavo, quint32 signature, quint32 id);

// Identity of Tavo's shortcut: "Tavo" as a big-endian four-character code, and 1.
inline constexpr quint32 HotKeySignature = 0x5461766F;
inline constexpr quint32 HotKeyId = 1;
inline constexpr int EventNotHandled = -9874;
