#pragma once
// The page a password-reset link opens: a form for the new password, and
// the page its answer shows. Plain HTML without scripts.

#include "http.h"

#include <QString>

class Service;

// The form for the token in the link, or a page saying the link is broken.
HttpResponse ResetForm(const QString& token);
// Sets the password from a submitted form (application/x-www-form-urlencoded).
HttpResponse ResetSubmitted(Service& service, const QByteArray& form);

// The path of the page.
inline constexpr const char* ResetPath = "/reset";
