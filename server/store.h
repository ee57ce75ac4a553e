#pragma once
// Where the account service keeps its data: a database reached through
// QtSql, its schema brought up to date at start. Every change is one
// transaction, so whatever was answered "ok" is on disk.

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// What a read of the database gives: a value, nothing, or a failure. A
// failure must never pass for nothing (a lost connection is no signed-out
// user, a failed list no empty history), so there is no conversion to bool:
// callers ask failed() first, then found().
template <typename T> class Read {
  public:
    Read(T value) : value_(std::move(value)) {}
    Read(std::nullopt_t) {}
    static Read failure() {
        Read read(std::nullopt);
        read.failed_ = true;
        return read;
    }
    bool failed() const { return failed_; }
    bool found() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }

  private:
    std::optional<T> value_;
    bool failed_ = false;
};

struct Account {
    qint64 id = 0;
    QString email;
    QByteArray passwordHash;
    bool verified = false;
};

// What an account's clips take up.
struct Usage {
    qint64 records = 0;
    qint64 bytes = 0;
    qint64 settings = 0; // of the bytes, those the settings take
};

struct Code {
    QString hash;
    double expires = 0;
    int tries = 0;
};

// A shared pinboard, known to clients by its name. id 0 is one not made yet.
struct Board {
    qint64 id = 0;
    QString name;
    qint64 owner = 0;
};

// A code that makes whoever uses it a member of a board, once.
struct Invitation {
    QString codeHash;
    QString role;
    double expires = 0;
};

// A board as its member sees it.
struct Membership {
    QString board;
    QString role;
    qint64 members = 0;
    qint64 clips = 0;
};

// How far a list of an account's clips has got, in the order lists keep:
// the personal history, then each board by name, each in the order its
// clips were first saved. A default one is at the start.
struct ClipCursor {
    QString board; // the personal history: empty
    qint64 position = std::numeric_limits<qint64>::min();
    QString id;         // past the clip of this position and id
    bool ended = false; // past the last clip

    bool operator==(const ClipCursor&) const = default;
};

inline constexpr const char* OwnerRole = "owner";
inline constexpr const char* EditorRole = "editor";
inline constexpr const char* ViewerRole = "viewer";

// The database unless one is given: the one the systemd unit serves, in its
// state folder, so that the service and the commands run by hand share it.
inline constexpr const char* DefaultDatabase = "sqlite:/var/lib/tavo-server/tavo.db";

class Store {
  public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // What open does with a database that is not there: the service makes
    // it; a command run by hand refuses, rather than act on an empty one and
    // report that nothing it names exists.
    enum class Missing { Create, Refuse };
    // Opens "sqlite:PATH" or "postgres://user@host:port/name" (libpq finds the
    // password in PGPASSWORD or ~/.pgpass) and applies the migrations; the
    // error text when it cannot.
    std::optional<QString> open(const QString& url, Missing missing = Missing::Create);
    // A consistent copy of the whole database in a new file, made while the
    // service goes on serving; the reason when it cannot be (the file is
    // there already, or the database is PostgreSQL, whose own pg_dump does it).
    std::optional<QString> backUpTo(const QString& file);
    // The database as a command on another folder reaches it: a file by its whole path.
    const QString& address() const { return address_; }

    Read<Account> account(const QString& email);
    Read<Account> accountWithId(qint64 id);
    // Every account, by address: for the administrator.
    struct Summary {
        QString email;
        bool verified = false;
        qint64 records = 0, bytes = 0;
    };
    std::optional<std::vector<Summary>> accounts();
    // A new password, asked for while signed in: every other session ends,
    // and reset links stop working.
    bool changePassword(qint64 account, const QByteArray& passwordHash,
                        const QString& keptSessionHash);
    // The account and everything of it: its clips, sessions, codes and
    // reset links, its memberships, and the pinboards it owns with their
    // clips, whose members' next list drops them.
    bool deleteAccount(qint64 account);
    // The new account's id; nullopt when the address is taken.
    std::optional<qint64> createAccount(const QString& email, const QByteArray& passwordHash);
    bool setPassword(qint64 account, const QByteArray& passwordHash);
    // A new password that ends every session and every other reset link of the account.
    bool resetPassword(qint64 account, const QByteArray& passwordHash);
    bool setVerified(qint64 account);

    bool setCode(qint64 account, const QString& codeHash, double expires);
    Read<Code> code(qint64 account);
    bool countWrongCode(qint64 account);
    bool clearCode(qint64 account);

    bool addSession(const QString& tokenHash, qint64 account, double now);
    // The account of a session used within lifetime seconds; an older one ends.
    Read<qint64> sessionAccount(const QString& tokenHash, double now, double lifetime);
    bool removeSession(const QString& tokenHash);

    bool addReset(const QString& tokenHash, qint64 account, double expires);
    // The account of an unexpired reset token, which is used up by asking.
    Read<qint64> takeReset(const QString& tokenHash, double now);

