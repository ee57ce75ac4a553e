#include "editor/editor.h"

#include "forms/symbols.h"
#include "forms/tavo_form.h"
#include "history/capture.h"
#include "history/history.h"
#include "history/pasteboard.h"
#include "history/rich_text.h"
#include "history/rtf.h"
#include "platform/pasteboard_types.h"
#include "shelf/shelf.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace {

constexpr QSize EditorSize(510, 325);
constexpr QSize PreviewSize(490, 320);
constexpr QRect PreviewPictureFrame(12, 15, 466, 290);
constexpr int PopoverGap = 6;

// Rich text shown by Tavo never loads anything it names: no files, no network.
// The answer is empty bytes rather than nothing, since for nothing the
// document reads a local file itself (a copied <img src="file:///dev/zero">
// would never finish loading).
class InertTextEdit : public QTextEdit {
  public:
    using QTextEdit::QTextEdit;

  protected:
    QVariant loadResource(int, const QUrl&) override { return QVariant(QByteArray()); }
};

QFont textFont() {
    QFont font;
    font.setPixelSize(15);
    return font;
}

InertTextEdit* textArea(QWidget* parent, const QRect& frame) {
    auto* text = new InertTextEdit(parent);
    text->setGeometry(frame);
    text->setFont(textFont());
    text->document()->setDefaultFont(textFont());
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return text;
}

// The first item's data of a type, decoded; the walk stops at the first item having it.
std::optional<QByteArray> firstData(const Clip& clip, const QString& type) {
    // A clip without items counts as an empty list. value_or() returns a list of its own, which
    // lives until the loop ends.
    for (const ClipItem& item : clip->items.value_or(QList<ClipItem>())) {
        if (auto data = item.data(type)) return data;
        if (item.extra.contains(type)) return std::nullopt; // there, but not as bytes
    }
    return std::nullopt;
}

// edit() and rename() refuse these clips; preview() and open() take them like others.
bool isViewer(const Clip& clip) {
    return clip->role() == ClipRole::Viewer;
}

