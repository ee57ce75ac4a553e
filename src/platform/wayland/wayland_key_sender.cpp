#include "platform/wayland/wayland_key_sender.h"

#include "platform/desktop/paste_keys.h"
#include "platform/wayland/wayland_connection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QList>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// A keymap and the paste keys in it, as text to upload.
struct PasteKeymap {
    QByteArray text; // with its terminating NUL, as the protocol wants it
    PasteKeyCodes keys;
};

// xkbcommon counts key codes from 8, as X did; the protocol speaks evdev's.
constexpr uint32_t EvdevOffset = 8;

// The first key that types sym without a modifier; 0 when none does.
xkb_keycode_t KeyOf(xkb_keymap* keymap, xkb_keysym_t sym) {
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i)
            if (syms[i] == sym) return code;
    }
    return 0;
}

// A US layout, whatever the user's is: the focused app reads the keys
// through the keymap of the keyboard that sent them, so any layout with a V
// pastes, and this one has it on its first level. The environment's XKB
// settings are ignored so that a layout without a Latin V cannot slip in.
std::optional<PasteKeymap> CompilePasteKeymap() {
    using Context = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
    using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;
    const Context context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
    if (!context) return std::nullopt;
    // libxkbcommon reports a layout it cannot find on standard error, which
    // Tavo keeps quiet.
    xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    xkb_context_set_log_fn(context.get(), [](xkb_context*, xkb_log_level, const char*, va_list) {});
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    const Keymap keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    if (!keymap) return std::nullopt;
    const xkb_keycode_t control = KeyOf(keymap.get(), XKB_KEY_Control_L);
    const xkb_keycode_t shift = KeyOf(keymap.get(), XKB_KEY_Shift_L);
    const xkb_keycode_t v = KeyOf(keymap.get(), XKB_KEY_v);
    const xkb_keycode_t insert = KeyOf(keymap.get(), XKB_KEY_Insert);
    const xkb_mod_index_t controlIndex = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_CTRL);
    const xkb_mod_index_t shiftIndex = xkb_keymap_mod_get_index(keymap.get(), XKB_MOD_NAME_SHIFT);
    if (control < EvdevOffset || shift < EvdevOffset || v < EvdevOffset || insert < EvdevOffset ||
        controlIndex == XKB_MOD_INVALID || shiftIndex == XKB_MOD_INVALID)
        return std::nullopt;
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) return std::nullopt;
    PasteKeymap out;
    out.text = QByteArray(text, qsizetype(std::strlen(text)) + 1);
    std::free(text);
    out.keys = {control - EvdevOffset, shift - EvdevOffset, v - EvdevOffset,
                insert - EvdevOffset,  1u << controlIndex,  1u << shiftIndex};
    return out;
}

// A file holding the bytes that nobody can change any more, as the
// compositor requires of a keymap it maps into its memory; -1 on failure.
int SealedFile(const QByteArray& bytes) {
    const int fd = memfd_create("tavo-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += n;
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

WaylandKeySender::WaylandKeySender(WaylandConnection& connection) : connection_(connection) {
    makeKeyboard();
    // A keyboard of the old connection's is gone with it.
    QObject::connect(&connection, &WaylandConnection::reconnected, &guard_, [this] {
        release();
        makeKeyboard();
    });
}

WaylandKeySender::~WaylandKeySender() {
    release();
    connection_.flush();
}

void WaylandKeySender::makeKeyboard() {
    const WaylandGlobals& globals = connection_.globals();
    if (!connection_.isConnected() || !globals.virtualKeyboard || !globals.seat) return;
    // Once: on a new connection the compositor's next events wait meanwhile.
    if (keymap_.isEmpty()) {
        const auto compiled = CompilePasteKeymap();
        if (!compiled) return;
        keymap_ = compiled->text;
        keys_ = compiled->keys;
    }
    const int fd = SealedFile(keymap_);
    if (fd < 0) return;
    manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(connection_.registry(), globals.virtualKeyboard->name,
                         &zwp_virtual_keyboard_manager_v1_interface, 1));
    // A keyboard needs nothing of its seat but its name, so the first version does.
    seat_ = static_cast<wl_seat*>(
        wl_registry_bind(connection_.registry(), globals.seat->name, &wl_seat_interface, 1));
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
    // libwayland sends a copy of the descriptor, so ours can go at once.
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   uint32_t(keymap_.size()));
    close(fd);
    clock_.start();
    // With the keymap the compositor adds the keyboard to the seat and tells
    // the apps, which then ask for its keys. Waiting for its answer here, at
    // launch, puts that long before the first paste instead of just ahead
    // of it.
    wl_display_roundtrip(connection_.display());
}

