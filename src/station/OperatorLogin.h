#pragma once

#include <QString>
#include <optional>

class PasswordPrompt;
class Station;

// The operator log-in of a station (the data module's CheckPassword): asks for a password at
// most three times and makes the operator whose password it is the station's current user.
//
// OPERATOR "PASSWORD" holds a salted hash of the password (PasswordHash), made of the upper-cased
// text, so passwords match without regard to case. The rows are tried in table order and the
// first whose hash the typed text verifies is the operator; a row without a hash (an empty
// password among them) never matches. An empty password always means the terminal-only user
// "Default".
class OperatorLogin {
public:
    static constexpr int kMaxAttempts = 3;
    static const QString kAttemptsExceeded;  // "Password entry: maximum no of attempts (3) exceeded"
    static const QString kDefaultUserName;   // "Default"

    // One OPERATOR row as the log-in reads it.
    struct Operator {
        QString name;
        int level = 0;
        bool winLocked = false;
        int timeoutSeconds = 0;
    };

    // Reads OPERATOR through the station's data module.
    explicit OperatorLogin(Station &station);

    // The first operator, in table order, whose password is `typed`; none for an empty text.
    // Reads the table through a cursor of its own, so the Users page's cursor stays where it is.
    std::optional<Operator> findOperator(const QString &typed) const;

    // The log-in dialog's rules. While the prompt is shown the current user's level is -1. An
    // operator found becomes the current user (last activity: now); an empty password makes
    // "Default" of level 4 the current user (last activity unchanged); closing the dialog, or a
    // third wrong password (one logbook line), puts the previous level back. True when a user was
    // logged in.
    bool CheckPassword(PasswordPrompt &prompt);

private:
    Station &m_station;
};
