// A signed-in account's clips and settings, and the shared pinboards they
// may belong to.

#include "crypto.h"
#include "history/wire_keys.h"
#include "service.h"

#include <QJsonDocument>

#include <algorithm>

namespace {

constexpr qsizetype LongestName = 200;
constexpr double InvitationLifetime = 7 * 24 * 60 * 60;

// Names are kept as text; control characters (a NUL above all) cannot be.
bool usable(const QString& name) {
    return name.size() <= LongestName &&
           std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20; });
}

QString roleName(const char* role) {
    return QString::fromLatin1(role);
}

// Levels of objects and arrays: the value itself is one.
int depth(const QJsonValue& value) {
    int deepest = 0;
    if (value.isObject())
        for (const QJsonValue& member : value.toObject())
            deepest = std::max(deepest, depth(member));
    else if (value.isArray())
        for (const QJsonValue& element : value.toArray())
            deepest = std::max(deepest, depth(element));
    else
        return 0;
    return deepest + 1;
}

Service::Outcome refused() {
    return {false, QStringLiteral("the database did not answer; try again")};
}

} // namespace

Answer Service::signedIn(const QString& action, const QJsonObject& request, qint64 account) {
    if (action == Action::List) {
        const std::optional<qint64> current = store_.revision(account);
        if (!current) return busy();
        const QString revision = QString::number(*current);
        if (request.value(Key::Revision).toString() == revision)
            return {200, {{Key::Revision, revision}}};
        const std::optional<QJsonValue> settings = store_.settings(account);
        if (!settings) return busy();
        Answer answer{200, {{Key::Revision, revision}, {Key::Settings, *settings}}};
        // A read that fails partway breaks the answer off: an empty or short
        // list would empty the client's history. The revision is read before
        // any clip: what changes while the pages are read raises it past this
        // one, so that the client lists again.
        answer.objects = [account](Service& service, const ClipCursor& from,
                                   const AnswerWriter& write) {
            return service.store_.clipPage(account, from, write);
        };
        return answer;
    }
    if (action == Action::SaveSettings) {
        const QJsonValue settings = request.value(Key::Settings);
        if (!settings.isObject()) return failure(400, QStringLiteral("The settings are missing."));
        // Whatever is stored goes back in every list: deeper than clients read, it
        // would break the account's sync for good.
        if (depth(settings) > limits_.valueDepth)
            return failure(400, QStringLiteral("The settings are nested too deeply."));
        const QByteArray json = QJsonDocument(settings.toObject()).toJson(QJsonDocument::Compact);
        if (settings.toObject().size() > limits_.settingsKeys ||
            json.size() > limits_.settingsBytes)
            return failure(413, QStringLiteral("These settings are too large."));
        const Store::Saved saved =
            store_.saveSettings(account, json, Usage{limits_.records, limits_.bytes});
        if (saved.full)
            return failure(
                413, QStringLiteral("Your account is full. Delete some clips and try again."));
        return saved.revision ? ok() : busy();
    }
    return changeClip(action, request, account);
}

Answer Service::changeClip(const QString& action, const QJsonObject& request, qint64 account) {
    const QString id = request.value(Key::Id).toString();
    // No board is the personal history; the text must not be null, which
    // the database would take for a missing value.
    const QString name = request.value(Key::Board).toString(QStringLiteral(""));
    if (id.isEmpty() || !usable(id))
        return failure(400, QStringLiteral("The clip has no valid identifier."));
    if (!usable(name)) return failure(400, QStringLiteral("The pinboard’s name isn’t valid."));
    const QJsonValue value = request.value(Key::Value);
    if (action == Action::Save && !value.isObject())
        return failure(400, QStringLiteral("The clip is missing."));
    // Every member's list hands the value out as the clip of this id: one
    // naming another would stand in for that clip on their computers.
    QJsonObject record = value.toObject();
    if (action == Action::Save && record.contains(Key::Id) && record.value(Key::Id) != id)
        return failure(400, QStringLiteral("The clip’s identifier doesn’t match its record."));
    record.insert(Key::Id, id);
    // A board's clips go to every member's list: too deep for one client
    // would stop that board's sync for all of them.
    if (action == Action::Save && depth(value) > limits_.valueDepth)
        return failure(400, QStringLiteral("The clip is nested too deeply."));

    Board board{0, name, account};
    if (!name.isEmpty()) {
        const Read<Board> known = store_.board(name);
        if (known.failed()) return busy();
        if (known.found()) {
            board = *known;
            const std::optional<QString> role = store_.role(board.id, account);
            if (!role) return busy();
            if (role->isEmpty())
                return failure(403, QStringLiteral("You aren’t a member of this pinboard."));
            if (*role == roleName(ViewerRole))
                return failure(403, QStringLiteral("This pinboard is read-only for you."));
        } else if (action == Action::Delete) {
            return ok(); // nothing there to delete
        }
    }

    if (action == Action::Delete) return store_.deleteClip(account, board, id) ? ok() : busy();

    // A board's clips count against its owner's room, in the bytes they are stored in.
    const QByteArray json = QJsonDocument(record).toJson(QJsonDocument::Compact);
    const Usage room{limits_.records, limits_.bytes};
    // The first clip saved to a new name makes the board, and an invitation
    // the owner can hand to someone to share it with.
    const bool newBoard = !name.isEmpty() && board.id == 0;
    const QString code = newBoard ? NewInvitationCode() : QString();
    const std::optional<Invitation> invitation =
        newBoard ? std::optional(Invitation{SecretHash(code), roleName(EditorRole),
                                            now() + InvitationLifetime})
                 : std::nullopt;
    const Store::Saved saved = store_.saveClip(account, board, id, json, room, invitation);
    if (saved.full)
        return failure(413, board.owner == account
                                ? QStringLiteral("Your account is full. Delete some clips and "
                                                 "try again.")
                                : QStringLiteral("This pinboard’s owner has no room left."));
    if (!saved.revision) return busy();
    if (!newBoard) return ok();
    return {200, {{Key::Ok, true}, {Key::Code, code}}};
}

