#pragma once
// A clip's record form: the dictionary the history file holds and, through
// JsonData and JsonFromData, the object the account service carries, with
// formats and artwork as Base64 text. These are the only functions that
// know a clip's keys: everything else reads a Clip.

#include "history/clip.h"

class BinaryPlistReader;

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Shares what the clips read together have alike: one buffer among equal
// strings (type identifiers repeat across a whole history), and one block
// among equal common fields (a few apps, devices and boards make them all).
class ClipPool {
  public:
    ClipPool();
    const QString& operator()(const QString& text);
    // Makes the clip hold the block of common fields an earlier clip of the
    // pool with equal ones holds.
    void shareCommon(ClipFields& clip);

  private:
    QSet<QString> strings_;
    QHash<CommonClipFields, ClipFields> commons_;
};

QVariantMap ClipRecord(const Clip& clip);
// A field that is missing is absent; one that is not of its type is absent
// too, and kept as it came in extra, as is every key the program does not know.
Clip ClipFromRecord(const QVariantMap& record, ClipPool& pool);
Clip ClipFromRecord(const QVariantMap& record);

// Whether the record is a colour, a type of clip other programs keep that
// Tavo does not know: its type stays in extra.
bool IsColour(const Clip& clip);

QVariantList ClipRecords(const ClipList& clips);
// nullopt when an element is not a dictionary: such a list was not written
// by Tavo, and nothing of it is taken.
std::optional<ClipList> ClipsFromRecords(const QVariantList& records);
// The same of the list a binary property list holds as this object, read
// where it lies; a list that is no list of dictionaries is not read, and
// one the reader cannot read whole leaves it failed.
std::optional<ClipList> ClipsFromPlist(BinaryPlistReader& reader, quint64 list, int depth,
                                       ClipPool& pool);
