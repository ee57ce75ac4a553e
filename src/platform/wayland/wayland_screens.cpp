#include "platform/wayland/wayland_screens.h"

#include "platform/wayland/shm_picture.h"
#include "platform/wayland/wayland_connection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QTimer>

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// Version 3 lists every buffer type before a copy may start; earlier ones
// offer shared memory alone, in a single buffer event.
constexpr uint32_t ScreencopyVersion = 3;
// The version that names an output.
constexpr uint32_t OutputVersion = 4;

} // namespace

// An output bound for one grab: outputs come and go between grabs, and what
// the compositor says of one arrives when it is bound.
struct Output {
    wl_output* proxy = nullptr;
    WaylandOutputInfo info;
    ~Output() {
        if (wl_output_get_version(proxy) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(proxy);
        else
            wl_output_destroy(proxy);
    }
};

// One output's copy: the buffer types the compositor lists, then the buffer
// Tavo gives it, then whether it was filled.
struct WaylandScreens::Frame {
    Grab* grab = nullptr;
    QString screenId;
    zwlr_screencopy_frame_v1* proxy = nullptr;
    std::optional<ShmLayout> layout; // the first shared-memory buffer Tavo can read
    int fd = -1;
    void* memory = MAP_FAILED;
    qsizetype size = 0;
    wl_buffer* buffer = nullptr;
    bool finished = false;
    ~Frame() {
        if (proxy) zwlr_screencopy_frame_v1_destroy(proxy);
        if (buffer) wl_buffer_destroy(buffer);
        if (memory != MAP_FAILED) munmap(memory, size_t(size));
        if (fd >= 0) close(fd);
    }
};

struct WaylandScreens::Grab {
    WaylandScreens* owner = nullptr;
    quint64 id = 0;
    std::function<void(const platform::ScreenPictures&)> done;
    wl_callback* described = nullptr; // answered once every output described itself
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<std::unique_ptr<Frame>> frames;
    platform::ScreenPictures pictures;
    ~Grab() {
        frames.clear();
        if (described) wl_callback_destroy(described);
    }
};

QList<int> MatchOutputs(const QList<platform::ScreenInfo>& screens,
                        const QList<WaylandOutputInfo>& outputs) {
    QList<int> matches;
    for (const platform::ScreenInfo& screen : screens) {
        const auto named = std::find_if(outputs.begin(), outputs.end(), [&](const auto& output) {
            return !output.name.isEmpty() && output.name == screen.id;
        });
        const auto placed = std::find_if(outputs.begin(), outputs.end(), [&](const auto& output) {
            return output.position == screen.geometry.topLeft();
        });
        if (named != outputs.end())
            matches.append(int(named - outputs.begin()));
        else if (placed != outputs.end())
            matches.append(int(placed - outputs.begin()));
        else
            matches.append(screens.size() == 1 && outputs.size() == 1 ? 0 : -1);
    }
    return matches;
}

std::unique_ptr<WaylandScreens> WaylandScreens::bind(WaylandConnection& connection,
                                                     const platform::TrayIcon& trayIcon) {
    const WaylandGlobals& globals = connection.globals();
    if (!connection.isConnected() || !globals.screencopy || !globals.shm) return nullptr;
    std::unique_ptr<WaylandScreens> screens(new WaylandScreens(connection, trayIcon));
    screens->bindManagers();
    return screens;
}

WaylandScreens::WaylandScreens(WaylandConnection& connection, const platform::TrayIcon& trayIcon)
    : X11Screens(trayIcon), connection_(connection) {
    // Nothing more will come: what was copied so far is all there is.
    QObject::connect(&connection, &WaylandConnection::lost, &guard_, [this] { settleAll(); });
    // The managers first, so that a grab asked for as the others settle
    // goes to the new connection.
    QObject::connect(&connection, &WaylandConnection::reconnected, &guard_, [this] {
        releaseManagers();
        bindManagers();
        settleAll();
    });
}

WaylandScreens::~WaylandScreens() {
    grabs_.clear();
    releaseManagers();
    connection_.flush();
}

void WaylandScreens::bindManagers() {
    const WaylandGlobals& globals = connection_.globals();
    if (!globals.screencopy || !globals.shm) return;
    manager_ = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
        connection_.registry(), globals.screencopy->name, &zwlr_screencopy_manager_v1_interface,
        std::min(globals.screencopy->version, ScreencopyVersion)));
    // The formats it announces are not needed: each frame names its own.
    shm_ = static_cast<wl_shm*>(
        wl_registry_bind(connection_.registry(), globals.shm->name, &wl_shm_interface, 1));
}

void WaylandScreens::releaseManagers() {
    if (manager_) zwlr_screencopy_manager_v1_destroy(std::exchange(manager_, nullptr));
    if (shm_) wl_shm_destroy(std::exchange(shm_, nullptr));
}

void WaylandScreens::settleAll() {
    while (!grabs_.empty())
        settle(grabs_.front()->id);
}

