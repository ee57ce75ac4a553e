#pragma once
// The menu of a card: paste, paste as plain text, copy, preview, edit (a
// text) and delete. What is chosen is told with a signal, for the shelf to do.

#include "history/clip.h"

#include <QObject>

class QPoint;

enum class CardChoice { Paste, PasteAsPlainText, Copy, Preview, Edit, Delete };

class CardMenu : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // What the clip's card offers, in the menu's order: Edit only for a text.
    static QList<CardChoice> choicesFor(const Clip& clip);
    static QString titleOf(CardChoice choice);
    // Does what the choice says to the clip.
    void choose(const Clip& clip, CardChoice choice);
    // Shows the menu of the clip's card at a point of the screen, and
    // returns once it closed, its choice made.
    void show(const Clip& clip, const QPoint& at);

  signals:
    // Write the clip to the clipboard, as plain text or not, and paste it or not.
    void writeRequested(const Clip& clip, bool plain, bool paste);
    void previewRequested(const Clip& clip);
    void editRequested(const Clip& clip);
    void deleteRequested(const Clip& clip);
};
