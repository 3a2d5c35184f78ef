#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// One numbered step of a database's schema: an SQL script that takes the database from one
// version to the next. The script is plain SQL: statements end with ";", comments start with
// "--" (or stand between "/*" and "*/"), and a ";" inside quotes belongs to the text.
class SchemaStep {
public:
    // The statements of a script, comments removed, in their order; empty statements are dropped.
    static QStringList statements(const QString &script);

    // Runs every statement of the script and then sets the stored version to `version`, all in
    // one transaction. On the first failure the transaction is rolled back, so the database keeps
    // its previous version and nothing of the step; *error (when given) then says which step and
    // statement failed and why. `name` names the step in that text.
    static bool apply(QSqlDatabase &db, const QString &name, const QString &script, int version, QString *error);
};
