#pragma once

#include <QSqlDatabase>
#include <QString>

// Creates and upgrades the two club databases from the numbered SQL steps under schema/
// (compiled in as resources). The version reached is kept in the database itself, so a program
// of a later version upgrades an older club database step by step, each step in one transaction.
class SchemaManager {
public:
    enum class Database { Courts, Status };

    // The newest schema version this program knows for the database.
    static int latestVersion(Database which);
    // The version stored in an open database (0 for an empty file; -1 when it cannot be read).
    static int currentVersion(const QSqlDatabase &db);
    // Applies every step above the stored version up to `target` (default: the newest).
    // Returns false and sets *error when a step fails; that step leaves nothing behind.
    static bool upgrade(QSqlDatabase &db, Database which, QString *error, int target = -1);
};
