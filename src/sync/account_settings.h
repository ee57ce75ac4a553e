#pragma once
// The preferences that follow a signed-in account from computer to computer.

#include "platform/defaults.h"

#include <QVariantMap>

// The account settings record, read from the user's settings now.
QVariantMap AccountSettings(const Defaults& defaults);
