#pragma once
// Sees every key and mouse press Tavo's own windows receive, for the shelf.

#include <QObject>

class Shelf;
namespace platform {
class StatusItem;
}

class LocalEventMonitor : public QObject {
    Q_OBJECT
  public:
    LocalEventMonitor(Shelf& shelf, platform::StatusItem& status, QObject* parent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Shelf& shelf_;
    platform::StatusItem& status_;
};
