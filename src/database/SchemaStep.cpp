#include "database/SchemaStep.h"

#include "database/DatabaseError.h"
#include "database/SqlDialect.h"
#include "database/WriteTransaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace {

// What the engine said of a write that could not begin or commit (the program's own words when
// the engine said nothing).
QString engineText(const DatabaseError &e)
{
    return e.detail().isEmpty() ? e.message() : e.detail();
}

}  // namespace

QStringList SchemaStep::statements(const QString &script)
{
    enum class State { Code, SingleQuote, DoubleQuote, LineComment, BlockComment };
    State state = State::Code;
    QStringList result;
    QString current;

    auto finish = [&]() {
        const QString statement = current.trimmed();
        if (!statement.isEmpty())
            result << statement;
        current.clear();
    };

    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        const QChar next = i + 1 < n ? script.at(i + 1) : QChar();
        switch (state) {
        case State::Code:
            if (c == u'-' && next == u'-') {
                state = State::LineComment;
                ++i;
            } else if (c == u'/' && next == u'*') {
                state = State::BlockComment;
                current += u' ';
                ++i;
            } else if (c == u';') {
                finish();
            } else {
                if (c == u'\'')
                    state = State::SingleQuote;
                else if (c == u'"')
                    state = State::DoubleQuote;
                current += c;
            }
            break;
        case State::SingleQuote:
        case State::DoubleQuote:
            // A doubled quote inside the text stands for the quote itself; the closing quote
            // followed by an opening one leaves and re-enters the same state.
            current += c;
            if ((state == State::SingleQuote && c == u'\'') || (state == State::DoubleQuote && c == u'"'))
                state = State::Code;
            break;
        case State::LineComment:
            if (c == u'\n') {
                state = State::Code;
                current += c;
            }
            break;
        case State::BlockComment:
            if (c == u'*' && next == u'/') {
                state = State::Code;
                ++i;
            }
            break;
        }
    }
    finish();
    return result;
}

bool SchemaStep::apply(QSqlDatabase &db, const QString &name, const QString &script, int version, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!db.isOpen())
        return fail(QStringLiteral("Schema step %1: the database is not open").arg(name));
    if (version < 1)
        return fail(QStringLiteral("Schema step %1: invalid version %2").arg(name).arg(version));

    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    QStringList list;
    // The first step of a new database is preceded by what the engine needs before any table.
    if (version == 1)
        list << dialect->schemaPreamble();
    for (const QString &statement : statements(script))
        list << dialect->schemaStatement(statement);
    // The version is part of the same write: it moves only when the whole step is in.
    for (const QString &bump : dialect->setSchemaVersion(version))
        list << bump;
    std::optional<WriteTransaction> write;
    try {
        write.emplace(db);
    } catch (const DatabaseError &e) {
        return fail(QStringLiteral("Schema step %1: cannot start a transaction: %2").arg(name, engineText(e)));
    }
    for (const QString &statement : list) {
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            const QSqlError sqlError = query.lastError();
            write->rollback();
            QString shown = statement.simplified();
            if (shown.size() > 200)
                shown = shown.left(200) + QStringLiteral(" ...");
            return fail(QStringLiteral("Schema step %1 failed: %2 [statement: %3]").arg(name, sqlError.text(), shown));
        }
    }
    try {
        write->commit();
    } catch (const DatabaseError &e) {
        return fail(QStringLiteral("Schema step %1 failed: cannot commit: %2").arg(name, engineText(e)));
    }
    return true;
}
