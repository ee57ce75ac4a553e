#include "platform/x11/clipboard_reader.h"

#include "platform/desktop/mime_mapping.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QString>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

struct EventFree {
    void operator()(void* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventFree>;

class Reader {
  public:
    Reader(xcb_connection_t* c, const X11ClipboardCopy& copy, std::function<bool()> stillWanted)
        : c_(c), copy_(copy), stillWanted_(std::move(stillWanted)) {}
    ~Reader() {
        if (window_ != XCB_NONE) xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }

    // The offered MIME types of interest, from one TARGETS request.
    ClipboardContents targets() {
        ClipboardContents contents;
        if (!prepare()) return contents;
        const auto targets = convert(atoms_.value(QStringLiteral("TARGETS")), 1 << 20);
        contents.ownerChanged = !stillOwned();
        if (!targets || tooLarge_ || contents.ownerChanged) {
            contents.ownerGaveUp = gaveUp_;
            return contents;
        }
        // Only atoms are compared: naming every target would be a round trip each.
        QSet<xcb_atom_t> offered;
        const auto* list = reinterpret_cast<const xcb_atom_t*>(targets->constData());
        for (qsizetype i = 0; i < targets->size() / qsizetype(sizeof(xcb_atom_t)); ++i)
            offered.insert(list[i]);
        for (const QString& name : MimeTypesOfInterest())
            if (offered.contains(atoms_.value(name)) && !contents.offered.contains(name))
                contents.offered.append(name);
        return contents;
    }

    ClipboardContents formats(const QStringList& offered) {
        if (!prepare()) {
            ClipboardContents contents;
            contents.offered = offered;
            return contents;
        }
        // A request goes to whoever owns the clipboard when it arrives: once
        // another window has taken it, asking on for this copy would ask a
        // newer one (a password, say) for its contents before its types were
        // seen. So the owner is checked before each request, and once after
        // the last: an owner that ignores timestamps and took the clipboard
        // just before a request has answered it in this copy's name.
        bool changed = false;
        ClipboardContents contents =
            ReadClipboardFormats(offered, [&](const QString& mime, qsizetype limit) {
                if (!stillOwned()) {
                    changed = true;
                    return FormatAnswer{std::nullopt, true, false}; // no longer wanted
                }
                std::optional<QByteArray> bytes = convert(atoms_.value(mime), limit);
                return FormatAnswer{std::move(bytes), gaveUp_, tooLarge_};
            });
        // What was read may be the newer copy's, and is not kept for this one.
        if (changed || !stillOwned()) {
            contents.ownerChanged = true;
            contents.reads.clear();
        }
        return contents;
    }

  private:
    bool prepare() {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        if (!screen) return false;
        window_ = xcb_generate_id(c_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        QStringList names = MimeTypesOfInterest();
        names += {QStringLiteral("CLIPBOARD"), QStringLiteral("TARGETS"), QStringLiteral("INCR"),
                  QStringLiteral("TAVO_CLIPBOARD_READ")};
        QList<xcb_intern_atom_cookie_t> cookies;
        for (const QString& name : names) {
            const QByteArray latin = name.toLatin1();
            cookies.append(xcb_intern_atom(c_, 0, uint16_t(latin.size()), latin.constData()));
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookies[i], nullptr);
            if (!reply) return false;
            atoms_.insert(names[i], reply->atom);
            std::free(reply);
        }
        selection_ = atoms_.value(QStringLiteral("CLIPBOARD"));
        property_ = atoms_.value(QStringLiteral("TAVO_CLIPBOARD_READ"));
        return true;
    }

    // Whether the window the read is for still owns the clipboard.
    bool stillOwned() {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        const bool same = reply && reply->owner == copy_.owner;
        std::free(reply);
        return same;
    }

    // The next event that matches, within the time; nullptr when none came, the
    // connection broke or the read is no longer wanted.
    template <typename Match> Event waitFor(Match matches, QDeadlineTimer deadline) {
        const int fd = xcb_get_file_descriptor(c_);
        for (;;) {
            while (Event event{xcb_poll_for_event(c_)})
                if (matches(event.get())) return event;
            if (xcb_connection_has_error(c_) || deadline.hasExpired() || !stillWanted_())
                return nullptr;
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, int(std::min<qint64>(deadline.remainingTime(), 50)));
        }
    }

    // The target's bytes; nullopt when the owner has no such format, or it
    // holds more than limit bytes (then tooLarge_).
    std::optional<QByteArray> convert(xcb_atom_t target, qsizetype limit) {
        xcb_delete_property(c_, window_, property_);
        xcb_convert_selection(c_, window_, selection_, target, property_, copy_.since);
        xcb_flush(c_);
        const Event event = waitFor(
            [this](xcb_generic_event_t* e) {
                return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                       reinterpret_cast<xcb_selection_notify_event_t*>(e)->requestor == window_;
            },
            QDeadlineTimer(AnswerTimeoutMs));
        if (!event) {
            gaveUp_ = true;
            return std::nullopt;
        }
        if (reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property == XCB_NONE)
            return std::nullopt;
        bool incremental = false;
        std::optional<QByteArray> bytes = takeProperty(limit, &incremental);
        if (incremental) return readIncrementally(limit);
        return bytes;
    }

    // Reads and deletes the property; incremental: the owner sends it in
    // parts. More than limit bytes: nullopt, and tooLarge_.
    std::optional<QByteArray> takeProperty(qsizetype limit, bool* incremental = nullptr) {
        // A word more than the limit allows tells a longer value from one that fits.
        const uint32_t words = uint32_t(std::clamp<qsizetype>(limit / 4 + 2, 0, 1 << 24));
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, words),
            nullptr);
        xcb_delete_property(c_, window_, property_);
        xcb_flush(c_);
        if (!reply) return std::nullopt;
        if (incremental) *incremental = reply->type == atoms_.value(QStringLiteral("INCR"));
        const int length = xcb_get_property_value_length(reply);
        if ((!incremental || !*incremental) && (length > limit || reply->bytes_after > 0)) {
            std::free(reply);
            tooLarge_ = true;
            return std::nullopt;
        }
        QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)), length);
        std::free(reply);
        return bytes;
    }

    // The parts of a long answer, each announced by a new value of the property,
    // until an empty one; past the limit the rest is left unread (tooLarge_).
    std::optional<QByteArray> readIncrementally(qsizetype limit) {
        QByteArray bytes;
        for (;;) {
            const Event part = waitFor(
                [this](xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                    const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    return notify->window == window_ && notify->atom == property_ &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
                },
                QDeadlineTimer(AnswerTimeoutMs));
            if (!part) {
                gaveUp_ = true;
                return std::nullopt;
            }
            const auto chunk = takeProperty(limit - bytes.size());
            if (tooLarge_) return std::nullopt;
            if (!chunk) { // the connection or the window broke: a part is missing
                gaveUp_ = true;
                return std::nullopt;
            }
            if (chunk->isEmpty()) return bytes;
            bytes += *chunk;
        }
    }

    xcb_connection_t* c_;
    X11ClipboardCopy copy_;
    std::function<bool()> stillWanted_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE, property_ = XCB_NONE;
    QHash<QString, xcb_atom_t> atoms_;
    bool gaveUp_ = false, tooLarge_ = false;
};

// Runs a read on an X connection of its own.
template <typename Read> ClipboardContents onOwnConnection(Read read) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ClipboardContents contents;
    if (!xcb_connection_has_error(c)) contents = read(c);
    xcb_disconnect(c);
    return contents;
}

} // namespace

ClipboardContents ReadX11ClipboardTargets(const X11ClipboardCopy& copy,
                                          const std::function<bool()>& stillWanted) {
    return onOwnConnection(
        [&](xcb_connection_t* c) { return Reader(c, copy, stillWanted).targets(); });
}

ClipboardContents ReadX11ClipboardFormats(const X11ClipboardCopy& copy, const QStringList& offered,
                                          const std::function<bool()>& stillWanted) {
    return onOwnConnection(
        [&](xcb_connection_t* c) { return Reader(c, copy, stillWanted).formats(offered); });
}
