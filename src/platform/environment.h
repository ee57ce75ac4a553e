#pragma once
// How Tavo reads its TAVO_* environment variables.

#include <QString>

#include <optional>

namespace EnvironmentVariable {
inline constexpr const char* ApiUrl = "TAVO_API_URL";
inline constexpr const char* TestToken = "TAVO_TEST_TOKEN";
inline constexpr const char* OpenOnLaunch = "TAVO_OPEN_ON_LAUNCH";
inline constexpr const char* DisableCapture = "TAVO_DISABLE_CAPTURE";
} // namespace EnvironmentVariable

// The variable's text; nullopt when it is not set.
std::optional<QString> EnvironmentValue(const char* name);

// True when, after white space, an optional sign and leading zeros, the text
// starts with Y, y, T, t or a digit 1-9. Absent is false.
bool BoolReading(const std::optional<QString>& value);
bool EnvironmentFlag(const char* name);

// The account service address built into this copy of Tavo.
QString BuiltInEndpoint();

// The requested endpoint when it is https, or plain http to 127.0.0.1;
// otherwise (including absent or unparsable) the built-in one.
QString AcceptedEndpoint(const std::optional<QString>& requested);

// Whether the endpoint's host is exactly the dotted IPv4 loopback address.
bool IsLoopbackEndpoint(const QString& endpoint);

// The test token to use: only for a loopback endpoint and a non-empty value.
std::optional<QString> TestToken(const QString& endpoint, const std::optional<QString>& value);
