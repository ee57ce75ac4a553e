// Editing from the shelf: the editor's content and saving, the format
// buttons, the popover's place, the preview, opening and renaming.

#include "editor/editor.h"
#include "fixtures.h"
#include "history/rtf.h"
#include "huge_png.h"
#include "list_markers.h"
#include "platform/pasteboard_types.h"
#include "shelf/history_panel.h"
#include "test_support.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>

namespace PT = PasteboardType;

namespace {

// Item data is kept in the history record as Base64 text, so the bytes are turned into that form
// here.
QString b64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// The reverse of b64(), for reading a saved record. By default Qt skips characters outside the
// Base64 alphabet, so a malformed value yields other bytes and not an error.
QByteArray bytesOf(const QVariant& base64) {
    return QByteArray::fromBase64(base64.toString().toLatin1());
}

// A new clip whose items are given as the history file has them.
Clip clipWith(ClipType type, const QString& text, const QVariantList& items = {}) {
    // Goes through the record instead of setting formats on the clip, so a test can also put in
    // values that are not valid Base64. The given items replace those of the record, even when the
    // list is empty.
    QVariantMap record = ClipRecord(TextClip(text, type));
    record.insert(RecordKey::Items, items);
    return ClipFromRecord(record);
}

// The words of the editor's text that are bold.
QStringList boldWords(const QTextDocument& document) {
    // Walks the blocks and, within them, the fragments, which are runs of text sharing one format.
    // A bold phrase therefore comes back as one entry. Trimming makes " more" count as "more".
    QStringList words;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                words.append(it.fragment().text().trimmed());
    return words;
}

// A document as the formats of an edited clip should bring it to another
// program: each list item after its marker, "[text](address)" for a link,
// "{N pt:text}" for text that sets its own size; paragraphs joined by "¶".
QString describeRich(const QTextDocument& document) {
    QStringList blocks;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString shown = ListMarkerShown(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QString text = it.fragment().text();
            if (format.isAnchor()) text = u'[' + text + u"](" + format.anchorHref() + u')';
            if (format.hasProperty(QTextFormat::FontPointSize))
                text = u'{' + QString::number(format.fontPointSize()) + u" pt:" + text + u'}';
            else if (format.hasProperty(QTextFormat::FontPixelSize))
                text = u'{' +
                       QString::number(format.intProperty(QTextFormat::FontPixelSize) * 0.75) +
                       u" pt:" + text + u'}';
            shown += text;
        }
        blocks.append(shown);
    }
    return blocks.join(u'¶');
}

// One clip's text as Linux apps copy it and as word processors do: a link,
// sizes of its own on two words (20 points, and 24 pixels or 18 points),
// bullets with an item nested in them, numbers.
const QByteArray ListsAndLinksHtml =
    "<p>See <a href=\"https://example.org/guide\">the guide</a>, "
    "<span style=\"font-size:20pt\">big</span> and <span style=\"font-size:24px\">bigger</span>."
    "</p><ul><li>milk</li><li>eggs<ul><li>free range</li></ul></li></ul>"
    "<ol><li>mix</li><li>bake</li></ol>";
const QByteArray ListsAndLinksRtf =
    R"({\rtf1\ansi{\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\u8226 ?;}})"
    R"({\listlevel\levelnfc23{\leveltext\'01o;}}\listid1})"
    R"({\list{\listlevel\levelnfc0{\leveltext\'02\'00.;}}\listid2}})"
    R"({\*\listoverridetable{\listoverride\listid1\ls1}{\listoverride\listid2\ls2}})"
    "\n"
    R"(\pard See {\field{\*\fldinst{HYPERLINK "https://example.org/guide"}}{\fldrslt the guide}}, )"
    R"({\fs40 big} and {\fs36 bigger}.\par)"
    "\n"
    R"(\pard\ls1{\listtext\'95\tab}milk\par{\listtext\'95\tab}eggs\par)"
    R"(\ilvl1{\listtext o\tab}free range\par)"
    "\n"
    R"(\pard\ls2{\listtext 1.\tab}mix\par{\listtext 2.\tab}bake})";
const QString ListsAndLinksText = QStringLiteral("See the guide, big and bigger.");