    // Counts a try, known by tryId, under each key, if allowed answers true
    // for the tries each key already has since the given time (at most a day
    // ago), in the keys' order; whether it did. Shared by every copy of the
    // service on this database. nullopt when the database refused.
    std::optional<bool> countAttempt(const QStringList& keyHashes, const QString& tryId,
                                     double since, double now,
                                     const std::function<bool(const QList<int>&)>& allowed);
    // Takes a counted try back off each key.
    bool forgetAttempt(const QStringList& keyHashes, const QString& tryId);

    // The account's revision, settings (null when none), and clips: its
    // personal ones, then those of each board it belongs to, which carry
    // "board" and the account's "role". Each nullopt when the database refused.
    std::optional<qint64> revision(qint64 account);
    // The clips from the cursor on, each as compact JSON, in order, until
    // each has taken one and answers false, or they end; where the next
    // page starts. The pages are read in statements of their own, which
    // keep no snapshot of the database between pages and show what is
    // saved meanwhile: a clip that is there all along comes once, in its
    // place; one saved or deleted meanwhile may come or not.
    std::optional<ClipCursor> clipPage(qint64 account, const ClipCursor& from,
                                       const std::function<bool(const QByteArray& clip)>& each);
    std::optional<QJsonValue> settings(qint64 account);

    Read<Board> board(const QString& name);
    // The account's role on the board; empty when it is no member.
    std::optional<QString> role(qint64 board, qint64 account);
    std::optional<std::vector<Membership>> memberships(qint64 account);
    bool addInvitation(qint64 board, const Invitation& invitation);
    // Each raises the revision of those who lose the board's clips.
    bool removeMember(qint64 board, qint64 account);
    bool deleteBoard(const Board& board);
    // Makes the account a member with the role of an unexpired invitation,
    // which is used up; the board's name and the account's role there, or
    // nothing when there is no such invitation. A role never shrinks.
    Read<Membership> join(qint64 account, const QString& codeHash, double now);

    // Changes to clips and settings. Each raises the revision of every account
    // that sees the change and returns the acting account's new one; nullopt
    // when the database refused. board is empty for the personal history; a
    // board not made yet is made with the account as owner and the invitation.
    // value is the clip's compact JSON. A save that would take the owner past
    // room changes nothing and says so: the room is checked and taken in the
    // save's own transaction, so saves racing for the last of it take no more.
    struct Saved {
        std::optional<qint64> revision; // nullopt when refused or full
        bool full = false;
    };
    Saved saveClip(qint64 account, const Board& board, const QString& id, const QByteArray& value,
                   const Usage& room, const std::optional<Invitation>& invitation = {});
    std::optional<qint64> deleteClip(qint64 account, const Board& board, const QString& id);
    // The settings (compact JSON) count toward the account's room in bytes.
    Saved saveSettings(qint64 account, const QByteArray& settings, const Usage& room);

  private:
    // Opens the connection and sets it up; false when the database cannot be reached.
    bool connect();
    // After a failed statement outside a transaction: whether the connection
    // was lost and is open again (a restarted database server), so that the
    // statement is worth one more try.
    bool reconnected();
    // Runs the statement with the values, prepared once for the connection
    // (PostgreSQL then answers in one round trip instead of three), calling
    // row for each row of the result; false when the database refused.
    template <typename F> bool query(const QString& sql, const QVariantList& values, F row);
    bool run(const QString& sql, const QVariantList& values);
    // Brings the schema up to this program's version; the reason when it
    // cannot, a schema newer than the program's among them.
    std::optional<QString> migrate();
    // One transaction; SQLite takes its write lock at once so that copies of
    // the service on one file wait for each other instead of failing.
    bool begin();
    bool commit();
    void rollback();
    // Runs f and raises the revisions of those who see its change: the account
    // alone for its personal history, every member for a board's.
    template <typename F> std::optional<qint64> change(qint64 account, F f);
    // The account whose column (a name written here, never outside input)
    // has the value.
    Read<Account> accountWhere(const QString& column, const QVariant& value);
    // What an owner keeps: its clips, personal and on its boards, other than
    // (board, id), which a save would replace, and in bytes its settings too;
    // the owner's row is held until the transaction ends.
    std::optional<Usage> usage(qint64 owner, const QString& board, const QString& id);
    // Inside a change: keeps the owner's totals right when the clip (board,
    // id) becomes size bytes long, or goes (nullopt).
    bool replaceInTotals(qint64 owner, const QString& board, const QString& id,
                         std::optional<qint64> size);
    // Inside a change: the new board's id.
    std::optional<qint64> createBoard(qint64 owner, const QString& name,
                                      const Invitation& invitation);

    std::unordered_map<QString, QSqlQuery> statements_;
    QString connection_;
    QString address_;
    bool postgres_ = false;
    bool inTransaction_ = false;
    // SQLite lets one writer in at a time, and one that finds the database
    // taken sleeps for milliseconds before it looks again: under many
    // saves, threads would sleep more than they write. The service's
    // threads take turns at a lock of the process instead, woken the moment
    // it is free; SQLite's own wait is left for other processes.
    std::unique_lock<std::mutex> writing_;
};