void WaylandKeySender::release() {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(std::exchange(keyboard_, nullptr));
    // Neither has a destructor request: only Tavo's side goes.
    if (manager_) zwp_virtual_keyboard_manager_v1_destroy(std::exchange(manager_, nullptr));
    if (seat_) wl_seat_destroy(std::exchange(seat_, nullptr));
}

bool WaylandKeySender::canSendKeys() {
    return keyboard_ && connection_.isConnected();
}

std::optional<QString> WaylandKeySender::requestPermission() {
    // Wayland has no permission to ask for: the compositor offers a virtual
    // keyboard or does not.
    if (canSendKeys()) return std::nullopt;
    if (!connection_.isConnected())
        return CannotPressPasteKeys(QStringLiteral("Tavo lost its connection to the desktop"));
    if (!connection_.globals().virtualKeyboard)
        return CannotPressPasteKeys(QStringLiteral("This desktop offers no virtual keyboard"));
    return CannotPressPasteKeys(QStringLiteral("No keyboard layout could be made for Tavo’s "
                                               "virtual keyboard"));
}

void WaylandKeySender::key(uint32_t code, bool down) {
    zwp_virtual_keyboard_v1_key(keyboard_, uint32_t(clock_.elapsed()), code,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED
                                     : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void WaylandKeySender::modifiers(uint32_t depressed) {
    zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, 0, 0);
}

bool WaylandKeySender::pastesPrimarySelection(const platform::RunningApp& to) {
    return PastesPrimarySelection(PasteKeystrokeFor(to.desktopId));
}

bool WaylandKeySender::sendPaste(const platform::RunningApp& to) {
    if (!canSendKeys()) return false;
    // The compositor derives no modifiers from a virtual keyboard's keys: the
    // keyboard states them itself after each press and release, as a real
    // one's driver would. They are the seat's modifiers while this keyboard
    // types, so modifiers the user still holds on another keyboard (the
    // shortcut's Super and Shift) do not reach the app and need no release.
    struct Modifier {
        uint32_t code, mask;
    };
    const Modifier control{keys_.control, keys_.controlMask}, shift{keys_.shift, keys_.shiftMask};
    // The modifiers, in the order pressed, and the key pressed with them.
    QList<Modifier> held;
    uint32_t pressed = keys_.v;
    switch (PasteKeystrokeFor(to.desktopId)) {
    case PasteKeystroke::ControlV:
        held = {control};
        break;
    case PasteKeystroke::ControlShiftV:
        held = {control, shift};
        break;
    case PasteKeystroke::ShiftInsert:
        held = {shift};
        pressed = keys_.insert;
        break;
    }
    uint32_t depressed = 0;
    for (const Modifier& modifier : held) {
        key(modifier.code, true);
        modifiers(depressed |= modifier.mask);
    }
    key(pressed, true);
    key(pressed, false);
    for (auto modifier = held.crbegin(); modifier != held.crend(); ++modifier) {
        key(modifier->code, false);
        modifiers(depressed &= ~modifier->mask);
    }
    connection_.flush();
    return connection_.isConnected();
}
