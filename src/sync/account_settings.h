#pragma once
// The preferences that follow a signed-in account from computer to computer.

#include "platform/settings.h"

#include <QVariantMap>

// The account settings record, read from the user's settings now.
QVariantMap AccountSettings(const Settings& defaults);

// Stores the settings received from the account: each number in its place,
// the excluded applications one per line; a value of another type, or a
// missing one, leaves the setting as it was.
void ApplyAccountSettings(Settings& defaults, const QVariantMap& settings);
