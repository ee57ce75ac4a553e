#include "forms/invitation.h"

#include "forms/tavo_form.h"
#include "history/capture.h"
#include "platform/platform.h"

#include <QFontDatabase>
#include <QLabel>

void InviteCode(const QString& code, platform::Clipboard& clipboard, Capture& capture) {
    TavoForm form(QStringLiteral("Pinboard Invitation"),
                  QStringLiteral("Give this code to the recipient. It expires in 7 days."), 420);
    auto* label = new QLabel(code);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form.addRow(label, true);
    if (form.runWithButtons({QStringLiteral("Copy Code"), QStringLiteral("Done")}) !=
        FormResultBase)
        return;
    clipboard.writeString(code, true);
    capture.noteOwnWrite();
}