// The shelf open over some text clips, in front of an editor app.
struct EditingShelf : LaunchedTavo {
    explicit EditingShelf(const ClipList& clips = {}) {
        history().saveClips(clips);
        shelf().showShelf();
        QApplication::setActiveWindow(ShelfWindow());
    }
    Editor& editor() { return tavo.editor(); }
    QTextEdit* text() { return editor().editorText(); }
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return shelf().key(&event);
    }
};

} // namespace

class TestEditor : public QObject {
    Q_OBJECT
  private slots:
    void init() { ResetUserFiles(); }

    void onlyTextClipsOpen_data() {
        QTest::addColumn<Clip>("clip");
        Clip viewer = clipWith(ClipType::Text, QStringLiteral("shared"));
        // This clip has the right type for editing, so its role is the one reason left for it not
        // to open.
        viewer.edit().role() = ClipRole::Viewer;
        QTest::newRow("link") << clipWith(ClipType::Link, QStringLiteral("https://a.org"));
        QTest::newRow("image") << clipWith(ClipType::Image, QString());
        QTest::newRow("file") << clipWith(ClipType::File, QStringLiteral("a.txt"));
        QTest::newRow("a viewer's text") << viewer;
    }

    void onlyTextClipsOpen() {
        QFETCH(Clip, clip);
        EditingShelf s({clip});
        s.editor().edit(clip);
        QVERIFY(!s.editor().popover());
    }

    void whatTheEditorShows_data() {
        QTest::addColumn<QVariantList>("items");
        QTest::addColumn<QString>("shown");
        // The bold words show which source was used, since the plain text and the RTF can read the
        // same.
        QTest::addColumn<QStringList>("bold");
        // The raw string keeps the RTF backslashes readable. One group is bold, so "typo" is the
        // expected bold word.
        const QByteArray rtf = R"({\rtf1 Fix the {\b typo} here})";
        // Both formats carry the same words. A bold "typo" proves that the RTF was chosen over the
        // plain string.
        QTest::newRow("rtf") << QVariantList{QVariantMap{{PT::String, b64("Fix the typo here")},
                                                         {PT::Rtf, b64(rtf)}}}
                             << QStringLiteral("Fix the typo here") << Strings({"typo"});
        // The image points at a device that gives zeros without end, so loading it would never
        // finish. It must stay unloaded and shows up as U+FFFC, the character that stands for an
        // embedded object.
        QTest::newRow("html from a Linux app")
            << QVariantList{QVariantMap{{PT::Html, b64("<p>Fix <b>the</b> typo</p>"
                                                       "<img src=\"file:///dev/zero\">")}}}
            << QString::fromUtf8("Fix the typo\uFFFC") << Strings({"the"});
        // The first RTF found settles the matter. When it does not decode, the editor falls back
        // to the clip's own text and does not go on to the good RTF in the second item.
        QTest::newRow("undecodable rtf first, good rtf later")
            << QVariantList{QVariantMap{{PT::Rtf, QStringLiteral("%%not base64")}},
                            QVariantMap{{PT::Rtf, b64(rtf)}}}
            << QStringLiteral("the plain text") << QStringList();
        // Here the Base64 decodes well, but the bytes are not RTF, and the fallback is the same
        // plain text.
        QTest::newRow("rtf that does not read")
            << QVariantList{QVariantMap{{PT::Rtf, b64("{\\rt broken")}}}
            << QStringLiteral("the plain text") << QStringList();
        // The stored string is "x", yet the clip's text is shown: without rich text the editor
        // starts from the text field and not from the items.
        QTest::newRow("plain") << QVariantList{QVariantMap{{PT::String, b64("x")}}}
                               << QStringLiteral("the plain text") << QStringList();
    }

    void whatTheEditorShows() {
        QFETCH(QVariantList, items);
        QFETCH(QString, shown);
        QFETCH(QStringList, bold);
        const Clip clip = clipWith(ClipType::Text, QStringLiteral("the plain text"), items);
        EditingShelf s({clip});
        s.editor().edit(clip);
        QVERIFY(s.editor().popover() && s.editor().popover()->isVisible());
        // The editor's size differs from the preview's 490 by 320, and other tests use the
        // preview's size to tell that it is the preview that is up.
        QCOMPARE(s.editor().popover()->size(), QSize(510, 325));
        QCOMPARE(s.text()->toPlainText(), shown);
        QCOMPARE(boldWords(*s.text()->document()), bold);
        QCOMPARE(s.text()->font().pixelSize(), 15);
    }

