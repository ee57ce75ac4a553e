#pragma once
// A filter pop-up of the shelf's toolbar: as wide as its longest choice up
// to a limit, past which the chosen one is cut with "…", and its list, when
// open, as wide as its widest choice, so that no name in it is cut.

#include <QComboBox>

class FilterMenu : public QComboBox {
    Q_OBJECT
  public:
    explicit FilterMenu(const QStringList& titles, QWidget* parent = nullptr);

    // The chosen title as it fits the box now.
    QString shownText() const;
    void showPopup() override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The width the title of the chosen choice has in the box.
    int titleRoom() const;
};
