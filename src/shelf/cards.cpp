#include "shelf/shelf.h"

#include "forms/symbols.h"
#include "history/history.h"
#include "shelf/card_layout.h"
#include "shelf/card_strip.h"
#include "shelf/filters.h"
#include "shelf/history_panel.h"
#include "shelf/paste_card.h"
#include "shelf/shelf_scroll_view.h"
#include "shelf/thumbnails.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

namespace {

// A wheel's line is an eighth of a card and its gap: a notch of the usual
// three lines moves three eighths of a card.
constexpr int LinesPerCard = 8;

// The icon of a file's kind, by its extension; a plain page when it has none.
QIcon fileTypeIcon(const QString& extension, const QColor& ink) {
    const QIcon generic = SymbolIcon(Symbol::Document, ink);
    if (extension.isEmpty()) return generic;
    static const QMimeDatabase mimes;
    const QMimeType type =
        mimes.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return generic;
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), generic));
}

} // namespace

CardStrip* Shelf::strip() const {
    return scroll_ ? qobject_cast<CardStrip*>(scroll_->strip()) : nullptr;
}

void Shelf::refresh() {
    if (!scroll_ || animatingDeletion_) return;
    // A card's menu, drag or press runs in an event loop of its own; the strip
    // stays until it ends, so the menu keeps its card and the drag its data.
    if (const CardStrip* s = strip(); s && s->isBusy()) {
        refreshWaiting_ = true;
        return;
    }
    refreshWaiting_ = false;
    panel_->layout()->activate();
    background_->layout()->activate();

    const FilterState state = filterState();
    const bool filtered = !state.query.isEmpty() || types_->currentIndex() > 0 ||
                          sources_->currentIndex() > 0 || dates_->currentIndex() > 0;
    index_.update(history_.clips());
    visible_ = index_.visible(state, Now());

    const StripGeometry geometry = ShelfGeometry(panel_->height());
    const int viewportWidth = scroll_->viewport()->width();
    const int offset = scroll_->horizontalScrollBar()->value();
    auto* made = new CardStrip(geometry, visible_.size(), [this](qsizetype index, CardStrip* s) {
        return makeCard(index, s->geometry());
    });
    // Cards wear the desktop's own colours on the shelf's dark backdrop.
    QPalette desktop = QApplication::palette();
    desktop.setResolveMask(
        ~QPalette::ResolveMask(0)); // every role set here, none inherited from the shelf
    made->setPalette(desktop);
    if (visible_.isEmpty()) {
        auto* empty = new QLabel(filtered ? QStringLiteral("No matching clips")
                                          : QStringLiteral("Nothing here yet"),
                                 made);
        empty->setPalette(panel_->palette());
        QFont font = empty->font();
        font.setPixelSize(19);
        font.setWeight(QFont::Medium);
        empty->setFont(font);
        empty->setAlignment(Qt::AlignCenter);
        empty->setGeometry(16, geometry.stripHeight / 2 - 28, std::max(viewportWidth - 32, 0), 28);
    }
    // The previous strip goes once the event being handled is done with it:
    // a click on one of its cards may be what called this.
    if (QWidget* previous =
            scroll_->replaceStrip(made, geometry.stripWidth(visible_.size(), viewportWidth))) {
        previous->hide();
        previous->deleteLater();
    }
    made->setAutoFillBackground(false); // the shelf's backdrop shows between the cards
    scroll_->setLineStep(geometry.pitch() / LinesPerCard);
    scroll_->horizontalScrollBar()->setValue(offset); // kept within the new strip's range
    showCardsInView();
}

void Shelf::showCardsInView() {
    CardStrip* s = strip();
    if (!s) return;
    // A viewport's width on either side, so a scroll finds its cards ready.
    const QRect seen = scroll_->visibleStripRect();
    s->setOffset(seen.left());
    s->keepCardsBetween(seen.left() - seen.width(), seen.right() + seen.width());
    thumbnailViewportChanged();
}

PasteCard* Shelf::makeCard(qsizetype index, const StripGeometry& geometry) {
    const Clip clip = visible_.at(index);
    const std::optional<ClipType> type = clip->type();
    QString app = clip->app().value_or(QString());
    if (app.isEmpty()) app = QStringLiteral("Tavo");
    const QString text = TextOf(clip->text);
    const QString label = clip->title() ? clip->title()->toString() : text;
    CardContent content;
    content.type = type ? ClipTypeName(*type) : QStringLiteral("Clip");
    content.app = app;
    content.when = RelativeTimePhrase(clip->date.value_or(0), Now());
    content.header = HeaderColor(clip);
    content.appIcon = applicationIconForBundle(clip->bundle().value_or(QString()))
                          .value_or(SymbolIcon(Symbol::ClipboardFill, Qt::white));
    std::optional<QUrl> file;
    if (type == ClipType::File) {
        file = FileURLInClip(clip);
        content.body = CardContent::Body::File;
        content.text = label;
        content.fileIcon =
            fileTypeIcon(QFileInfo(file ? file->path() : label).suffix(), QColor(120, 120, 128));
    } else {
        const int bodyWidth = geometry.cardWidth, bodyHeight = geometry.bodyHeight;
        // A picture still being read comes to the card when it is.
        const ClipPictures::Picture picture = cardPicture(clip, geometry);
        if (type == ClipType::Link) {
            content.body = CardContent::Body::Link;
            content.text = label;
            content.site = TextOf(clip->site());
            content.picture = picture.image;
        } else if (picture.state != ClipPictures::Picture::State::None) {
            content.body = CardContent::Body::Picture;
            content.picture = picture.image;
        } else {
            const PreviewText preview = CutPreviewText(label);
            content.text = preview.text;
            content.fade = type == ClipType::Text &&
                           (preview.cut ||
                            PasteCard::textHeight(preview.text, bodyWidth - 26, bodyHeight).second);
        }
    }

    auto* card = new PasteCard(std::move(content), geometry.headerHeight);
    card->setTag(int(index));
    card->items = clip->items.value_or(QList<ClipItem>());
    // A file shows its own picture only when it is on this computer.
    if (file && !clip->role() && clip->device() == history_.deviceName()) card->fileURL = file;
    card->setAccessibleName(CutPreviewText(label.isEmpty() ? card->content().type : label).text);
    card->setSelected(selection_.count(int(index)) > 0);
    if (index < 9)
        card->setToolTip(
            CardToolTip(QStringLiteral("Ctrl+%1").arg(index + 1), text, QToolTip::font()));
    QPointer<Shelf> self(this);
    card->press = [self](PasteCard* pressed, Qt::KeyboardModifiers modifiers) {
        if (self) self->cardClick(pressed, modifiers);
    };
    card->selectForMenu = [self](PasteCard* pressed) {
        return self && self->highlightCardForMenu(pressed);
    };
    card->dragData = [self](const QList<ClipItem>& items) {
        return self ? self->dragData(items) : nullptr;
    };
    card->settled = [self] {
        if (self && self->refreshWaiting_) self->refresh();
    };
    card->setMenu(clipMenu(int(index)));
    return card;
}