    void savingKeepsTheClipAndItsPlace() {
        Clip older = clipWith(ClipType::Text, QStringLiteral("older"));
        older.edit().date = Now() - 100;
        Clip typo = clipWith(
            ClipType::Text, QStringLiteral("teh typo"),
            {QVariantMap{{PT::String, b64("teh typo")}}, QVariantMap{{PT::Png, b64("png")}}});
        typo.edit().date = Now() - 50;
        typo.edit().title() = CompactText(u"named");
        EditingShelf s({older, typo});
        QCOMPARE(s.shelf().visible().at(0)->id, typo->id);

        s.editor().edit(typo);
        s.text()->setPlainText(QStringLiteral("the typo"));
        QTextCursor cursor(s.text()->document());
        cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        s.text()->setTextCursor(cursor);
        s.editor().formatEdit(QStringLiteral("bold:"));
        s.editor().saveEdit();

        QVERIFY(!s.editor().popover() || !s.editor().popover()->isVisible());
        const Clip savedClip = s.history().clips().at(1);
        const QVariantMap saved = ClipRecord(savedClip);
        const QVariantMap before = ClipRecord(typo);
        QCOMPARE(saved.value(RecordKey::Text).toString(), QStringLiteral("the typo"));
        for (const QString& kept : {Key::Id, RecordKey::Date, RecordKey::Title, RecordKey::App})
            QCOMPARE(saved.value(kept), before.value(kept));
        const QVariantList items = saved.value(RecordKey::Items).toList();
        QCOMPARE(items.size(), 1);
        const QVariantMap item = items.first().toMap();
        QCOMPARE(QStringList(item.keys()), (QStringList{PT::Html, PT::Rtf, PT::String}));
        QCOMPARE(bytesOf(item.value(PT::String)), QByteArray("the typo"));
        const auto rtf = ReadRtf(bytesOf(item.value(PT::Rtf)));
        QCOMPARE(boldWords(*rtf), Strings({"the"}));
        QCOMPARE(s.shelf().visible().at(0)->id, typo->id);

        // Pasted, the bold word is offered as HTML as well, for Linux apps.
        s.shelf().showShelf();
        s.tavo.paster().writeClips({savedClip}, false, false);
        QTextDocument html;
        html.setHtml(QString::fromUtf8(s.platform.fakeClipboard.items.first().value(PT::Html)));
        QCOMPARE(boldWords(html), Strings({"the"}));
    }

    void savingWritesWhatTheEditorShows_data() {
        QTest::addColumn<QString>("copiedAs");
        QTest::addColumn<QString>("savedAs"); // a format of the saved item, or "text": the clip's
        QTest::addColumn<QString>("described");
        const QString rich = QString::fromUtf8(
            "See [the guide](https://example.org/guide), {20 pt:big} and {18 pt:bigger}.¶"
            "• milk¶• eggs¶    %1 free range¶1. mix¶2. bake");
        const QString plain =
            QString::fromUtf8("See the guide, big and bigger.¶• milk¶• eggs¶    %1 free range¶"
                              "1. mix¶2. bake");
        for (const auto& [copiedAs, nested] : {std::pair{PT::Html, QString::fromUtf8("•")},
                                               std::pair{PT::Rtf, QString::fromUtf8("◦")}}) {
            const QString source =
                copiedAs == PT::Html ? QStringLiteral("html") : QStringLiteral("rtf");
            QTest::addRow("%s, saved as rtf", qPrintable(source))
                << copiedAs << PT::Rtf << rich.arg(nested);
            QTest::addRow("%s, saved as html", qPrintable(source))
                << copiedAs << PT::Html << rich.arg(nested);
            QTest::addRow("%s, saved as plain text", qPrintable(source))
                << copiedAs << PT::String << plain.arg(nested);
            QTest::addRow("%s, the clip's text", qPrintable(source))
                << copiedAs << QStringLiteral("text") << plain.arg(nested);
        }
    }

