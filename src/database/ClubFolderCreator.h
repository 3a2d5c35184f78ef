#pragma once

#include "database/DatabaseLocation.h"

#include <QString>

class Clock;

// Makes a new club data folder: Courts.db and Status.db with the full schema and the rows the
// program needs to run (the Setup and Shutdown rows, courts, tariff periods, time switches, the
// change-stamp rows of Tables, pay types, internet activity texts and the hardware code texts),
// plus the first operator at level 0. With the demo option it makes the demo club (DemoClub.h): a
// small living club with members with PINs and credit, categories, named courts and a weekly
// booking pattern.
//
// On PostgreSQL the folder gets the settings file and the server's database the schemas
// "courts" and "status"; a database that already holds a club is refused.
//
// A folder that already holds a club database is refused and left as it was. Any failure after
// the files were made removes them again, so a half-made club folder is never left behind.
class ClubFolderCreator {
public:
    static const QString kCourtsFileName;  // "Courts.db"
    static const QString kStatusFileName;  // "Status.db"
    // OPERATOR "NAME" holds at most this many characters.
    static constexpr int kMaxOperatorNameLength = 10;

    struct Request {
        QString folder;
        QString operatorName;      // the first operator (level 0); trimmed, 1 to 10 characters
        QString operatorPassword;  // not empty; stored only as a salted hash
        bool demo = false;
        // Set: the club's databases are made on this PostgreSQL server (in its existing, empty
        // database) and the folder gets the settings file that points at them.
        PostgresServer postgres;
    };

    enum class Outcome {
        Created,
        InvalidRequest,       // empty or too long operator name, empty password, empty folder
        FolderHoldsDatabase,  // a club database (or its journal) is already in the folder
        Failed,               // the folder or the databases could not be made
    };

    explicit ClubFolderCreator(const Clock &clock);

    // Makes the club folder. On any outcome but Created, *message says why, in a sentence fit
    // for the user.
    Outcome create(const Request &request, QString *message) const;

    // Whether a club could be made in the folder, without touching it: Created when it could,
    // FolderHoldsDatabase or Failed (not a folder) with the message otherwise. create() runs the
    // same check; a setup tool runs it before it asks anything.
    static Outcome checkFolder(const QString &folder, QString *message);

private:
    const Clock &m_clock;
};