void WaylandScreens::grab(std::function<void(const platform::ScreenPictures&)> done) {
    if (!connection_.isConnected() || !manager_) return done({});
    auto grab = std::make_unique<Grab>();
    grab->owner = this;
    grab->id = ++lastId_;
    grab->done = std::move(done);
    static const wl_output_listener outputListener = {
        [](void* output, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
           const char*, int32_t) { static_cast<Output*>(output)->info.position = QPoint(x, y); },
        [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
        [](void*, wl_output*) {},
        [](void*, wl_output*, int32_t) {},
        [](void* output, wl_output*, const char* name) {
            static_cast<Output*>(output)->info.name = QString::fromUtf8(name);
        },
        [](void*, wl_output*, const char*) {},
    };
    for (const WaylandGlobal& global : connection_.globals().outputs) {
        auto output = std::make_unique<Output>();
        output->proxy = static_cast<wl_output*>(
            wl_registry_bind(connection_.registry(), global.name, &wl_output_interface,
                             std::min(global.version, OutputVersion)));
        wl_output_add_listener(output->proxy, &outputListener, output.get());
        grab->outputs.push_back(std::move(output));
    }
    // The compositor describes each output as it is bound, before it answers this.
    grab->described = wl_display_sync(connection_.display());
    static const wl_callback_listener describedListener = {
        [](void* grab, wl_callback*, uint32_t) {
            auto* g = static_cast<Grab*>(grab);
            g->owner->capture(*g);
        },
    };
    wl_callback_add_listener(grab->described, &describedListener, grab.get());
    QTimer::singleShot(Patience, Qt::PreciseTimer, &guard_, [this, id = grab->id] { settle(id); });
    grabs_.push_back(std::move(grab));
    connection_.flush();
}

void WaylandScreens::capture(Grab& grab) {
    wl_callback_destroy(std::exchange(grab.described, nullptr));
    QList<WaylandOutputInfo> outputs;
    for (const auto& output : grab.outputs)
        outputs.append(output->info);
    const QList<platform::ScreenInfo> screens = this->screens();
    const QList<int> matches = MatchOutputs(screens, outputs);
    static const zwlr_screencopy_frame_v1_listener listener = {
        [](void* frame, zwlr_screencopy_frame_v1* proxy, uint32_t format, uint32_t width,
           uint32_t height, uint32_t stride) {
            auto* f = static_cast<Frame*>(frame);
            if (!f->layout && ReadableShmFormat(format))
                f->layout = ShmLayout{format, width, height, stride, false};
            // Before version 3 this one event is all the compositor lists.
            if (zwlr_screencopy_frame_v1_get_version(proxy) < 3) f->grab->owner->copy(*f);
        },
        [](void* frame, zwlr_screencopy_frame_v1*, uint32_t flags) {
            auto* f = static_cast<Frame*>(frame);
            if (f->layout) f->layout->yInverted = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        },
        [](void* frame, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
            auto* f = static_cast<Frame*>(frame);
            f->grab->owner->copied(*f, true);
        },
        [](void* frame, zwlr_screencopy_frame_v1*) {
            auto* f = static_cast<Frame*>(frame);
            f->grab->owner->copied(*f, false);
        },
        [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
        [](void* frame, zwlr_screencopy_frame_v1*) {
            auto* f = static_cast<Frame*>(frame);
            f->grab->owner->copy(*f);
        },
    };
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (matches[i] < 0) continue;
        auto frame = std::make_unique<Frame>();
        frame->grab = &grab;
        frame->screenId = screens[i].id;
        // The pointer stays out of the picture, as on X11.
        frame->proxy = zwlr_screencopy_manager_v1_capture_output(
            manager_, 0, grab.outputs[size_t(matches[i])]->proxy);
        zwlr_screencopy_frame_v1_add_listener(frame->proxy, &listener, frame.get());
        grab.frames.push_back(std::move(frame));
    }
    if (grab.frames.empty()) return settle(grab.id);
    connection_.flush();
}

void WaylandScreens::copy(Frame& frame) {
    const std::optional<qsizetype> size =
        frame.layout ? ShmBufferSize(*frame.layout) : std::nullopt;
    if (!size || frame.buffer) return copied(frame, false);
    frame.size = *size;
    frame.fd = memfd_create("tavo-screen", MFD_CLOEXEC);
    if (frame.fd < 0 || ftruncate(frame.fd, frame.size) != 0) return copied(frame, false);
    frame.memory =
        mmap(nullptr, size_t(frame.size), PROT_READ | PROT_WRITE, MAP_SHARED, frame.fd, 0);
    if (frame.memory == MAP_FAILED) return copied(frame, false);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, frame.fd, int32_t(frame.size));
    const ShmLayout& layout = *frame.layout;
    frame.buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(layout.width), int32_t(layout.height),
                                             int32_t(layout.stride), layout.format);
    // The buffer keeps the memory shared; the pool is only how it was made.
    wl_shm_pool_destroy(pool);
    zwlr_screencopy_frame_v1_copy(frame.proxy, frame.buffer);
    connection_.flush();
}

void WaylandScreens::copied(Frame& frame, bool ready) {
    if (frame.finished) return;
    frame.finished = true;
    Grab& grab = *frame.grab;
    if (ready && frame.layout && frame.memory != MAP_FAILED) {
        const QImage picture = ShmPicture(static_cast<const uchar*>(frame.memory), *frame.layout);
        if (!picture.isNull()) grab.pictures.byId.insert(frame.screenId, picture);
    }
    if (std::all_of(grab.frames.begin(), grab.frames.end(),
                    [](const auto& f) { return f->finished; }))
        settle(grab.id);
}

void WaylandScreens::settle(quint64 id) {
    const auto it = std::find_if(grabs_.begin(), grabs_.end(),
                                 [id](const auto& grab) { return grab->id == id; });
    if (it == grabs_.end()) return; // settled already
    const std::unique_ptr<Grab> grab = std::move(*it);
    grabs_.erase(it);
    grab->done(grab->pictures);
}
