#pragma once
// The pinboard invitation code the service hands out when a board is made.

#include <QString>

class Capture;

namespace platform {
class Clipboard;
}

// Shows the code; "Copy Code" puts it on the clipboard marked as concealed,
// and as Tavo's own write, so it never becomes a clip.
void InviteCode(const QString& code, platform::Clipboard& clipboard, Capture& capture);
