#pragma once
// Sees every key and mouse press Tavo's own windows receive.

#include <QObject>
#include <QPointer>

class Tavo;

class LocalEventMonitor : public QObject {
    Q_OBJECT
  public:
    explicit LocalEventMonitor(Tavo* tavo);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<Tavo> tavo_;
};
