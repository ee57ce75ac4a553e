#pragma once
// The shelf's notice: one line, cut at its end with "…" when the toolbar
// leaves it too little room, the whole text in its tool tip.

#include <QLabel>

class NoticeLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

    // Shows the text, and holds it whole for the tool tip.
    void setNotice(const QString& text);
    // The text as it fits the label's width now.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
