#include "platform/desktop/paste_keys.h"

#include <QStringList>

PasteKeystroke PasteKeystrokeFor(const QString& desktopId) {
    // Ctrl+Shift+V pastes the clipboard in these.
    static const QStringList clipboardTerminals = {QStringLiteral("org.gnome.terminal"),
                                                   QStringLiteral("gnome-terminal"),
                                                   QStringLiteral("org.gnome.console"),
                                                   QStringLiteral("kgx"),
                                                   QStringLiteral("org.kde.konsole"),
                                                   QStringLiteral("konsole"),
                                                   QStringLiteral("xfce4-terminal"),
                                                   QStringLiteral("com.gexperts.tilix"),
                                                   QStringLiteral("tilix"),
                                                   QStringLiteral("terminator"),
                                                   QStringLiteral("alacritty"),
                                                   QStringLiteral("kitty"),
                                                   QStringLiteral("org.wezfurlong.wezterm"),
                                                   QStringLiteral("wezterm"),
                                                   QStringLiteral("foot"),
                                                   QStringLiteral("lxterminal"),
                                                   QStringLiteral("mate-terminal"),
                                                   QStringLiteral("qterminal"),
                                                   QStringLiteral("io.elementary.terminal"),
                                                   QStringLiteral("com.mitchellh.ghostty"),
                                                   QStringLiteral("st")};
    // A default xterm or rxvt has no key for the clipboard at all: Ctrl+Shift+V
    // types Ctrl+V, and Shift+Insert pastes the primary selection. Debian
    // names xterm's desktop entries debian-xterm and debian-uxterm, and
    // rxvt-unicode's after its package; elsewhere they go by their programs.
    static const QStringList primaryTerminals = {
        QStringLiteral("debian-xterm"), QStringLiteral("debian-uxterm"), QStringLiteral("xterm"),
        QStringLiteral("uxterm"),       QStringLiteral("rxvt-unicode"),  QStringLiteral("urxvt"),
        QStringLiteral("urxvtc"),       QStringLiteral("rxvt")};
    const QString id = desktopId.toLower();
    if (primaryTerminals.contains(id)) return PasteKeystroke::ShiftInsert;
    if (clipboardTerminals.contains(id)) return PasteKeystroke::ControlShiftV;
    return PasteKeystroke::ControlV;
}

bool PastesPrimarySelection(PasteKeystroke keystroke) {
    return keystroke == PasteKeystroke::ShiftInsert;
}

QString CannotPressPasteKeys(const QString& why) {
    return why + QStringLiteral(", so Tavo can’t press Ctrl+V for you. The clip is on the "
                                "clipboard: paste it with Ctrl+V.");
}