Service::Outcome Service::boards(const QString& email) {
    const Read<Account> account = store_.account(NormalisedEmail(email));
    if (account.failed()) return refused();
    if (!account.found())
        return {false, QStringLiteral("no account has the address %1").arg(email)};
    const std::optional<std::vector<Membership>> memberships = store_.memberships(account->id);
    if (!memberships) return refused();
    QString text;
    for (const Membership& m : *memberships)
        text += QStringLiteral("%1\t%2\t%3 members\t%4 clips\n")
                    .arg(m.board, m.role)
                    .arg(m.members)
                    .arg(m.clips);
    if (text.isEmpty()) text = QStringLiteral("%1 belongs to no pinboard.\n").arg(account->email);
    return {true, text};
}

Service::Outcome Service::invite(const QString& name, const QString& role) {
    if (role != roleName(EditorRole) && role != roleName(ViewerRole))
        return {false, QStringLiteral("the role is editor or viewer")};
    const Read<Board> board = store_.board(name);
    if (board.failed()) return refused();
    if (!board.found()) return {false, QStringLiteral("there is no pinboard named %1").arg(name)};
    const QString code = NewInvitationCode();
    if (!store_.addInvitation(board->id, {SecretHash(code), role, now() + InvitationLifetime}))
        return refused();
    return {true, code + u'\n'};
}

Service::Outcome Service::join(const QString& email, const QString& code) {
    const Read<Account> account = store_.account(NormalisedEmail(email));
    if (account.failed()) return refused();
    if (!account.found())
        return {false, QStringLiteral("no account has the address %1").arg(email)};
    // Codes are read out and typed: spaces, dashes and case do not matter.
    QString typed = code.toUpper();
    typed.removeIf([](QChar c) { return c.isSpace() || c == u'-'; });
    const Read<Membership> joined = store_.join(account->id, SecretHash(typed), now());
    if (joined.failed()) return refused();
    if (!joined.found()) return {false, QStringLiteral("the code is unknown, used or expired")};
    return {
        true,
        QStringLiteral("%1 is now %2 of %3.\n").arg(account->email, joined->role, joined->board)};
}

Service::Outcome Service::removeMember(const QString& name, const QString& email) {
    const Read<Board> board = store_.board(name);
    if (board.failed()) return refused();
    if (!board.found()) return {false, QStringLiteral("there is no pinboard named %1").arg(name)};
    const Read<Account> account = store_.account(NormalisedEmail(email));
    if (account.failed()) return refused();
    if (!account.found())
        return {false, QStringLiteral("no account has the address %1").arg(email)};
    if (account->id == board->owner)
        return {
            false,
            QStringLiteral("%1 owns %2: delete the pinboard instead").arg(account->email, name)};
    const std::optional<QString> role = store_.role(board->id, account->id);
    if (!role) return refused();
    if (role->isEmpty())
        return {false, QStringLiteral("%1 is no member of %2").arg(account->email, name)};
    if (!store_.removeMember(board->id, account->id)) return refused();
    return {true, QStringLiteral("%1 is no longer a member of %2.\n").arg(account->email, name)};
}

Service::Outcome Service::accounts() {
    const auto all = store_.accounts();
    if (!all) return refused();
    QString text;
    for (const Store::Summary& account : *all)
        text += QStringLiteral("%1\t%2\t%3 clips\t%4 bytes\n")
                    .arg(account.email, account.verified ? QStringLiteral("verified")
                                                         : QStringLiteral("unverified"))
                    .arg(account.records)
                    .arg(account.bytes);
    if (text.isEmpty()) text = QStringLiteral("There are no accounts.\n");
    return {true, text};
}

Service::Outcome Service::deleteAccount(const QString& email) {
    const Read<Account> account = store_.account(NormalisedEmail(email));
    if (account.failed()) return refused();
    if (!account.found())
        return {false, QStringLiteral("no account has the address %1").arg(email)};
    if (!store_.deleteAccount(account->id)) return refused();
    return {true, QStringLiteral("%1 is deleted, with its clips, sessions and pinboards.\n")
                      .arg(account->email)};
}

Service::Outcome Service::deleteBoard(const QString& name) {
    const Read<Board> board = store_.board(name);
    if (board.failed()) return refused();
    if (!board.found()) return {false, QStringLiteral("there is no pinboard named %1").arg(name)};
    if (!store_.deleteBoard(*board)) return refused();
    return {true, QStringLiteral("%1 is deleted, with its clips.\n").arg(name)};
}
