#pragma once
// The one dialog window of Tavo: a title, an optional grey detail, the
// caller's rows and a row of buttons. A run returns 1000 + the index of the
// pressed button, or 0 when the form was dismissed from the keyboard.

#include "forms/tavo_gradient_view.h"

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <limits>
#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

inline constexpr int FormResultBase = 1000;
inline constexpr qint64 NoLeadingButton = std::numeric_limits<qint64>::max();

class TavoForm : public QDialog {
    Q_OBJECT
  public:
    TavoForm(const QString& title, const QString& detail, int width, QWidget* parent = nullptr);

    // Appends a row; a full-width row is exactly as wide as the body.
    void addRow(QWidget* view, bool fullWidth);
    // Space below a row instead of the usual 10.
    void setSpacingAfter(QWidget* row, int spacing);
    // Shows the form modally until a button or the keyboard ends it.
    int runWithButtons(const QStringList& titles);
    // Ends the run with this result, as a button of the form's own rows does.
    void finish(int result);

    QVBoxLayout* body() const { return body_; }
    QHBoxLayout* actions() const { return actions_; }
    std::optional<QString> destructiveButtonTitle;
    qint64 leadingButtonIndex = NoLeadingButton;

    // Test hook: scripted runs take the next answer instead of waiting for a
    // person (fields: texts typed into the form's editable fields, in order;
    // act: what the person does in the form before answering), and leave what
    // they showed in shownForms.
    struct Answer {
        int result;
        QStringList fields = {};
        std::function<void(TavoForm&)> act = {};
    };
    struct Shown {
        QString title;
        QString detail;
        QStringList buttons; // left to right
        int leftAligned = 0; // how many of them sit at the left edge
        QList<int> results;  // of those buttons
        QStringList keys;    // "Return", "Escape" or ""
        QString destructive;
        QSize size;
        int separators = 0;
    };
    static QList<Answer>& scriptedAnswers();
    static QList<Shown>& shownForms();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    QPushButton* dialogButton(const QString& title, int index);
    void chooseFirstFocus();
    Shown describe() const;

    QString detail_;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QWidget* actionsRow_ = nullptr;
    QWidget* separator_ = nullptr;
    int width_;
    int gapAfterLast_ = 10;
};

// A small form titled "Tavo" that tells the user something, with "OK".
void Alert(const QString& text);

// A wrapping label in the system font of that pixel size and weight.
QLabel* FormLabel(const QString& text, int size, QFont::Weight weight);
// A large dialog button at least 34 high.
void StyleFormButton(QPushButton* button);
// Puts the forms' grey gradient behind a view's contents.
void AddFormBackground(QWidget* view);
// The grey of this level in light appearance, or of that level in dark.
DynamicColor FormGrey(double light, double dark);
