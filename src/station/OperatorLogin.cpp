/*
 * Logs an operator in by checking the typed password against each OPERATOR row's hash and copying
 * the first match into the station's current user. CheckPassword drives the prompt and puts the
 * earlier level back on every path that logs no one in. findOperator reads the table on a fresh
 * read-only cursor.
 */
#include "station/OperatorLogin.h"

#include "database/Dataset.h"
#include "database/PasswordHash.h"
#include "station/PasswordPrompt.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/Station.h"

#include <QScopeGuard>

const QString OperatorLogin::kAttemptsExceeded = QStringLiteral("Password entry: maximum no of attempts (3) exceeded");
const QString OperatorLogin::kDefaultUserName = QStringLiteral("Default");

namespace {

// The logbook category of the line written after too many attempts.
constexpr int kApplicationCategory = 0;
constexpr int kPasswordDialogLevel = -1;
constexpr int kTerminalLevel = 4;

}  // namespace

OperatorLogin::OperatorLogin(Station &station) : m_station(station) {}

std::optional<OperatorLogin::Operator> OperatorLogin::findOperator(const QString &typed) const
{
    if (typed.isEmpty())
        return std::nullopt;
    // This is a dataset of its own on OPERATOR; it takes the catalogue's definition when one is
    // listed.
    Dataset operators(m_station.data().ADOConnection(), QStringLiteral("OPERATOR"));
    if (const TableDef *def = SchemaCatalogue::table(QStringLiteral("OPERATOR")))
        operators.setTableDef(*def);
    operators.setReadOnly(true);
    operators.open();
    // Each row's hash is verified in turn; the first match wins, even when later rows would also
    // match.
    for (operators.first(); !operators.eof(); operators.next()) {
        if (!PasswordHash::verify(typed, operators.fieldByName(QStringLiteral("PASSWORD")).asString()))
            continue;
        Operator op;
        op.name = operators.fieldByName(QStringLiteral("NAME")).asString();
        op.level = operators.fieldByName(QStringLiteral("LEVEL")).asInt();
        op.winLocked = operators.fieldByName(QStringLiteral("WinLocked")).asBool();
        op.timeoutSeconds = operators.fieldByName(QStringLiteral("TIMEOUT")).asInt();
        return op;
    }
    return std::nullopt;
}

bool OperatorLogin::CheckPassword(PasswordPrompt &prompt)
{
    TUser &user = m_station.CurrentUser;
    // A failure while the dialog is up (the table cannot be read) must not leave the station at
    // the dialog's level: the level is put back unless the log-in decided the user.
    auto levelBack = qScopeGuard([&user, level = user.Level] { user.Level = level; });
    user.Level = kPasswordDialogLevel;

    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        const std::optional<QString> typed = prompt.ask();
        // Closing the prompt ends the log-in on any attempt; the guard restores the level, and no
        // logbook line is written.
        if (!typed)
            return false;
        // An empty password is checked before the table is read, so "Default" logs in even when
        // OPERATOR has rows.
        if (typed->isEmpty()) {
            levelBack.dismiss();
            user.Level = kTerminalLevel;
            user.Name = kDefaultUserName;
            user.WinLocked = true;
            user.Timeout = 0;
            return true;
        }
        if (const std::optional<Operator> op = findOperator(*typed)) {
            levelBack.dismiss();
            user.Level = op->level;
            user.Name = op->name;
            user.WinLocked = op->winLocked;
            // The time-out is stored in days: 90 s is 90000 ms, about 0.00104 days.
            user.Timeout = DateTime::msToDays(op->timeoutSeconds * 1000.0);
            user.LastActivity = m_station.clock().now();
            return true;
        }
    }
    // This is reached only after three wrong passwords; the guard restores the level on return.
    m_station.AddLogbookEntry(kAttemptsExceeded, kApplicationCategory);
    return false;
}
