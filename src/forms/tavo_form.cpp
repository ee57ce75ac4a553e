#include "forms/tavo_form.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int RowSpacing = 10;
constexpr int DetailSpacing = 17;

QColor grey(double level) {
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0f);
}

} // namespace

void Alert(const QString& text) {
    TavoForm form(QStringLiteral("Tavo"), text, 420);
    form.runWithButtons({QStringLiteral("OK")});
}

QLabel* FormLabel(const QString& text, int size, QFont::Weight weight) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // never interpret what a caller passes through
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

void StyleFormButton(QPushButton* button) {
    QFont font = button->font();
    font.setPixelSize(13);
    button->setFont(font);
    button->setMinimumHeight(34);
    button->setMinimumWidth(84);
}

DynamicColor FormGrey(double light, double dark) {
    return {grey(light), grey(dark)};
}

void AddFormBackground(QWidget* view) {
    FillParent(new TavoGradientView(FormGrey(0.95, 0.24), FormGrey(0.88, 0.18), view));
}

QList<TavoForm::Answer>& TavoForm::scriptedAnswers() {
    static QList<Answer> answers;
    return answers;
}

void TavoForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A form waits for its answer, and minimised it would hold Tavo with
    // nothing on screen (no window manager lets the hints take its minimise
    // button away, and a tray desktop has no task bar to bring it back): it
    // comes straight back instead.
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            show();
            raise();
            activateWindow();
        },
        Qt::QueuedConnection);
}

QList<TavoForm::Shown>& TavoForm::shownForms() {
    static QList<Shown> shown;
    return shown;
}

TavoForm::TavoForm(const QString& title, const QString& detail, int width, QWidget* parent)
    // Above ordinary windows, and the shelf, which stays on top too: a dialog
    // lost behind another window would hold Tavo with nothing to show for it.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      detail_(detail), width_(width) {
    setWindowTitle(title);
    setModal(true);
    resize(width, 360);
    AddFormBackground(this);
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(24, 22, 24, 22);
    body_->setSpacing(0); // gaps are explicit so one row can have its own
    body_->setSizeConstraint(QLayout::SetNoConstraint);
    if (!detail.isEmpty()) {
        QLabel* label = FormLabel(detail, 13, QFont::Normal);
        label->setForegroundRole(QPalette::PlaceholderText);
        addRow(label, true);
        setSpacingAfter(label, DetailSpacing);
    }
}

void TavoForm::addRow(QWidget* view, bool fullWidth) {
    if (auto* field = qobject_cast<QLineEdit*>(view); field && !field->isReadOnly()) {
        // Fields stay black on white in either appearance.
        QPalette light = field->palette();
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Text, Qt::black);
        light.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 96));
        field->setPalette(light);
        field->setAutoFillBackground(true);
    }
    if (body_->count() > 0) body_->addSpacing(gapAfterLast_);
    gapAfterLast_ = RowSpacing;
    body_->addWidget(view, 0, fullWidth ? Qt::Alignment() : Qt::AlignLeft);
}

void TavoForm::setSpacingAfter(QWidget* row, int spacing) {
    const int index = body_->indexOf(row);
    if (index < 0) return;
    if (index == body_->count() - 1) {
        gapAfterLast_ = spacing;
    } else if (QSpacerItem* gap = body_->itemAt(index + 1)->spacerItem()) {
        gap->changeSize(0, spacing, QSizePolicy::Minimum, QSizePolicy::Fixed);
        body_->invalidate();
    }
}

QPushButton* TavoForm::dialogButton(const QString& title, int index) {
    auto* button = new QPushButton(title);
    StyleFormButton(button);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setProperty("result", FormResultBase + index);
    if (destructiveButtonTitle && title == *destructiveButtonTitle) {
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: rgb(184, 26, 41); color: white; font-weight: 600;"
            " border: none; border-radius: 6px; padding: 0 16px; }"
            "QPushButton:pressed { background-color: rgb(150, 18, 32); }"));
    } else if (title == u"Cancel" || title == u"Done") {
        button->setShortcut(QKeySequence(Qt::Key_Escape));
    } else if (index == 0) {
        button->setShortcut(QKeySequence(Qt::Key_Return));
        // The keypad's Enter answers as Return does.
        connect(new QShortcut(QKeySequence(Qt::Key_Enter), button), &QShortcut::activated, button,
                &QPushButton::animateClick);
    }
    connect(button, &QPushButton::clicked, this, [this, index] { finish(FormResultBase + index); });
    return button;
}

