#pragma once
// A clip of the history, typed. The fields the program reads are members;
// whatever else a record carries, and any known field whose value could not
// be read as its type, rides in "extra" so that a clip read from the file or
// the service is written back exactly as it came. Held in a shared block: a
// history of tens of thousands of clips is copied into the shelf's lists and
// the writer's snapshot, and a copy must cost a reference count, not a
// record's worth of strings.

#include "platform/platform.h"

#include <QByteArray>
#include <QList>
#include <QSharedData>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

enum class ClipType { Text, Link, Image, File };

// The name records and the type filter give a type.
QString ClipTypeName(ClipType type);
std::optional<ClipType> ClipTypeNamed(const QString& name);

// Text in as few bytes as its characters allow: Latin-1 when every character
// fits in one byte, which is nearly every clip, else UTF-8. Half the size of
// a QString for the usual clip; a QString is made where the text is shown.
class CompactText {
  public:
    CompactText() = default;
    explicit CompactText(QStringView text);
    // Text of one byte a character, these bytes, shared rather than copied.
    static CompactText fromLatin1(const QByteArray& bytes);

    QString toString() const;
    bool isEmpty() const { return bytes_.isEmpty(); }
    // One byte per character (Latin-1); otherwise the bytes are UTF-8.
    bool isLatin1() const { return latin1_; }
    const QByteArray& bytes() const { return bytes_; }

    friend bool operator==(const CompactText&, const CompactText&) = default;

  private:
    QByteArray bytes_;
    bool latin1_ = true;
};

// A clip's identifier. Nearly every one is a lower-case UUID, as Tavo and
// the service make them, held as its 16 bytes rather than as 36 characters
// of text (110 bytes less a clip: 11 MiB of a 100,000-clip history). Any
// other text is held as it came, so that it is written back unchanged.
class ClipId {
  public:
    // Made from its text wherever a text is given, as records hold it.
    ClipId(QStringView text);
    ClipId(const QString& text) : ClipId(QStringView(text)) {}

    QString toString() const;

    friend bool operator==(const ClipId& a, const ClipId& b) {
        if (a.other_ || b.other_) return a.other_ && b.other_ && a.other_->text == b.other_->text;
        return a.uuid_ == b.uuid_;
    }
    // UUIDs first, in their order, then the other texts in theirs.
    friend bool operator<(const ClipId& a, const ClipId& b) {
        if (a.other_ && b.other_) return a.other_->text < b.other_->text;
        if (a.other_ || b.other_) return b.other_;
        return a.uuid_ < b.uuid_;
    }
    friend size_t qHash(const ClipId& id, size_t seed = 0) {
        return id.other_ ? qHash(id.other_->text, seed) : qHash(id.uuid_, seed);
    }

  private:
    struct Other : QSharedData {
        QString text;
    };
    QUuid uuid_;                                // when other_ is null
    QExplicitlySharedDataPointer<Other> other_; // any text that is not such a UUID
};

// One format of an item: its pasteboard type identifier and its bytes.
struct ClipFormat {
    QString type;
    QByteArray data;
    friend bool operator==(const ClipFormat&, const ClipFormat&) = default;
};

// One clipboard item of a clip: its formats, ordered by type identifier as
// the record form orders them, and what of the item could not be read.
struct ClipItem {
    QList<ClipFormat> formats;
    QVariantMap extra;

    std::optional<QByteArray> data(const QString& type) const;
    // Replaces the format of this type, or adds it in its place.
    void setData(const QString& type, const QByteArray& data);

    friend bool operator==(const ClipItem&, const ClipItem&) = default;
};

// The fields few clips have: a link's page, an image's recognised text, a
// shared clip's role. Held apart from the others, so that the many clips
// without them do not each carry their room.
struct RareClipFields {
    std::optional<CompactText> site;
    std::optional<CompactText> title;
    std::optional<CompactText> ocr;
    std::optional<QString> role;
    std::optional<CompactText> summary;
    std::optional<QByteArray> artwork;

    friend bool operator==(const RareClipFields&, const RareClipFields&) = default;
};

// The fields whole runs of clips have alike: what a clip is, where it
// belongs and where it came from. Clips read together share one block of
// them, so that a long history holds each combination once, not once a clip.
struct CommonClipFields {
    std::optional<QString> kind;
    std::optional<QString> board;
    std::optional<ClipType> type;
    std::optional<QString> app;
    std::optional<QString> desktopId;
    std::optional<QString> device;

    friend bool operator==(const CommonClipFields&, const CommonClipFields&) = default;
};
size_t qHash(const CommonClipFields& fields, size_t seed = 0);

