/*
 * Brings a database's schema up to a target version by running the SQL steps built into the
 * program's resources, one for each version, in ascending order. steps() lists the step files,
 * latestVersion() counts the unbroken run of versions from 1, and currentVersion() asks the
 * database's dialect for its stored version. upgrade() checks all three for consistency before it
 * applies any missing step through SchemaStep::apply.
 */
#include "database/SchemaManager.h"

#include "database/DatabaseError.h"
#include "database/SqlDialect.h"

#include "database/SchemaStep.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <map>

namespace {

// The steps are compiled in under :/schema/<database>/ as NNN-what.sql; NNN is the version the
// step reaches.
QString stepFolder(SchemaManager::Database which)
{
    return which == SchemaManager::Database::Courts ? QStringLiteral(":/schema/courts")
                                                    : QStringLiteral(":/schema/status");
}

QString databaseName(SchemaManager::Database which)
{
    return which == SchemaManager::Database::Courts ? QStringLiteral("club database")
                                                    : QStringLiteral("station database");
}

// Version -> resource path of the step. Two steps of one version (branches that both took a
// number) are held under the version with an empty path: upgrade() refuses them.
std::map<int, QString> steps(SchemaManager::Database which)
{
    // The three leading digits are the version, so "012-x.sql" gives 12; names that do not match
    // are skipped.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{3})-.+\\.sql$"));
    std::map<int, QString> result;
    const QDir folder(stepFolder(which));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        const int version = match.captured(1).toInt();
        // A second file with a version already seen replaces the path with an empty string, so the
        // duplicate stays marked whatever follows.
        result[version] = result.count(version) ? QString() : folder.filePath(name);
    }
    return result;
}

}  // namespace

int SchemaManager::latestVersion(Database which)
{
    // Steps are numbered 1, 2, 3 ... without gaps; a gap ends the known versions (and upgrade()
    // reports it).
    const std::map<int, QString> all = steps(which);
    int version = 0;
    // With steps 1, 2 and 4 the loop stops at 2, so version 4 is unreachable.
    while (all.count(version + 1))
        ++version;
    return version;
}

int SchemaManager::currentVersion(const QSqlDatabase &db)
{
    // -1 covers both a closed database and a dialect error, and upgrade() reports either one as an
    // unreadable version.
    if (!db.isOpen())
        return -1;
    try {
        return SqlDialect::forDatabase(db)->schemaVersion(db);
    } catch (const DatabaseError &) {
        return -1;
    }
}

bool SchemaManager::upgrade(QSqlDatabase &db, Database which, QString *error, int target)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };

    const std::map<int, QString> all = steps(which);
    const int latest = latestVersion(which);
    if (latest == 0)
        return fail(QStringLiteral("No schema steps for the %1 are built into the program").arg(databaseName(which)));
    // latest counts only the run from 1, so any extra key makes the sizes differ; steps 1, 2 and 4
    // give a size of 3 against 2.
    if (all.size() != std::size_t(latest))
        return fail(QStringLiteral("The schema steps of the %1 have a gap after version %2")
                        .arg(databaseName(which))
                        .arg(latest));
    // A negative target, the default sentinel, means the newest version.
    if (target < 0)
        target = latest;
    if (target > latest)
        return fail(QStringLiteral("The %1 has no schema version %2 (the newest is %3)")
                        .arg(databaseName(which))
                        .arg(target)
                        .arg(latest));

    const int current = currentVersion(db);
    if (current < 0)
        return fail(QStringLiteral("Cannot read the schema version of the %1: %2")
                        .arg(databaseName(which), db.lastError().text()));
    if (current > latest)
        return fail(QStringLiteral("The %1 has schema version %2, newer than this program knows (%3)")
                        .arg(databaseName(which))
                        .arg(current)
                        .arg(latest));

    // Duplicates are refused before any step runs, so none are applied.
    for (const auto &[version, path] : all)
        if (path.isEmpty())
            return fail(
                QStringLiteral("The %1 has two schema steps for version %2").arg(databaseName(which)).arg(version));
    // When the database is already at or past the target, no step runs and the call succeeds; a
    // failing step ends the loop, and SchemaStep::apply sets its message.
    for (int version = current + 1; version <= target; ++version) {
        const QString path = all.at(version);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot read the schema step %1").arg(path));
        const QString script = QString::fromUtf8(file.readAll());
        // The step's name drops the ":/schema/" prefix, leaving for example "courts/003-x.sql".
        const QString name = path.mid(QStringLiteral(":/schema/").size());
        if (!SchemaStep::apply(db, name, script, version, error))
            return false;
    }
    return true;
}
