#pragma once

#include "platform/platform.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <optional>

// The colour a tray glyph is drawn in: the one the tray asks for, else one
// that reads on the panel behind the icon, else the desktop's text colour.
QColor TrayGlyphInk(const std::optional<QColor>& trayForeground, const std::optional<QColor>& panel,
                    const QPalette& palette);

class DesktopTrayIcon : public platform::TrayIcon {
    Q_OBJECT
  public:
    // trayForeground tells the colour a tray asks glyphs to be drawn in,
    // where the display server has a way to say it.
    explicit DesktopTrayIcon(std::function<std::optional<QColor>()> trayForeground = {});

    void setAppearance(const QIcon& icon, const QString& toolTip,
                       const QString& description) override;
    bool isTrayIconWindow(const QObject* object) const override;
    QRect geometry() const override { return tray_.geometry(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Draws the glyph again in the ink the panel wants now.
    void ink();
    std::optional<QColor> panelColor() const;

    std::function<std::optional<QColor>()> trayForeground_;
    QSystemTrayIcon tray_;
    QIcon glyph_;
    std::optional<QColor> inked_;
    // A docking, a move or a theme change comes in bursts; the panel is read once after.
    QTimer inkSoon_;
};