    void savingWritesWhatTheEditorShows() {
        QFETCH(QString, copiedAs);
        QFETCH(QString, savedAs);
        QFETCH(QString, described);
        const QByteArray copied = copiedAs == PT::Html ? ListsAndLinksHtml : ListsAndLinksRtf;
        const Clip clip = clipWith(
            ClipType::Text, ListsAndLinksText,
            {QVariantMap{{PT::String, b64(ListsAndLinksText.toUtf8())}, {copiedAs, b64(copied)}}});
        EditingShelf s({clip});
        s.editor().edit(clip);
        s.editor().saveEdit();
        const Clip saved = s.history().clips().first();
        QCOMPARE(saved->items->size(), 1);
        const ClipItem& item = saved->items->first();

        if (savedAs == PT::Rtf) {
            const auto document = ReadRtf(item.data(PT::Rtf).value_or(QByteArray()));
            QVERIFY(document);
            QCOMPARE(describeRich(*document), described);
        } else if (savedAs == PT::Html) {
            QTextDocument document;
            document.setHtml(QString::fromUtf8(item.data(PT::Html).value_or(QByteArray())));
            QCOMPARE(describeRich(document), described);
        } else {
            const QString text =
                savedAs == PT::String
                    ? QString::fromUtf8(item.data(PT::String).value_or(QByteArray()))
                    : TextOf(saved->text);
            QCOMPARE(QString(text).replace(u'\n', u'¶'), described);
        }
    }

    void rtfAloneIsOfferedAsHtmlWithItsListsLinksAndSizes() {
        // Linux apps take rich text as HTML: what came as RTF alone is offered
        // as HTML too, without a size on the text that sets none.
        const Clip clip = clipWith(ClipType::Text, ListsAndLinksText,
                                   {QVariantMap{{PT::String, b64(ListsAndLinksText.toUtf8())},
                                                {PT::Rtf, b64(ListsAndLinksRtf)}}});
        EditingShelf s({clip});
        s.tavo.paster().writeClips({clip}, false, false);
        QTextDocument html;
        html.setHtml(QString::fromUtf8(s.platform.fakeClipboard.items.first().value(PT::Html)));
        QCOMPARE(describeRich(html),
                 QString::fromUtf8(
                     "See [the guide](https://example.org/guide), {20 pt:big} and {18 pt:bigger}.¶"
                     "• milk¶• eggs¶    ◦ free range¶1. mix¶2. bake"));
    }

    void anEmptyTextIsNotSaved() {
        const Clip clip = clipWith(ClipType::Text, QStringLiteral("keep"));
        EditingShelf s({clip});
        s.editor().edit(clip);
        s.text()->clear();
        s.editor().saveEdit();
        // Refusing to save keeps the editor open, so the user can go on typing or cancel.
        QVERIFY(s.editor().popover()->isVisible());
        // Compares the whole clip, so neither the text nor a date or an item may have changed.
        QCOMPARE(s.history().clips().first(), clip);
        s.editor().cancelEdit();
        QTRY_VERIFY(!s.editor().popover());
        QCOMPARE(s.history().clips().first(), clip);
    }

