#include "shelf/card_menu.h"

#include <QMenu>
#include <QPoint>

QList<CardChoice> CardMenu::choicesFor(const Clip& clip) {
    QList<CardChoice> choices = {CardChoice::Paste, CardChoice::PasteAsPlainText, CardChoice::Copy,
                                 CardChoice::Preview};
    if (clip->type() == ClipType::Text) choices.append(CardChoice::Edit);
    choices.append(CardChoice::Delete);
    return choices;
}

QString CardMenu::titleOf(CardChoice choice) {
    switch (choice) {
    case CardChoice::Paste:
        return QStringLiteral("Paste");
    case CardChoice::PasteAsPlainText:
        return QStringLiteral("Paste as Plain Text");
    case CardChoice::Copy:
        return QStringLiteral("Copy");
    case CardChoice::Preview:
        return QStringLiteral("Preview");
    case CardChoice::Edit:
        return QStringLiteral("Edit");
    case CardChoice::Delete:
        return QStringLiteral("Delete");
    }
    return {};
}

void CardMenu::choose(const Clip& clip, CardChoice choice) {
    switch (choice) {
    case CardChoice::Paste:
        emit writeRequested(clip, false, true);
        break;
    case CardChoice::PasteAsPlainText:
        emit writeRequested(clip, true, true);
        break;
    case CardChoice::Copy:
        emit writeRequested(clip, false, false);
        break;
    case CardChoice::Preview:
        emit previewRequested(clip);
        break;
    case CardChoice::Edit:
        emit editRequested(clip);
        break;
    case CardChoice::Delete:
        emit deleteRequested(clip);
        break;
    }
}

void CardMenu::show(const Clip& clip, const QPoint& at) {
    QMenu menu;
    for (const CardChoice choice : choicesFor(clip))
        menu.addAction(titleOf(choice), this, [this, clip, choice] { choose(clip, choice); });
    menu.exec(at);
}
