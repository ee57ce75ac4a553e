#pragma once
// Another program's clipboard, played by the test itself on an X connection
// of its own: an owner that does exactly what the test needs, and ends as a
// program does when the test lets it go.

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>

// Another program's clipboard played from a thread on an X connection of its
// own; what it does with each event is the kind of owner's. A subclass calls
// startServing() once made and stopServing() before it goes.
class RawOwner {
  public:
    RawOwner() : c_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        utf8_ = atom("UTF8_STRING");
    }
    virtual ~RawOwner() { xcb_disconnect(c_); }

  protected:
    virtual void handle(xcb_generic_event_t* event) = 0;

    void startServing() {
        xcb_flush(c_);
        thread_ = std::thread([this] { serve(); });
    }
    void stopServing() {
        stop_ = true;
        thread_.join();
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    // The X server's time now, as an owner that follows ICCCM takes the
    // clipboard at: that of a change to a property of its own window. Only
    // before serving, which would take the event.
    xcb_timestamp_t serverTime() {
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, window_, XCB_CW_EVENT_MASK, &events);
        const xcb_atom_t stamp = atom("RAW_OWNER_TIME");
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, stamp, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(c_);
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        while (time == XCB_CURRENT_TIME) {
            xcb_generic_event_t* event = xcb_wait_for_event(c_);
            if (!event) break; // the connection broke
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notify->atom == stamp)
                time = notify->time;
            std::free(event);
        }
        return time;
    }

    // Tells the requestor its answer is in property (XCB_NONE: refused).
    void answered(const xcb_selection_request_event_t& request, xcb_atom_t property) {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(c_, 0, request.requestor, 0, reinterpret_cast<const char*>(&notify));
        xcb_flush(c_);
    }

    xcb_connection_t* c_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_, targets_, utf8_;

  private:
    void serve() {
        const int fd = xcb_get_file_descriptor(c_);
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                pollfd ready{fd, POLLIN, 0};
                ::poll(&ready, 1, 20);
                continue;
            }
            handle(event);
            std::free(event);
        }
    }

    std::thread thread_;
    std::atomic<bool> stop_ = false;
};
