#pragma once
// The menu of a card: paste, paste as plain text, copy, preview, edit (a
// text) and delete. What is chosen is told with a signal, for the shelf to do.

#include "history/clip.h"

#include <QObject>

#include <memory>

class QMenu;

class CardMenu : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // The menu of the clip's card, for the caller to show and let go of. Its
    // choices do nothing once this object is gone.
    std::unique_ptr<QMenu> menuFor(const Clip& clip);

  signals:
    // Write the clip to the clipboard, as plain text or not, and paste it or not.
    void writeRequested(const Clip& clip, bool plain, bool paste);
    void previewRequested(const Clip& clip);
    void editRequested(const Clip& clip);
    void deleteRequested(const Clip& clip);
};