    void formatButtonsToggle() {
        EditingShelf s;
        // No clip is given, so this opens an empty editor for a new one.
        s.editor().edit(std::nullopt);
        s.text()->setPlainText(QStringLiteral("word"));
        s.text()->selectAll();
        // textCursor() returns a copy, so the format is fetched anew at each check and not held in
        // a variable that would go stale.
        auto format = [&] { return s.text()->textCursor().charFormat(); };
        s.editor().formatEdit(QStringLiteral("bold:"));
        QCOMPARE(format().fontWeight(), int(QFont::Bold));
        // The same action a second time takes the style away again, down to the normal weight.
        s.editor().formatEdit(QStringLiteral("bold:"));
        QCOMPARE(format().fontWeight(), int(QFont::Normal));
        // The three styles are set one after another and checked together, so setting one must not
        // clear the others.
        for (const char* action : {"italic:", "underline:", "strikethrough:"})
            s.editor().formatEdit(QString::fromLatin1(action));
        QVERIFY(format().fontItalic() && format().fontUnderline() && format().fontStrikeOut());
        for (const char* action : {"italic:", "underline:", "strikethrough:"})
            s.editor().formatEdit(QString::fromLatin1(action));
        QVERIFY(!format().fontItalic() && !format().fontUnderline() && !format().fontStrikeOut());
        // With nothing selected the style is for what is typed next.
        s.text()->moveCursor(QTextCursor::End);
        // Moving to the end dropped the selection, so this changes the format at the cursor.
        // "word" was toggled back to normal above, which leaves "more" as the one bold run.
        s.editor().formatEdit(QStringLiteral("bold:"));
        s.text()->insertPlainText(QStringLiteral(" more"));
        QCOMPARE(boldWords(*s.text()->document()), Strings({"more"}));
        // The buttons are found by object name, which is the same string as the action given to
        // formatEdit(). The lambda is called on the spot to fill a constant list.
        const QStringList titles = [&] {
            QStringList out;
            for (const char* name : {"bold:", "italic:", "underline:", "strikethrough:"})
                out.append(s.editor()
                               .popover()
                               ->findChild<QPushButton*>(QString::fromLatin1(name))
                               ->text());
            return out;
        }();
        // The last title is an S followed by U+0336, a combining stroke that is drawn through the
        // letter.
        QCOMPARE(titles, Strings({"B", "I", "U", "S\u0336"}));
    }

    void aNewTextItemGoesAboveTheSearchField() {
        EditingShelf s({clipWith(ClipType::Text, QStringLiteral("there"))});
        s.editor().edit(std::nullopt);
        const QRect field(ShelfSearchField()->mapToGlobal(QPoint(0, 0)),
                          ShelfSearchField()->size());
        QVERIFY(s.editor().popover()->geometry().bottom() < field.top());
        QCOMPARE(s.text()->toPlainText(), QString());
        s.text()->setPlainText(QStringLiteral("a new note"));
        const double before = Now();
        s.editor().saveEdit();
        QCOMPARE(s.history().clips().size(), 2);
        const Clip note = s.history().clips().last();
        QCOMPARE(TextOf(note->text), QStringLiteral("a new note"));
        QCOMPARE(note->type(), ClipType::Text);
        QVERIFY(note->date.value_or(0) >= before);
    }

    void anEditorAttachesAboveItsCard() {
        const Clip clip = clipWith(ClipType::Text, QStringLiteral("x"));
        EditingShelf s({clip});
        s.editor().edit(clip);
        const QRect at = s.shelf().cardRect(0);
        QVERIFY(!at.isEmpty());
        const QRect popover = s.editor().popover()->geometry();
        QVERIFY(popover.bottom() < at.top());
        QVERIFY(popover.left() <= at.center().x() && popover.right() >= at.center().x());
    }

    void keysAndTheShelfAroundThePopover() {
        const Clip clip = clipWith(ClipType::Text, QStringLiteral("x"));
        EditingShelf s({clip});
        QVERIFY(s.press(Qt::Key_E, Qt::ControlModifier));
        QVERIFY(s.editor().popover());
        QCOMPARE(QApplication::activePopupWidget(), s.editor().popover());
        // The shelf's keys stand aside while the editor is up.
        QVERIFY(!s.press(Qt::Key_Right));
        // It closes with the shelf, unsaved.
        s.text()->setPlainText(QStringLiteral("changed"));
        s.shelf().dismissShelfRestoringFocus(false);
        QTRY_VERIFY(!s.editor().popover());
        QCOMPARE(s.history().clips().first(), clip);

        s.shelf().showShelf();
        QApplication::setActiveWindow(ShelfWindow());
        QVERIFY(s.press(Qt::Key_Space));
        QVERIFY(s.editor().popover());
        QCOMPARE(s.editor().popover()->size(), QSize(490, 320));
    }

