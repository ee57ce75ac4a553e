#pragma once
// The clipboard on a Wayland desktop, through data control: every copy is
// seen and read whatever window has the focus, and Tavo's own copies are
// offered without one.

#include "platform/desktop/snapshot_clipboard.h"
#include "platform/wayland/wayland_data_control.h"

#include <QThreadPool>

#include <memory>

class WaylandConnection;

// Offered with every copy of Tavo's own. The compositor reports Tavo's
// selections back to it like any other program's, and may report another
// program's copy made in the same instant first; this type tells them apart
// whatever the order.
inline const QString OwnCopyMimeType = QStringLiteral("application/x-tavo-own-copy");

class WaylandClipboard : public SnapshotClipboard {
    Q_OBJECT
  public:
    // Nullptr when the compositor offers no data control (or no seat).
    static std::unique_ptr<WaylandClipboard> open(WaylandConnection& connection);
    ~WaylandClipboard() override;

  private:
    explicit WaylandClipboard(WaylandConnection& connection);
    void openDevice();
    void reconnected();
    void selectionChanged(std::unique_ptr<DataControlOffer> offer);
    Read typesRead() override;
    bool typesComeWithTheCopy() const override { return true; }
    bool newerCopiesCutReadsShort() const override { return false; }
    Read formatsRead(const QStringList& offered) override;
    void offer(QMimeData* mime) override;
    bool offerPrimary(QMimeData* mime) override;
    // A source offering what mime holds, then the marker types.
    std::unique_ptr<DataControlSource> sourceFor(const QMimeData& mime, const QStringList& markers,
                                                 std::function<void()> cancelled);

    WaylandConnection& connection_;
    std::unique_ptr<DataControlDevice> device_;
    // The copy seen last, and the MIME types of interest it offers.
    std::unique_ptr<DataControlOffer> latest_;
    QStringList latestOffered_;
    bool startSeen_ = false;
    // Tavo's own copy while it is the selection.
    std::unique_ptr<DataControlSource> own_;
    quint64 ownWrites_ = 0;
    // The same for the primary selection.
    std::unique_ptr<DataControlSource> ownPrimary_;
    quint64 ownPrimaryWrites_ = 0;
    // Writes Tavo's copies to the programs that paste them.
    QThreadPool writers_;
};