void TavoForm::chooseFirstFocus() {
    // Space presses the button that has the focus, and the one Qt would pick
    // first may be the one that exits or deletes. A field the caller chose or
    // the first field comes first, then the button that answers Escape, else
    // the form itself, where Space does nothing.
    if (qobject_cast<QLineEdit*>(focusWidget())) return;
    if (const QList<QLineEdit*> fields = findChildren<QLineEdit*>(); !fields.isEmpty()) {
        fields.first()->setFocus();
        return;
    }
    for (QPushButton* button : actionsRow_->findChildren<QPushButton*>()) {
        if (button->shortcut() == QKeySequence(Qt::Key_Escape)) {
            button->setFocus();
            return;
        }
    }
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
}

void TavoForm::finish(int result) {
    // A field being edited hands over its text before the caller reads it.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    done(result);
}

TavoForm::Shown TavoForm::describe() const {
    Shown shown;
    shown.title = windowTitle();
    shown.detail = detail_;
    shown.destructive = destructiveButtonTitle.value_or(QString());
    shown.size = size();
    for (const QFrame* frame : findChildren<QFrame*>())
        if (frame->frameShape() == QFrame::HLine) ++shown.separators;
    bool beforeStretch = true;
    for (int i = 0; i < actions_->count(); ++i) {
        auto* button = qobject_cast<QPushButton*>(actions_->itemAt(i)->widget());
        if (!button) {
            beforeStretch = false;
            continue;
        }
        if (beforeStretch) ++shown.leftAligned;
        shown.buttons.append(button->text());
        shown.results.append(button->property("result").toInt());
        const QKeySequence key = button->shortcut();
        shown.keys.append(key == QKeySequence(Qt::Key_Return)   ? QStringLiteral("Return")
                          : key == QKeySequence(Qt::Key_Escape) ? QStringLiteral("Escape")
                                                                : QString());
    }
    return shown;
}

int TavoForm::runWithButtons(const QStringList& titles) {
    const int mark = body_->count();
    const int gapBefore = gapAfterLast_;

    actionsRow_ = new QWidget;
    actions_ = new QHBoxLayout(actionsRow_);
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(8);
    const qint64 n = titles.size();
    const bool hasLeading = leadingButtonIndex >= 0 && leadingButtonIndex < n;
    if (hasLeading)
        actions_->addWidget(dialogButton(titles.at(leadingButtonIndex), int(leadingButtonIndex)));
    actions_->addStretch(1);
    for (qint64 k = 0; k < n; ++k) {
        // Without a destructive title the first title is the rightmost button.
        const qint64 i = destructiveButtonTitle ? k : n - 1 - k;
        if (hasLeading && i == leadingButtonIndex) continue;
        actions_->addWidget(dialogButton(titles.at(i), int(i)));
    }
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    separator_ = line;
    addRow(separator_, true);
    addRow(actionsRow_, true);

    body_->activate();
    const int height = body_->hasHeightForWidth() ? body_->totalHeightForWidth(width_)
                                                  : body_->totalSizeHint().height();
    setFixedSize(width_, height);

    int result = 0;
    // The window the form comes up over gets the keys back afterwards: the
    // window manager would otherwise leave the focus nowhere, and the shelf's
    // keys would wait for a click.
    QPointer<QWidget> before;
    if (!scriptedAnswers().isEmpty()) {
        const Answer answer = scriptedAnswers().takeFirst();
        shownForms().append(describe());
        const QList<QLineEdit*> fields = findChildren<QLineEdit*>();
        for (qsizetype i = 0; i < fields.size() && i < answer.fields.size(); ++i)
            fields.at(i)->setText(answer.fields.at(i));
        if (answer.act) answer.act(*this);
        result = answer.result;
    } else {
        before = QApplication::activeWindow();
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) move(screen->availableGeometry().center() - rect().center());
        chooseFirstFocus();
        show();
        raise();
        activateWindow();
        result = exec();
    }
    hide();
    if (before && before != this && before->isVisible()) before->activateWindow();

    // The buttons and their separator belong to this run only.
    while (body_->count() > mark)
        delete body_->takeAt(mark);
    delete actionsRow_;
    delete separator_;
    actionsRow_ = separator_ = nullptr;
    actions_ = nullptr;
    gapAfterLast_ = gapBefore;
    return result;
}
