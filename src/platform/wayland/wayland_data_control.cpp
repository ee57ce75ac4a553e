#include "platform/wayland/wayland_data_control.h"

#include "platform/wayland/wayland_connection.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QSet>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace {

// The names one protocol gives its objects and requests, so that one
// implementation below serves both.
#define TAVO_DATA_CONTROL_NAMES(Name, prefix, primarySince)                                        \
    struct Name {                                                                                  \
        /* the first version of the manager whose devices set the primary selection */             \
        static constexpr uint32_t primaryVersion = primarySince;                                   \
        using Manager = prefix##_manager_v1;                                                       \
        using Device = prefix##_device_v1;                                                         \
        using Source = prefix##_source_v1;                                                         \
        using Offer = prefix##_offer_v1;                                                           \
        using DeviceListener = prefix##_device_v1_listener;                                        \
        using SourceListener = prefix##_source_v1_listener;                                        \
        static const wl_interface* managerInterface() { return &prefix##_manager_v1_interface; }   \
        static Device* device(Manager* m, wl_seat* seat) {                                         \
            return prefix##_manager_v1_get_data_device(m, seat);                                   \
        }                                                                                          \
        static Source* source(Manager* m) { return prefix##_manager_v1_create_data_source(m); }    \
        static void destroy(Manager* m) { prefix##_manager_v1_destroy(m); }                        \
        static void destroy(Device* d) { prefix##_device_v1_destroy(d); }                          \
        static void destroy(Source* s) { prefix##_source_v1_destroy(s); }                          \
        static void destroy(Offer* o) { prefix##_offer_v1_destroy(o); }                            \
        static void listen(Device* d, const DeviceListener* l, void* data) {                       \
            prefix##_device_v1_add_listener(d, l, data);                                           \
        }                                                                                          \
        static void listen(Source* s, const SourceListener* l, void* data) {                       \
            prefix##_source_v1_add_listener(s, l, data);                                           \
        }                                                                                          \
        static void offer(Source* s, const char* mime) { prefix##_source_v1_offer(s, mime); }      \
        static void select(Device* d, Source* s) { prefix##_device_v1_set_selection(d, s); }       \
        static void selectPrimary(Device* d, Source* s) {                                          \
            prefix##_device_v1_set_primary_selection(d, s);                                        \
        }                                                                                          \
        static void receive(Offer* o, const char* mime, int fd) {                                  \
            prefix##_offer_v1_receive(o, mime, fd);                                                \
        }                                                                                          \
    };
TAVO_DATA_CONTROL_NAMES(ExtNames, ext_data_control,
                        EXT_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION)
TAVO_DATA_CONTROL_NAMES(WlrNames, zwlr_data_control,
                        ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION)
#undef TAVO_DATA_CONTROL_NAMES

// The MIME types a device looks for, as the compositor spells them; shared
// with its offers, which may outlive it.
using WantedTypes = std::shared_ptr<const QSet<QByteArray>>;

// A copy may announce any number of types, thousands of them, in any order;
// an offer keeps the few Tavo looks for, wherever they come. Keeping a count
// of types instead would let the types in front push out the text behind
// them, or a password manager's marker.
template <typename P> class Offer : public DataControlOffer {
  public:
    Offer(typename P::Offer* offer, WantedTypes wanted)
        : offer_(offer), wanted_(std::move(wanted)) {
        // The compositor tells all of a copy's types at once, and a copy of
        // tens of thousands fills Tavo's socket unless Tavo hears each about
        // as fast as it is told. Hence a dispatcher rather than a listener:
        // libwayland hands a listener its arguments through libffi, which
        // costs more than the rest of hearing a type. On headless sway Tavo
        // keeps up with 50,000 types so, with a listener with 10,000.
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(offer_), &Offer::dispatch, nullptr,
                                this);
    }
    ~Offer() override { P::destroy(offer_); }
    void receive(const QString& mime, int fd) override {
        P::receive(offer_, mime.toUtf8().constData(), fd);
    }

  private:
    // The offer's one event: another MIME type.
    static int dispatch(const void*, void* proxy, uint32_t, const wl_message*,
                        wl_argument* arguments) {
        static_cast<Offer*>(wl_proxy_get_user_data(static_cast<wl_proxy*>(proxy)))
            ->offered(arguments[0].s);
        return 0;
    }
    void offered(const char* mime) {
        const QByteArray name = QByteArray::fromRawData(mime, qsizetype(std::strlen(mime)));
        if (!wanted_->contains(name)) return;
        const QString type = QString::fromUtf8(name);
        if (!mimeTypes_.contains(type)) mimeTypes_.append(type);
    }

    typename P::Offer* offer_;
    WantedTypes wanted_;
};

template <typename P> class Source : public DataControlSource {
  public:
    Source(typename P::Source* source, DataControlDevice::Send send,
           std::function<void()> cancelled)
        : source_(source), send_(std::move(send)), cancelled_(std::move(cancelled)) {
        static const typename P::SourceListener listener = {&Source::sendAsked,
                                                            &Source::wasCancelled};
        P::listen(source_, &listener, this);
    }
    ~Source() override { P::destroy(source_); }
    typename P::Source* proxy() const { return source_; }

  private:
    static void sendAsked(void* self, typename P::Source*, const char* mime, int32_t fd) {
        static_cast<Source*>(self)->send_(QString::fromUtf8(mime), fd);
    }
    static void wasCancelled(void* self, typename P::Source*) {
        static_cast<Source*>(self)->cancelled_();
    }
    typename P::Source* source_;
    DataControlDevice::Send send_;
    std::function<void()> cancelled_;
};

template <typename P> class Device : public DataControlDevice {
  public:
    Device(WaylandConnection& connection, wl_seat* seat, typename P::Manager* manager,
           const QStringList& wanted, SelectionChanged changed)
        : connection_(connection), seat_(seat), manager_(manager), changed_(std::move(changed)),
          primary_(wl_proxy_get_version(reinterpret_cast<wl_proxy*>(manager)) >=
                   P::primaryVersion) {
        QSet<QByteArray> names;
        for (const QString& type : wanted)
            names.insert(type.toUtf8());
        wanted_ = std::make_shared<const QSet<QByteArray>>(std::move(names));
        device_ = P::device(manager_, seat_);
        static const typename P::DeviceListener listener = {
            &Device::introduced, &Device::selected, &Device::finished, &Device::primarySelected};
        P::listen(device_, &listener, this);
        connection_.flush();
    }
    ~Device() override {
        newest_.reset();
        if (device_) P::destroy(device_);
        P::destroy(manager_);
        wl_seat_destroy(seat_);
        connection_.flush();
    }

    std::unique_ptr<DataControlSource> createSource(const QStringList& mimeTypes, Send send,
                                                    std::function<void()> cancelled) override {
        auto source =
            std::make_unique<Source<P>>(P::source(manager_), std::move(send), std::move(cancelled));
        for (const QString& mime : mimeTypes)
            P::offer(source->proxy(), mime.toUtf8().constData());
        return source;
    }

    void setSelection(DataControlSource& source) override {
        if (device_) P::select(device_, static_cast<Source<P>&>(source).proxy());
        connection_.flush();
    }

    bool offersPrimarySelection() const override { return primary_ && device_; }

    void setPrimarySelection(DataControlSource& source) override {
        if (offersPrimarySelection())
            P::selectPrimary(device_, static_cast<Source<P>&>(source).proxy());
        connection_.flush();
    }

    bool announcing() const override { return newest_ != nullptr; }

  private:
    // Each offer is introduced, with its MIME types, before it is made the selection.
    static void introduced(void* self, typename P::Device*, typename P::Offer* offer) {
        auto* device = static_cast<Device*>(self);
        device->newest_ = std::make_unique<Offer<P>>(offer, device->wanted_);
    }
    static void selected(void* self, typename P::Device*, typename P::Offer* offer) {
        auto* device = static_cast<Device*>(self);
        if (!offer) return device->changed_(nullptr);
        if (device->newest_) device->changed_(std::move(device->newest_));
    }
    // The primary selection is not recorded, as on X11: its offers, Tavo's
    // own among them, go unread.
    static void primarySelected(void* self, typename P::Device*, typename P::Offer* offer) {
        auto* device = static_cast<Device*>(self);
        if (offer) device->newest_.reset();
    }
    // The seat went: no more selections come.
    static void finished(void* self, typename P::Device*) {
        auto* device = static_cast<Device*>(self);
        P::destroy(device->device_);
        device->device_ = nullptr;
    }

    WaylandConnection& connection_;
    wl_seat* seat_;
    typename P::Manager* manager_;
    SelectionChanged changed_;
    WantedTypes wanted_;
    typename P::Device* device_ = nullptr;
    std::unique_ptr<Offer<P>> newest_;
    // Whether the manager was bound at a version whose devices set it.
    bool primary_;
};

template <typename P>
std::unique_ptr<DataControlDevice> open(WaylandConnection& connection, const WaylandGlobal& global,
                                        const QStringList& wanted,
                                        DataControlDevice::SelectionChanged changed) {
    const WaylandGlobal& seat = *connection.globals().seat;
    // Version 1 of the seat is enough: Tavo reads no input. Data control is
    // bound as far as the version that sets the primary selection, which
    // some terminals paste; as on X11, what others put there is not read.
    auto* seatProxy = static_cast<wl_seat*>(
        wl_registry_bind(connection.registry(), seat.name, &wl_seat_interface, 1));
    auto* manager = static_cast<typename P::Manager*>(
        wl_registry_bind(connection.registry(), global.name, P::managerInterface(),
                         std::min(global.version, P::primaryVersion)));
    return std::make_unique<Device<P>>(connection, seatProxy, manager, wanted, std::move(changed));
}

} // namespace

std::unique_ptr<DataControlDevice> OpenDataControl(WaylandConnection& connection,
                                                   const QStringList& wanted,
                                                   DataControlDevice::SelectionChanged changed) {
    if (!OffersDataControl(connection)) return nullptr;
    const WaylandGlobals& globals = connection.globals();
    if (globals.extDataControl)
        return open<ExtNames>(connection, *globals.extDataControl, wanted, std::move(changed));
    if (globals.wlrDataControl)
        return open<WlrNames>(connection, *globals.wlrDataControl, wanted, std::move(changed));
    return nullptr;
}

bool OffersDataControl(const WaylandConnection& connection) {
    const WaylandGlobals& globals = connection.globals();
    return connection.isConnected() && globals.seat &&
           (globals.extDataControl || globals.wlrDataControl);
}
