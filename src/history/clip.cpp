#include "history/clip.h"

#include <QUuid>

#include <algorithm>
#include <chrono>

namespace {

// Indexed by the ClipType value, so the order must match the enumerators.
const QString TypeNames[] = {QStringLiteral("Text"), QStringLiteral("Link"),
                             QStringLiteral("Image"), QStringLiteral("File")};

} // namespace

QString ClipTypeName(ClipType type) {
    return TypeNames[int(type)];
}

std::optional<ClipType> ClipTypeNamed(const QString& name) {
    for (int i = 0; i < int(std::size(TypeNames)); ++i)
        if (TypeNames[i] == name) return ClipType(i);
    return std::nullopt;
}

// One character above U+00FF turns the whole text to UTF-8: "é" alone takes one byte, "é€" takes
// five.
CompactText::CompactText(QStringView text)
    : bytes_(QtPrivate::isLatin1(text) ? text.toLatin1() : text.toUtf8()),
      latin1_(QtPrivate::isLatin1(text)) {}

CompactText CompactText::fromLatin1(const QByteArray& bytes) {
    CompactText text;
    text.bytes_ = bytes;
    return text;
}

QString CompactText::toString() const {
    return latin1_ ? QString::fromLatin1(bytes_) : QString::fromUtf8(bytes_);
}

namespace {

bool isLowerHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

// Whether text is a UUID exactly as QUuid writes it without braces, so that
// holding it as a QUuid gives the same text back.
bool isLowerCaseUuid(QStringView text) {
    if (text.size() != 36) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isLowerHexDigit(text[i])) return false;
    }
    return true;
}

} // namespace

ClipId::ClipId(QStringView text) {
    if (isLowerCaseUuid(text)) {
        uuid_ = QUuid::fromString(text);
        return;
    }
    other_ = new Other;
    other_->text = text.toString();
}

QString ClipId::toString() const {
    return other_ ? other_->text : uuid_.toString(QUuid::WithoutBraces);
}

QString IdOf(const Clip& clip) {
    return clip->id ? clip->id->toString() : QString();
}

QString TextOf(const std::optional<CompactText>& text) {
    return text ? text->toString() : QString();
}

size_t qHash(const CommonClipFields& fields, size_t seed) {
    // Absent and empty hash alike; equality tells them apart.
    return qHashMulti(seed, fields.kind.value_or(QString()), fields.board.value_or(QString()),
                      fields.type ? int(*fields.type) : -1, fields.app.value_or(QString()),
                      fields.desktopId.value_or(QString()), fields.device.value_or(QString()));
}

std::optional<QByteArray> ClipItem::data(const QString& type) const {
    for (const ClipFormat& format : formats)
        if (format.type == type) return format.data;
    return std::nullopt;
}

void ClipItem::setData(const QString& type, const QByteArray& data) {
    const auto at =
        std::lower_bound(formats.begin(), formats.end(), type,
                         [](const ClipFormat& f, const QString& t) { return f.type < t; });
    if (at != formats.end() && at->type == type) {
        at->data = data;
        return;
    }
    // Grown by one, not by the list's usual half again: an item holds a few
    // formats for the whole session, and the room a long history's items
    // would keep spare is a twentieth of its memory.
    const qsizetype position = at - formats.begin();
    if (formats.size() == formats.capacity()) formats.reserve(formats.size() + 1);
    formats.insert(position, ClipFormat{type, data});
}

Clip::Clip() : d_(new Shared) {}

Clip::Clip(ClipFields fields) : d_(new Shared) {
    d_->fields = std::move(fields);
}

double Now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QString NewIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

Clip NewClip(const QList<ClipItem>& items, const std::optional<QString>& text, ClipType type,
             const std::optional<platform::RunningApp>& app, const QString& device) {
    ClipFields fields;
    fields.id = NewIdentifier();
    fields.kind() = ClipKind::Clip;
    fields.board() = QString();
    fields.date = Now();
    fields.items = items;
    fields.text = CompactText(text.value_or(QString()));
    fields.type() = type;
    fields.app() = app ? app->name : QStringLiteral("Tavo");
    fields.desktopId() = app ? app->desktopId : QString();
    fields.device() = device;
    return Clip(std::move(fields));
}
