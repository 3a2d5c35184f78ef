#pragma once

#include <QString>
#include <optional>

// The operator's password dialog as the log-in sees it. One dialog serves all attempts of one
// log-in; it confirms itself with an empty password when nobody answers for a while (the
// unattended station then falls back to the terminal-only user).
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // Clears the password field, focuses it and shows the dialog modally. The typed text when
    // the dialog was confirmed (OK), nothing when it was closed otherwise (Cancel, window close).
    virtual std::optional<QString> ask() = 0;
};
