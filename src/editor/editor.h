#pragma once
// Editing clips from the shelf: the rich-text editor and the preview, both in
// one popover above the clip's card; opening a link or file; naming a clip.

#include "history/clip.h"
#include "platform/platform.h"
#include "shelf/thumbnails.h"

#include <QObject>
#include <QPointer>
#include <QTextEdit>

#include <optional>

class Capture;
class History;
class QLabel;
class Shelf;

class Editor : public QObject {
    Q_OBJECT
  public:
    Editor(History& history, Capture& capture, Shelf& shelf, platform::Platform& platform,
           QObject* parent = nullptr);
    ~Editor() override;

    // Opens the editor for a text clip, or for a new one when given none.
    void edit(const std::optional<Clip>& clip);
    // Applies a format button: "bold:", "italic:", "underline:" or "strikethrough:".
    void formatEdit(const QString& action);
    void cancelEdit();
    // Saves the text with its styles into the clip; an empty text saves nothing.
    void saveEdit();

    // Shows the clip's picture, or its name and text, read-only.
    void preview(const std::optional<Clip>& clip);
    // Hands a link clip's web address or a file clip's file to the desktop.
    void open(const std::optional<Clip>& clip);
    // Asks for a name for the clip; an empty one removes it.
    void rename(const std::optional<Clip>& clip);
    // A one-field form; the text as typed, or nullopt when cancelled.
    std::optional<QString> ask(const QString& title, const std::optional<QString>& initial);

    // The popover on screen, editor or preview; nullptr when none is.
    QWidget* popover() const { return editor_; }
    QTextEdit* editorText() const { return editorText_; }

  private:
    void presentEditor(QWidget* view, const std::optional<Clip>& clip, const QSize& size);
    void closePopover();
    // Gives the preview waiting for this clip's picture the picture.
    void previewDecoded(const QString& clipId);

    History& history_;
    Capture& capture_;
    Shelf& shelf_;
    platform::Platform& platform_;
    QPointer<QWidget> editor_;
    QPointer<QTextEdit> editorText_;
    std::optional<Clip> editing_;
    ClipPictures pictures_{16 * 1024};
    // The preview's place for a picture still being read, and what it was asked for.
    QPointer<QLabel> previewPicture_;
    std::optional<Clip> previewed_;
    QSize previewedSize_;
};

// The web address of a link clip's text: only "https:" or "http:" as written.
std::optional<QUrl> WebAddressOf(const QString& text);
