#pragma once

#include "database/DatabaseError.h"

#include <QString>

class DatabaseLocation;

// A connection the server refused with a reason of its own: the message is the server's text, the
// code its SQLSTATE (DatabaseLocation::openConnection).
class ConnectionRefused : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// What a club's PostgreSQL server answers to a connection attempt, asked with libpq itself (not
// through Qt's driver, which keeps the server's code of a refusal to itself): it took the
// connection, refused it with a reason of its own (the SQLSTATE it gave, and its text), or did
// not answer within the time given. The attempt never waits longer than that time, and the
// connection it made is closed again.
struct ServerAnswer {
    enum class Outcome { Connected, Refused, NoAnswer };

    // SQLSTATE of a server that takes no more connections (max_connections is reached).
    static const QString kTooManyConnections;  // "53300"

    Outcome outcome = Outcome::NoAnswer;
    QString sqlState;  // the server's code of its refusal
    QString message;   // the server's text of its refusal; libpq's when the server did not answer

    bool refused() const { return outcome == Outcome::Refused; }
    // The kind of fault: a refusal by the server's code (a server starting, stopping or short
    // of connections passes; a role, a password or a database that is not there does not); a
    // server that did not answer, or answered this attempt after all, cannot be reached just now.
    DatabaseError::Fault fault() const;

    // One attempt on the location's server (PostgreSQL), as the station's own connections make
    // it (its settings' TLS check, the station's name), for at most `timeoutMs`.
    static ServerAnswer ask(const DatabaseLocation &location, int timeoutMs);
    // The server's code and text of a refusal in libpq's verbose error text ("FATAL:  53300:
    // sorry, too many clients already"); false when the text holds none (libpq's own).
    static bool refusalIn(const QString &libpqText, QString *sqlState, QString *message);
};