    void theCardMenuEditsAndPreviews() {
        const Clip clip = clipWith(ClipType::Text, QStringLiteral("x"));
        EditingShelf s({clip});
        auto trigger = [&](CardChoice choice) {
            QVERIFY(s.shelf().menuChoices(0).contains(choice));
            s.shelf().chooseFromMenu(0, choice);
        };
        trigger(CardChoice::Edit);
        QVERIFY(s.editor().editorText());
        QCOMPARE(s.text()->toPlainText(), QStringLiteral("x"));
        trigger(CardChoice::Preview);
        QVERIFY(!s.editor().editorText());
        QCOMPARE(s.editor().popover()->size(), QSize(490, 320));
        // "New Text Item" in the shelf's menu, and Ctrl+N, write a new clip.
        s.editor().cancelEdit();
        QTRY_VERIFY(!s.editor().popover());
        s.shelf().showShelf();
        QApplication::setActiveWindow(ShelfWindow());
        QVERIFY(s.press(Qt::Key_N, Qt::ControlModifier));
        QVERIFY(s.editor().editorText());
        QCOMPARE(s.text()->toPlainText(), QString());
    }

    void aPreviewClosesTheEditorUnsaved() {
        const Clip clip = clipWith(ClipType::Text, QStringLiteral("original"));
        EditingShelf s({clip});
        s.editor().edit(clip);
        // A QPointer turns null when its widget is deleted, so the test can watch the old text
        // field go without touching freed memory.
        QPointer<QTextEdit> editing = s.editor().editorText();
        editing->setPlainText(QStringLiteral("edited"));
        s.editor().preview(clip);
        // The editor gives up its text field at once, while the widget itself is deleted later in
        // the event loop, hence the wait on the next line.
        QVERIFY(!s.editor().editorText());
        QTRY_VERIFY(!editing);
        QCOMPARE(s.editor().popover()->size(), QSize(490, 320));
        QVERIFY(s.editor().popover()->isVisible());
        s.editor().saveEdit(); // nothing left to save
        // Neither opening the preview nor the late save may carry "edited" into the history.
        QCOMPARE(s.history().clips().first(), clip);
    }

    void previews() {
        Clip titled = clipWith(ClipType::Text, QStringLiteral("body"));
        titled.edit().title() = CompactText(u"Name");
        const Clip picture = clipWith(ClipType::Image, QStringLiteral("words"),
                                      {QVariantMap{{PT::Png, b64(PngOf(40, 20, Qt::red))}}});
        EditingShelf s({titled, picture});

        s.editor().preview(titled);
        auto* text = s.editor().popover()->findChild<QTextEdit*>();
        QCOMPARE(text->toPlainText(), QStringLiteral("Name\nbody"));
        QVERIFY(text->isReadOnly());
        QVERIFY(!s.editor().popover()->findChild<QPushButton*>());

        s.editor().preview(picture);
        QTRY_VERIFY(!s.editor().popover()->findChild<QTextEdit*>());
        auto* label = s.editor().popover()->findChild<QLabel*>();
        QVERIFY(label);
        // Read off the main thread, then enlarged to the frame.
        QTRY_COMPARE(label->pixmap().deviceIndependentSize().toSize(), QSize(466, 233));
    }

    void aHugePictureIsPreviewedOnceRead() {
        // More pixels than a picture may hold at once unless read fitted.
        const Clip huge = clipWith(ClipType::Image, QStringLiteral("words"),
                                   {QVariantMap{{PT::Png, b64(HugePng(9000, 4500))}}});
        EditingShelf s({huge});
        s.editor().preview(huge);
        auto* label = s.editor().popover()->findChild<QLabel*>();
        QVERIFY(label); // the picture's place, not the clip's text
        QVERIFY(!s.editor().popover()->findChild<QTextEdit*>());
        QTRY_COMPARE_WITH_TIMEOUT(label->pixmap().deviceIndependentSize().toSize(), QSize(466, 233),
                                  30000);
        const QImage shown = label->pixmap().toImage();
        const int w = shown.width(), h = shown.height();
        QCOMPARE((QList<QColor>{shown.pixelColor(w / 4, h / 4), shown.pixelColor(3 * w / 4, h / 4),
                                shown.pixelColor(w / 4, 3 * h / 4),
                                shown.pixelColor(3 * w / 4, 3 * h / 4)}),
                 (QList<QColor>{Qt::red, Qt::green, Qt::blue, Qt::white}));
    }

