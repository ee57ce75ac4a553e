#pragma once
// The data-control protocol, through which a client that has no window reads
// and sets the clipboard: ext_data_control_manager_v1 where the compositor
// offers it, else zwlr_data_control_manager_v1, its forerunner. The two speak
// the same requests and events under different names; the clipboard sees one.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class WaylandConnection;

// Another program's copy as the compositor describes it, once it is the selection.
class DataControlOffer {
  public:
    virtual ~DataControlOffer() = default;
    // The MIME types the copy offers of those the device looks for, each
    // once, in the owner's order.
    const QStringList& mimeTypes() const { return mimeTypes_; }
    // Asks the owner to write one MIME type into fd, the write end of a
    // pipe; the fd stays the caller's to close.
    virtual void receive(const QString& mime, int fd) = 0;

  protected:
    QStringList mimeTypes_;
};

// Tavo's own copy, offered until another replaces it or the object goes.
class DataControlSource {
  public:
    virtual ~DataControlSource() = default;
};

class DataControlDevice {
  public:
    // A program asks for one MIME type of Tavo's copy, to be written into fd,
    // which is handed over to be closed once written.
    using Send = std::function<void(const QString& mime, int fd)>;
    // The selection changed: the new copy, or nullptr when the clipboard was
    // emptied (its owner went away).
    using SelectionChanged = std::function<void(std::unique_ptr<DataControlOffer>)>;

    virtual ~DataControlDevice() = default;
    // A copy of Tavo's offering these MIME types. cancelled: it is no longer the selection.
    virtual std::unique_ptr<DataControlSource> createSource(const QStringList& mimeTypes, Send send,
                                                            std::function<void()> cancelled) = 0;
    // Makes the source the clipboard's contents.
    virtual void setSelection(DataControlSource& source) = 0;
    // Whether the compositor lets setPrimarySelection work: not where it
    // speaks only the first version of wlr data control.
    virtual bool offersPrimarySelection() const = 0;
    // Makes a source, never made the clipboard's, the primary selection.
    virtual void setPrimarySelection(DataControlSource& source) = 0;
    // Whether the compositor began telling of a copy and has not yet made
    // it the selection: its MIME types are still arriving.
    virtual bool announcing() const = 0;
};

// Whether the compositor offers data control, and a seat for it.
bool OffersDataControl(const WaylandConnection& connection);

// The clipboard of the compositor's first seat; nullptr when the compositor
// offers no data control or no seat. Its offers keep, of the MIME types a
// copy announces, those in wanted, whatever else it announces and in what
// number. Events arrive on the UI thread, as the connection is dispatched there.
std::unique_ptr<DataControlDevice> OpenDataControl(WaylandConnection& connection,
                                                   const QStringList& wanted,
                                                   DataControlDevice::SelectionChanged changed);
