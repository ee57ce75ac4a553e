#include "platform/linux/paste_keys.h"

#include <QStringList>

bool IsTerminal(const QString& bundleId) {
    static const QStringList terminals = {QStringLiteral("org.gnome.terminal"),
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
                                          QStringLiteral("xterm"),
                                          QStringLiteral("uxterm"),
                                          QStringLiteral("urxvt"),
                                          QStringLiteral("rxvt"),
                                          QStringLiteral("lxterminal"),
                                          QStringLiteral("mate-terminal"),
                                          QStringLiteral("qterminal"),
                                          QStringLiteral("io.elementary.terminal"),
                                          QStringLiteral("com.mitchellh.ghostty"),
                                          QStringLiteral("st")};
    return terminals.contains(bundleId.toLower());
}

QString CannotPressPasteKeys(const QString& why) {
    return why + QStringLiteral(", so Tavo can’t press Ctrl+V for you. The clip is on the "
                                "clipboard: paste it with Ctrl+V.");
}
