#pragma once

#include "platform/platform.h"

#include <QSystemTrayIcon>

class LinuxStatusItem : public platform::StatusItem {
    Q_OBJECT
  public:
    LinuxStatusItem();

    void setAppearance(const QIcon& icon, const QString& toolTip,
                       const QString& description) override;
    void popUpMenu(QMenu* menu, const QPoint& globalPos) override;
    bool isStatusItemWindow(const QObject* object) const override;
    QRect geometry() const override { return tray_.geometry(); }

  private:
    QSystemTrayIcon tray_;
};