// A block of fields shared between copies until one of them changes, and
// compared by what it holds: none at all equals none set.
template <typename Fields> class SharedClipPart {
  public:
    const Fields& read() const {
        static const Fields none;
        return d_ ? d_->fields : none;
    }
    Fields& edit() {
        if (!d_) d_ = new Shared;
        return d_->fields;
    }
    // Holds the very block other holds, as long as neither changes.
    void share(const SharedClipPart& other) { d_ = other.d_; }
    friend bool operator==(const SharedClipPart& a, const SharedClipPart& b) {
        return a.d_ == b.d_ || a.read() == b.read();
    }

  private:
    struct Shared : QSharedData {
        Fields fields;
    };
    QSharedDataPointer<Shared> d_;
};

// Every field may be missing from a record: absent and empty differ, and a
// record is written back with the fields it had. The fields set through the
// non-const accessors are changed in this clip's copy of their block only.
struct ClipFields {
    std::optional<ClipId> id;
    std::optional<double> date; // seconds since 1970
    std::optional<CompactText> text;
    std::optional<QList<ClipItem>> items;
    // Keys the program does not know, and known keys it could not read.
    QVariantMap extra;

    const std::optional<QString>& kind() const { return common_.read().kind; }
    const std::optional<QString>& board() const { return common_.read().board; }
    const std::optional<ClipType>& type() const { return common_.read().type; }
    const std::optional<QString>& app() const { return common_.read().app; }
    const std::optional<QString>& desktopId() const { return common_.read().desktopId; }
    const std::optional<QString>& device() const { return common_.read().device; }
    std::optional<QString>& kind() { return common_.edit().kind; }
    std::optional<QString>& board() { return common_.edit().board; }
    std::optional<ClipType>& type() { return common_.edit().type; }
    std::optional<QString>& app() { return common_.edit().app; }
    std::optional<QString>& desktopId() { return common_.edit().desktopId; }
    std::optional<QString>& device() { return common_.edit().device; }
    const CommonClipFields& common() const { return common_.read(); }
    // Takes other's block of common fields, equal to this clip's, as its own.
    void shareCommon(const ClipFields& other) { common_.share(other.common_); }

    const std::optional<CompactText>& site() const { return rare_.read().site; }
    const std::optional<CompactText>& title() const { return rare_.read().title; }
    const std::optional<CompactText>& ocr() const { return rare_.read().ocr; }
    const std::optional<QString>& role() const { return rare_.read().role; }
    const std::optional<CompactText>& summary() const { return rare_.read().summary; }
    const std::optional<QByteArray>& artwork() const { return rare_.read().artwork; }
    // To set them; the first of them set makes room for all.
    std::optional<CompactText>& site() { return rare_.edit().site; }
    std::optional<CompactText>& title() { return rare_.edit().title; }
    std::optional<CompactText>& ocr() { return rare_.edit().ocr; }
    std::optional<QString>& role() { return rare_.edit().role; }
    std::optional<CompactText>& summary() { return rare_.edit().summary; }
    std::optional<QByteArray>& artwork() { return rare_.edit().artwork; }

    friend bool operator==(const ClipFields&, const ClipFields&) = default;

  private:
    SharedClipPart<CommonClipFields> common_;
    SharedClipPart<RareClipFields> rare_;
};

class Clip {
  public:
    Clip();
    explicit Clip(ClipFields fields);

    const ClipFields* operator->() const { return &d_->fields; }
    const ClipFields& fields() const { return d_->fields; }
    // The fields to change; a clip shared with other holders is copied first.
    ClipFields& edit() { return d_->fields; }

    // Whether the two hold the very same block: neither changed since one
    // was copied from the other. Cheaper than comparing them.
    bool isSharedWith(const Clip& other) const { return d_ == other.d_; }

    friend bool operator==(const Clip& a, const Clip& b) {
        return a.isSharedWith(b) || a.fields() == b.fields();
    }

  private:
    struct Shared : QSharedData {
        ClipFields fields;
    };
    QSharedDataPointer<Shared> d_;
};

using ClipList = QList<Clip>;

// The name of a clip's "kind" that marks a clipboard clip.
namespace ClipKind {
inline const QString Clip = QStringLiteral("clip");
}

// The role of a shared board's member who may only look.
namespace ClipRole {
inline const QString Viewer = QStringLiteral("viewer");
}

// Seconds since 1970 with the fraction of the second.
double Now();

// A new lower-case UUID, 36 characters.
QString NewIdentifier();

// A new personal clip with the ten fields every clip starts with, copied in
// app (none: Tavo itself) on the computer named device. Not saved anywhere.
Clip NewClip(const QList<ClipItem>& items, const std::optional<QString>& text, ClipType type,
             const std::optional<platform::RunningApp>& app, const QString& device);

// The identifier as written in records: empty when absent.
QString IdOf(const Clip& clip);

// The text fields as shown: empty when absent.
QString TextOf(const std::optional<CompactText>& text);
