/*
 * Parsing, the help text and the words on the instance channel all read one table, so an option's
 * spellings and meaning stand in a single row. ParseCommandLine turns arguments into a Request,
 * RequestWord gives the word to send for it, and RequestForWord turns a received word back. Start
 * has no row: it comes from an empty argument list and travels as "toggle", so it arrives as
 * Toggle.
 */
#include "app/command_line.h"

#include <array>
#include <utility>

namespace {

struct Option {
    Request request;
    const char* word;    // on the instance channel
    const char* option;  // on the command line
    const char* meaning; // in the usage
};

// The count must match the rows: a larger one would leave entries with null strings.
constexpr std::array<Option, 7> Options{{
    {Request::Toggle, "toggle", "--toggle",
     "open or close the shelf (starts Tavo when it is not running)"},
    {Request::Show, "show", "--show", "open the shelf (starts Tavo when it is not running)"},
    {Request::Snipe, "snipe", "--snipe", "drag over text anywhere on the screen to copy it"},
    {Request::Settings, "settings", "--settings", "open the settings"},
    {Request::Quit, "quit", "--quit", "stop the running Tavo"},
    {Request::Version, "version", "--version", "print the version and exit"},
    {Request::Help, "help", "--help", "print this help and exit"},
}};

} // namespace

// Matching is exact, and problem is written only on failure, so it must then point to a string.
std::optional<Request> ParseCommandLine(const QStringList& arguments, QString* problem) {
    if (arguments.isEmpty()) return Request::Start;
    if (arguments.size() > 1) {
        *problem = QStringLiteral("tavo takes one option at most.");
        return std::nullopt;
    }
    for (const Option& option : Options)
        if (arguments.first() == QLatin1String(option.option)) return option.request;
    *problem = QStringLiteral("Unknown option: %1").arg(arguments.first());
    return std::nullopt;
}

QString CommandLineUsage() {
    QString usage = QStringLiteral(
        "Usage: tavo [OPTION]\n"
        "Clipboard history for the desktop. Without an option, starts Tavo; when it\n"
        "already runs, opens or closes its shelf.\n\n");
    // The negative width pads on the right: "--settings", the longest at 10 characters, still
    // leaves two spaces before its meaning.
    for (const Option& option : Options)
        usage += QStringLiteral("  %1%2\n")
                     .arg(QLatin1String(option.option), -12)
                     .arg(QLatin1String(option.meaning));
    usage += QStringLiteral(
        "\n--snipe, --settings and --quit are for a Tavo that runs; without one they\n"
        "say so and exit with status 1.\n");
    return usage;
}

bool NeedsRunningTavo(Request request) {
    return request == Request::Snipe || request == Request::Settings || request == Request::Quit;
}

QByteArray RequestWord(Request request) {
    if (request == Request::Start) return "toggle"; // a plain second start toggles
    for (const Option& option : Options)
        if (option.request == request) return option.word;
    return {};
}

// Version and Help have words in the table but are refused here, as are unknown words.
std::optional<Request> RequestForWord(const QByteArray& word) {
    for (const Option& option : Options)
        if (word == option.word && option.request != Request::Version &&
            option.request != Request::Help)
            return option.request;
    return std::nullopt;
}