// A picture as large as the preview's frame, for the label's screen.
void showPreviewPicture(QLabel* label, const QImage& image) {
    const qreal scale = label->devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(image.scaled(
        PreviewPictureFrame.size() * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(scale);
    label->setPixmap(pixmap);
}

QPushButton* button(QWidget* parent, const QString& title, const QRect& frame) {
    auto* b = new QPushButton(title, parent);
    b->setGeometry(frame);
    b->setFocusPolicy(Qt::NoFocus); // the text keeps the focus and its selection
    return b;
}

} // namespace

std::optional<QUrl> WebAddressOf(const QString& text) {
    // The scheme as written: "HTTPS:" or "javascript:" never open.
    if (!text.startsWith(QStringLiteral("https:")) && !text.startsWith(QStringLiteral("http:")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // The prefix test asks for no slashes, so "https:notes" gets this far: it parses as the path
    // "notes" without a host and is turned away here. Strict parsing reports malformed text as
    // invalid instead of repairing it.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

Editor::Editor(History& history, Capture& capture, Shelf& shelf, platform::Platform& platform,
               QObject* parent)
    : QObject(parent), history_(history), capture_(capture), shelf_(shelf), platform_(platform) {
    connect(&shelf_, &Shelf::closed, this, &Editor::closePopover);
    connect(&pictures_, &ClipPictures::decoded, this, &Editor::previewDecoded);
}

Editor::~Editor() {
    // The popup is a window without a parent, so nothing else deletes it if it is still open now.
    // If it is already gone, the QPointer is null and the delete does nothing.
    delete editor_;
}

void Editor::closePopover() {
    // The frame has WA_DeleteOnClose: it is deleted once control is back in the event loop, and
    // the QPointers to it and to its text turn null by themselves. That is why nothing is reset
    // here.
    if (editor_) editor_->close();
}

void Editor::presentEditor(QWidget* view, const std::optional<Clip>& clip, const QSize& size) {
    // One popover at a time: an open one takes the new content, and what it
    // showed goes unsaved. (Closing it and opening another would make the
    // window system take the new one away again as the old one's focus returns.)
    if (!editor_) {
        auto* popover = new QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        popover->setAttribute(Qt::WA_DeleteOnClose);
        popover->setFrameShape(QFrame::StyledPanel);
        editor_ = popover;
    }
    QWidget* popover = editor_;
    for (QWidget* shown : popover->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        shown->hide();
        shown->deleteLater();
    }
    editorText_ = nullptr;
    view->setParent(popover);
    view->setGeometry(QRect(QPoint(0, 0), size));
    view->show();

    // Above the anchor, centred on it, and on its screen; below it when there is no room.
    const QRect anchor = shelf_.anchorFor(clip);
    const QRect at = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
    const QScreen* screen = QGuiApplication::screenAt(at.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(QPoint(0, 0), size);
    int x = at.center().x() - size.width() / 2;
    int y = at.top() - size.height() - PopoverGap;
    if (y < area.top()) y = at.bottom() + 1 + PopoverGap;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    popover->setGeometry(QRect(QPoint(x, y), size));
    popover->show();
    popover->raise();
}

void Editor::edit(const std::optional<Clip>& clip) {
    if (clip && (isViewer(*clip) || (*clip)->type() != ClipType::Text)) return;
    editing_ = clip;

    auto* view = new QWidget;
    view->resize(EditorSize);
    AddFormBackground(view);
    QPushButton* cancel = button(view, QStringLiteral("Cancel"), QRect(8, 4, 80, 34));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QPushButton::clicked, this, &Editor::cancelEdit);
    QPushButton* save = button(view, QStringLiteral("Save"), QRect(420, 4, 80, 34));
    save->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: palette(highlight); color: palette(highlighted-text);"
        " border: none; border-radius: 6px; font-weight: 600; }"
        "QPushButton:pressed { background-color: palette(dark); }"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), save), &QShortcut::activated,
            this, &Editor::saveEdit);
    connect(save, &QPushButton::clicked, this, &Editor::saveEdit);

    const QString actions[] = {QStringLiteral("bold:"), QStringLiteral("italic:"),
                               QStringLiteral("underline:"), QStringLiteral("strikethrough:")};
    const QString titles[] = {QStringLiteral("B"), QStringLiteral("I"), QStringLiteral("U"),
                              QStringLiteral("S\u0336")};
    // The keys every Linux text editor uses for the first three.
    const QKeySequence keys[] = {QKeySequence::Bold, QKeySequence::Italic, QKeySequence::Underline,
                                 QKeySequence()};
    for (int i = 0; i < 4; ++i) {
        QPushButton* format = button(view, titles[i], QRect(183 + 36 * i, 7, 34, 29));
        format->setObjectName(actions[i]);
        format->setShortcut(keys[i]);
        QFont font = format->font();
        font.setBold(i == 0);
        font.setItalic(i == 1);
        font.setUnderline(i == 2);
        format->setFont(font);
        connect(format, &QPushButton::clicked, this,
                [this, action = actions[i]] { formatEdit(action); });
    }

    InertTextEdit* text = textArea(view, QRect(9, 45, 492, 271));
    text->setAcceptRichText(true);
    text->setStyleSheet(
        QStringLiteral("QTextEdit { border: none; border-radius: 9px; background: palette(base);"
                       " padding: 8px 9px; }"));
    text->document()->setDocumentMargin(0);

    // The clip's styles: its first RTF-bearing item, else (as Linux apps copy
    // rich text) its first HTML-bearing one; otherwise its plain text.
    if (clip) {
        if (const auto rtf = firstData(*clip, PasteboardType::Rtf)) {
            if (const auto document = ReadRtf(*rtf); document && !document->isEmpty())
                QTextCursor(text->document()).insertFragment(QTextDocumentFragment(document.get()));
        } else if (const auto html = firstData(*clip, PasteboardType::Html)) {
            text->setHtml(QString::fromUtf8(*html));
        }
        if (text->document()->isEmpty()) text->setPlainText(TextOf((*clip)->text));
    }
    text->moveCursor(QTextCursor::Start);

    presentEditor(view, clip, EditorSize);
    editorText_ = text;
    text->setFocus(Qt::PopupFocusReason);
}

void Editor::formatEdit(const QString& action) {
    if (!editorText_) return;
    // The state at the cursor decides for the whole selection: if the text there is bold, a partly
    // bold selection becomes normal throughout.
    const QTextCharFormat current = editorText_->currentCharFormat();
    // Starts empty and receives a single property, so merging it leaves the colour, size and other
    // styles of the text as they are.
    QTextCharFormat change;
    // Demi-bold is below QFont::Bold, so such text is made bold first, not normal.
    if (action == u"bold:")
        change.setFontWeight(current.fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
    else if (action == u"italic:")
        change.setFontItalic(!current.fontItalic());
    else if (action == u"underline:")
        change.setFontUnderline(!current.fontUnderline());
    else if (action == u"strikethrough:")
        change.setFontStrikeOut(!current.fontStrikeOut());
    else
        return;
    // The selection, or what is typed next when nothing is selected.
    editorText_->mergeCurrentCharFormat(change);
}

void Editor::cancelEdit() {
    closePopover();
}

void Editor::saveEdit() {
    if (!editorText_) return;
    const QTextDocument& document = *editorText_->document();
    if (document.isEmpty()) return;
    // Each format as the editor shows the text, its lists and links too.
    const QString text = WritePlainText(document);
    ClipItem item;
    item.setData(PasteboardType::String, text.toUtf8());
    item.setData(PasteboardType::Rtf, WriteRtf(document));
    item.setData(PasteboardType::Html, WriteHtml(document));

    Clip clip = editing_ ? *editing_ : capture_.newClip({}, text, ClipType::Text);
    clip.edit().items = QList<ClipItem>{item};
    clip.edit().text = CompactText(text);
    closePopover();
    history_.saveClip(clip);
}

void Editor::preview(const std::optional<Clip>& clip) {
    if (!clip) return;
    auto* view = new QWidget;
    view->resize(PreviewSize);
    const QSize size = PreviewPictureFrame.size() * view->devicePixelRatioF();
    const ClipPictures::Picture picture = pictures_.picture(*clip, size);
    previewPicture_ = nullptr;
    previewed_.reset();
    if (picture.state != ClipPictures::Picture::State::None) {
        auto* label = new QLabel(view);
        label->setGeometry(PreviewPictureFrame);
        label->setAlignment(Qt::AlignCenter);
        if (picture.state == ClipPictures::Picture::State::Decoded) {
            showPreviewPicture(label, picture.image);
        } else {
            // Where the picture will be, while it is read.
            label->setPixmap(
                SymbolIcon(Symbol::Picture, view->palette().color(QPalette::PlaceholderText))
                    .pixmap(48, 48));
            previewPicture_ = label;
            previewed_ = clip;
            previewedSize_ = size;
        }
    } else {
        InertTextEdit* text = textArea(view, QRect(12, 12, 466, 296));
        text->setReadOnly(true);
        text->setPlainText(TextOf((*clip)->title()) + u'\n' + TextOf((*clip)->text));
    }
    presentEditor(view, clip, PreviewSize);
}

void Editor::previewDecoded(const QString& clipId) {
    if (!previewPicture_ || !previewed_ || IdOf(*previewed_) != clipId) return;
    const Clip clip = *previewed_;
    const ClipPictures::Picture picture = pictures_.picture(clip, previewedSize_);
    if (picture.state == ClipPictures::Picture::State::Decoded) {
        showPreviewPicture(previewPicture_, picture.image);
        previewPicture_ = nullptr;
        previewed_.reset();
    } else if (picture.state == ClipPictures::Picture::State::None) {
        preview(clip); // what cannot be read leaves the preview to the clip's text
    }
}

void Editor::open(const std::optional<Clip>& clip) {
    if (!clip) return;
    const auto type = (*clip)->type();
    std::optional<QUrl> url;
    if (type == ClipType::Link)
        url = WebAddressOf(TextOf((*clip)->text));
    else if (type == ClipType::File)
        url = FileURLInClip(*clip);
    if (url) platform_.workspace().openUrl(*url);
}

std::optional<QString> Editor::ask(const QString& title, const std::optional<QString>& initial) {
    TavoForm form(title, QString(), 420);
    auto* field = new QLineEdit(initial.value_or(QString()));
    form.addRow(field, true);
    field->setFocus();
    if (form.runWithButtons({QStringLiteral("OK"), QStringLiteral("Cancel")}) != FormResultBase)
        return std::nullopt;
    return field->text();
}

void Editor::rename(const std::optional<Clip>& clip) {
    if (!clip || isViewer(*clip)) return;
    const auto& title = (*clip)->title();
    const auto name =
        ask(QStringLiteral("Rename Clip"), title ? std::optional(title->toString()) : std::nullopt);
    // Cancelling leaves the clip alone, unlike an empty name, which goes on to remove the title.
    if (!name) return;
    Clip renamed = *clip;
    if (name->isEmpty())
        renamed.edit().title().reset();
    else
        renamed.edit().title() = CompactText(*name);
    history_.saveClip(renamed);
}