    void opening_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened"); // empty: nothing opens
        const QByteArray fileUrl = "file:///home/me/Report.pdf";
        QTest::newRow("https") << QStringLiteral("Link") << QStringLiteral("https://example.org/a")
                               << QStringLiteral("https://example.org/a");
        QTest::newRow("http") << QStringLiteral("Link") << QStringLiteral("http://example.org")
                              << QStringLiteral("http://example.org");
        // The scheme is compared as written, so capitals are enough to keep the link from opening.
        QTest::newRow("upper-case scheme")
            << QStringLiteral("Link") << QStringLiteral("HTTPS://example.org") << QString();
        QTest::newRow("javascript")
            << QStringLiteral("Link") << QStringLiteral("javascript:alert(1)") << QString();
        // A clip of type Link may not lead to a local file, though a clip of type File may.
        QTest::newRow("a file address in a link")
            << QStringLiteral("Link") << QStringLiteral("file:///etc/passwd") << QString();
        QTest::newRow("spaces") << QStringLiteral("Link")
                                << QStringLiteral("https://example.org/a b") << QString();
        // The address would open from a link, so here it is the type Text that prevents it.
        QTest::newRow("text") << QStringLiteral("Text") << QStringLiteral("https://example.org")
                              << QString();
        // What opens is the address stored in the clip's item; the text "Report.pdf" is just a
        // name.
        QTest::newRow("file") << QStringLiteral("File") << QStringLiteral("Report.pdf")
                              << QString::fromLatin1(fileUrl);
    }

    void opening() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QString, opened);
        // All rows carry the file address in their item. A refused link must therefore open
        // nothing, and not fall back to that file.
        const Clip clip = clipWith(*ClipTypeNamed(type), text,
                                   {QVariantMap{{PT::FileUrl, b64("file:///home/me/Report.pdf")}}});
        EditingShelf s({clip});
        // The shelf takes the key in every row, even when nothing opens, so a refusal does not let
        // it through to another widget.
        QVERIFY(s.press(Qt::Key_O, Qt::ControlModifier));
        QCOMPARE(s.platform.fakeWorkspace.opened,
                 opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    }

    void renaming_data() {
        // The form's result: 1000 stands for OK and 1001 for Cancel.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("title"); // invalid: no title
        QTest::newRow("a name") << 1000 << QStringLiteral("Invoice")
                                << QVariant(QStringLiteral("Invoice"));
        // Blanks are a name like any other and are not trimmed away; an empty answer alone removes
        // the title.
        QTest::newRow("spaces are kept")
            << 1000 << QStringLiteral("  ") << QVariant(QStringLiteral("  "));
        QTest::newRow("empty removes the name") << 1000 << QString() << QVariant();
        QTest::newRow("cancel") << 1001 << QStringLiteral("ignored")
                                << QVariant(QStringLiteral("Old"));
    }

    void renaming() {
        QFETCH(int, answer);
        QFETCH(QString, typed);
        QFETCH(QVariant, title);
        Clip clip = clipWith(ClipType::Text, QStringLiteral("x"));
        // Starts with a name, so that removing it and keeping it on cancel can be told apart.
        clip.edit().title() = CompactText(u"Old");
        EditingShelf s({clip});
        // The answer must be queued before the key is pressed, because the form takes it while the
        // press is still being handled.
        TavoForm::scriptedAnswers() = {{answer, {typed}}};
        QVERIFY(s.press(Qt::Key_R, Qt::ControlModifier));
        const auto shown = TavoForm::shownForms().first();
        QCOMPARE(shown.title, QStringLiteral("Rename Clip"));
        QCOMPARE(shown.buttons, Strings({"Cancel", "OK"}));
        const Clip after = s.history().clips().first();
        // value() gives an invalid QVariant for a missing key, which is what the row with the
        // empty answer expects.
        QCOMPARE(ClipRecord(after).value(RecordKey::Title), title);
        QCOMPARE(after->date, clip->date);
        // Cancelling must leave the clip equal as a whole, not just its title. In the other rows
        // the title has changed, so the clips differ.
        if (answer != 1000) QCOMPARE(after, clip);
    }
};

TAVO_TEST_MAIN(TestEditor)
#include "test_editor.moc"
