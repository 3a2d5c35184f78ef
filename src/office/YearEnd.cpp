/*
 * Runs the two year-end routines over every member row. Each menu handler checks beginRoutine,
 * asks its questions and hands a walk to runWalk. runWalk holds the routine-at-work guard and the
 * interface lock, makes the backup, and writes the start line and then either the end line or the
 * stop line to the logbook. walkMembers reads the member ids once and calls the per-member
 * function inside a write of its own within a WriteBatch, rolling back whatever that function
 * leaves uncommitted. CalcOutstandingSubs carries each balance over with two ledger rows.
 * CalcNewYearSubs copies the category's annual levies.
 */
#include "office/YearEnd.h"

#include "database/DatabaseError.h"
#include "database/DatasetEdits.h"
#include "database/DeletedMember.h"
#include "database/Levies.h"
#include "database/SData.h"
#include "database/StatementCache.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "database/WriteBatch.h"
#include "database/WriteTransaction.h"
#include "office/AccountPayments.h"
#include "office/MemberMoney.h"
#include "office/OfficeState.h"
#include "office/SubsAudit.h"
#include "platform/Money.h"
#include "platform/RoundDecimal.h"
#include "station/UserInterfaceLock.h"

#include <QScopedValueRollback>
#include <QSqlQuery>

const QString YearEnd::kBalanceQuestion = QStringLiteral(
    "This routine will make a backup copy of the database. The current account balance will be transferred to the "
    "previous year account balance for each member. Are you sure you wish to transfer the current balances to the "
    "previous year balance?");
const QString YearEnd::kBalanceConfirm =
    QStringLiteral("CONFIRM: Are you sure you wish to transfer the current balances to the previous year balances?");
const QString YearEnd::kBalanceStart =
    QStringLiteral("Year End Routine: Start - transfer current balances to previous year balances");
const QString YearEnd::kBalanceEnd =
    QStringLiteral("Year End Routine: End - transfer current balances to previous year balances");
const QString YearEnd::kBalanceComplete =
    QStringLiteral("COMPLETE: Transfer current balances to previous year balances");
const QString YearEnd::kBalanceBusy = QStringLiteral("Busy calculating outstanding balances .....");
const QString YearEnd::kSubsQuestion = QStringLiteral(
    "This routine will make a backup copy of the database. Make sure that the category fee structures for the next "
    "year have been updated correctly. Are you sure you wish transfer the category fee amounts to all members?");
const QString YearEnd::kSubsConfirm =
    QStringLiteral("CONFIRM: Are you sure you wish transfer the category fee amounts to all members?");
const QString YearEnd::kSubsStart =
    QStringLiteral("Year End Routine: Start - Member fees updated from category settings");
// BalanceTransferredSinceLastSubs finds the last raising by this text at the end of a logbook
// Description, so changing it hides every raising logged with the old text.
const QString YearEnd::kSubsEnd = QStringLiteral("Year End Routine: End - Member fees updated from category settings");
const QString YearEnd::kSubsComplete = QStringLiteral("COMPLETE: Transfer of category fee amounts to all members");
const QString YearEnd::kSubsBusy = QStringLiteral("Busy calculating subs for new year .....");
const QString YearEnd::kSubsBusyMember = QStringLiteral("Calculating subs for: ");
const QString YearEnd::kSubsNoCategory = QStringLiteral("Unable to update subs for ");
const QString YearEnd::kSubsOutOfOrder = QStringLiteral(
    "The current balances have not been transferred to the previous year balances since the category fee amounts "
    "were last transferred. Transferring the category fee amounts now replaces these unpaid levies, which are then "
    "lost:\n%1\nAre you sure you wish to transfer the category fee amounts anyway?");
const QString YearEnd::kStopped =
    QStringLiteral("Year End Routine stopped at member %1: %2 The members before him were updated.");
const QString YearEnd::kStoppedLog = QStringLiteral("Year End Routine: Stopped at member %1: %2");
const QString YearEnd::kRoutineName = QStringLiteral("Year End Routine");
const QString YearEnd::kFinishMemberEdit =
    QStringLiteral("Save or cancel the member being edited before the year end routines are run.");

namespace {

// The logbook category of every line these routines write.
constexpr int kYearEndCategory = 2;
// The out-of-order question lists at most this many dropped levies; with 25 dropped it shows the
// first 20 and the line "... and 5 more".
constexpr int kMaxLeviesNamed = 20;

QString memberLabel(const MemberMoney &row)
{
    // For member 123 this gives "[123] " followed by his name, the form used in progress, stop and
    // logbook texts.
    return u'[' + QString::number(row.MemNo) + QStringLiteral("] ") + row.Name;
}

// The newest "Date" a query gives (0 when there is none).
double newestDate(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    WriteTransaction::exec(q, sql, values);
    return q.next() ? q.value(0).toDouble() : 0.0;
}

// The register's money statement: "SubsOut", "Amount" and "Labelbit" bound, each other money
// field set to `value` ("?" to bind it, "0" to clear it), then `tail`.
QString moneyUpdate(const QString &value, const QString &tail)
{
    // With "?" every money column is bound. With "0" only SubsOut, Amount and Labelbit are bound,
    // and the levies, payments and interest are cleared in the statement text.
    QString text = QStringLiteral("UPDATE \"CLUBLIST\" SET \"SubsOut\" = ?, \"PayOut\" = %1, \"Interest\" = %1, "
                                  "\"Amount\" = ?, \"Labelbit\" = ?")
                       .arg(value);
    for (int n = 1; n <= kLevies; ++n)
        text += QStringLiteral(", \"InvMisc%1\" = %2, \"PayMisc%1\" = %2").arg(n).arg(value);
    return text + tail;
}

void writeMoney(const QSqlDatabase &db, const MemberMoney &row, int labelbit)
{
    // Built once on first use; kLevies is a constant, so the text never changes between calls.
    static const QString sql = moneyUpdate(QStringLiteral("?"), QStringLiteral(" WHERE \"Id\" = ?"));
    // In the statement's order: SubsOut, PayOut, Interest, Amount, Labelbit, the levies, Id.
    QVariantList values{row.SubsOut, row.PayOut, row.Interest, row.balance(), labelbit};
    // Five leading values, the Id and two values per levy; the values must stay in the statement's
    // column order.
    values.reserve(6 + 2 * kLevies);
    for (int n = 1; n <= kLevies; ++n)
        values << row.InvMisc[n] << row.PayMisc[n];
    values << row.Id;
    QSqlQuery q(db);
    WriteTransaction::exec(q, sql, values);
}

// The carry-over's money: the balance becomes last year's ("SubsOut", which is then the whole
// balance), every other money field and the payment flags are cleared.
void writeCarriedOver(const QSqlDatabase &db, qint64 id, double balance, int labelbit)
{
    static const QString sql =
        moneyUpdate(QStringLiteral("0"), QStringLiteral(", \"PostDated\" = 0, \"DebitOrder\" = 0 WHERE \"Id\" = ?"));
    QSqlQuery q(db);
    // The bound values are, in order, SubsOut, Amount, Labelbit and Id; SubsOut and Amount both
    // get the balance, and the tail's flags are literals.
    WriteTransaction::exec(q, sql, {balance, balance, labelbit, id});
}

}  // namespace

// Holds references only, so the station, data, state and audit must outlive this object.
YearEnd::YearEnd(Station &station, SData &data, OfficeState &state, SubsAudit &audit)
    : m_station(station), m_data(data), m_state(state), m_audit(audit)
{
}

// Both menu items stop here before any question or backup, when office routines are not permitted
// or the register's row is in edit. The walks write member rows on their own queries, not through
// the register.
bool YearEnd::beginRoutine() const
{
    if (!OfficeRoutinePermitted(m_station))
        return false;
    if (isEditing(m_data.ClublistTable())) {
        m_station.dialogs().warning(kFinishMemberEdit);
        return false;
    }
    return true;
}

// --- the carry-over ---

bool YearEnd::CalculateOutstandingSubs1Click()
{
    if (!beginRoutine())
        return false;
    Dialogs &dialogs = m_station.dialogs();
    // Refusing either question returns with nothing backed up or written.
    if (!dialogs.confirm(kBalanceQuestion) || !dialogs.confirm(kBalanceConfirm))
        return false;
    return runWalk(QStringLiteral("EOY Balance"), kBalanceStart, kBalanceEnd, kBalanceComplete,
                   [this](QString *error) { return CalcOutstandingSubs(error); });
}

bool YearEnd::runWalk(const QString &backupReason, const QString &startLine, const QString &endLine,
                      const QString &complete, const std::function<bool(QString *)> &walk)
{
    // The backup, the walk and its lines are one routine at work; the walk goes on to its end
    // when the program is asked to close meanwhile (each member is whole at every batch, but the
    // year end is whole only at its end), and the close waits for it.
    const RoutineAtWork work(m_station, kRoutineName);
    // When the routine cannot be registered as at work, nothing is backed up, logged or written.
    if (!work.begun())
        return false;
    UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
    // A failed backup stops the routine before its start line is written.
    if (!OfficeRoutineBackup(m_station, m_hooks, backupReason))
        return false;
    m_station.AddLogbookEntry(startLine, kYearEndCategory);
    QString error;
    // A stopped walk gets the stop line instead of the end line. A stopped raising therefore
    // leaves no kSubsEnd line, and BalanceTransferredSinceLastSubs still measures from the last
    // raising that finished.
    if (!walk(&error)) {
        m_station.AddLogbookEntry(kStoppedLog.arg(error), kYearEndCategory);
        m_station.dialogs().warning(kStopped.arg(error));
        return false;
    }
    m_station.AddLogbookEntry(endLine, kYearEndCategory);
    m_station.dialogs().information(complete);
    return true;
}

bool YearEnd::walkMembers(const QString &busyText, const QString &memberText,
                          const std::function<void(WriteTransaction &, MemberMoney &)> &member, QString *error,
                          MemberReader read)
{
    const QSqlDatabase db = m_data.ADOConnection();
    // The ids are read once. Rows added later are not walked, and rows removed meanwhile read as
    // empty and are skipped below.
    const std::vector<qint64> ids = MemberIds(db);
    OfficeBusyPanel busy(m_hooks, busyText, int(ids.size()));
    // The members go in batches: each member whole or not at all in a savepoint of his own, the
    // batch committed after a short hold of the write lock; the window is served between batches.
    const StatementCache statements(db);
    WriteBatch batch(db, kOfficeBatchMs);
    QString firstOfBatch;  // the first member a failed commit leaves unwritten
    QString label;
    bool ok = true;
    int position = 0;
    const auto stop = [&](const QString &who, const QString &why) {
        if (error)
            *error = who + QStringLiteral(" - ") + why;
        ok = false;
    };
    try {
        for (const qint64 id : ids) {
            // Until the row is read, a failure is named by the bare id.
            label = QString::number(id);
            const bool first = batch.begin();
            WriteTransaction write(db);
            std::optional<MemberMoney> row = read(db, id);
            if (row)
                label = memberLabel(*row);
            if (first)
                firstOfBatch = label;
            busy.progress(++position, memberText.isEmpty() || !row ? QString() : memberText + label);
            if (row)  // else removed meanwhile
                member(write, *row);
            // A member function that returned without committing (deleted member, no category,
            // nothing changed) leaves nothing behind.
            write.rollback();      // what `member` did not commit
            // From here a failure can only come from the batch commit, which loses every member of
            // the batch. If members 10, 11 and 12 share a batch, the error names 10, so "the
            // members before him were updated" stays true.
            label = firstOfBatch;  // a commit that fails leaves the whole batch unwritten
            // Lets the window serve its events between batches, only when a wait function is set.
            if (batch.commitIfDue() && m_station.waitMilliSec)
                m_station.waitMilliSec(0);
        }
        // Commits the last, possibly partial, batch.
        batch.commit();
    } catch (const DatabaseError &e) {
        // The member that failed kept nothing; the members before him in the batch are kept.
        stop(label, e.message());
        // The members before the failed one are committed. If that commit fails too, the stop
        // names the batch's first member instead.
        try {
            batch.commit();
        } catch (const DatabaseError &commit) {
            stop(firstOfBatch, commit.message());
        }
    }
    // The ledger's cursor and the other stations read the rows; the register reads its rows again.
    m_audit.LedgerWritten();
    m_audit.hooks().SetModifiedDate(m_data.ClublistTable().tag());
    Dataset &members = m_data.ClublistTable();
    // A register that is not open or not browsing is left as it is.
    if (members.isActive() && members.state() == Dataset::State::Browse)
        members.refreshTable();
    return ok;
}

bool YearEnd::CalcOutstandingSubs(QString *error)
{
    const QSqlDatabase db = m_data.ADOConnection();
    const QString user = m_station.CurrentUser.Name;
    const double minimum = SingleValue(m_station.parameters.MinimumSubsAmount);
    // AuditChanges as it was before the walk changes it, back whatever happens.
    const QScopedValueRollback<bool> auditBack(m_state.AuditChanges);
    return walkMembers(
        kBalanceBusy, {},
        [&](WriteTransaction &write, MemberMoney &row) {
            const DateTime now = m_station.clock().now();
            // Rounded to cents before it is logged and stored, so an Amount of 150.004 carries
            // over as 150.00.
            const double balance = RoundDecimal(row.Amount, 2);
            // The two rows of the carry-over; the fields it clears write none.
            m_audit.AddAuditLog(row.MemNo, QStringLiteral("BALANCE"), 0, 0, balance, ptYearEnd, row.Name, user, now);
            m_audit.AddAuditLog(row.MemNo, QStringLiteral("SUBSOUT"), 0, balance, balance, ptLastYearBalance, row.Name,
                                user, now);
            m_state.AuditChanges = false;
            // With a minimum of 20.00, a balance of 50.00 and a flag of 0 give 1, while a balance
            // of 0 gives 0.
            writeCarriedOver(db, row.Id, balance, SubsAudit::LabelBit(balance, minimum, row.Labelbit));
            m_state.AuditChanges = true;
            write.commit();
        },
        error, &MemberMoney::balanceById);
}

// --- the new year's levies ---

bool YearEnd::BalanceTransferredSinceLastSubs() const
{
    const QSqlDatabase db = m_data.ADOConnection();
    const double balance = newestDate(db,
                                      QStringLiteral("SELECT MAX(\"Date\") FROM \"SubsAccount\" WHERE \"Type\" = ?"),
                                      {int(ptYearEnd)});
    // No carry-over was ever logged, so even a first raising goes through the dropped-levies
    // check.
    if (balance <= 0)
        return false;
    // The logbook line that ends a raising (its prefix names the category and the station).
    const double subs =
        newestDate(db,
                   QStringLiteral(
                       "SELECT MAX(\"Date\") FROM \"Logbook\" WHERE substr(\"Description\", length(\"Description\") - "
                       "? + 1) = ?"),
                   {int(kSubsEnd.size()), kSubsEnd});
    // Strictly newer: a carry-over stamped with the same Date as the last raising counts as not
    // transferred.
    return balance > subs;
}

QStringList YearEnd::DroppedLevies() const
{
    QStringList dropped;
    const QSqlDatabase db = m_data.ADOConnection();
    const std::vector<CategoryRow> categories = ReadCategories(db);
    const TParameters &p = m_station.parameters;
    for (const qint64 id : MemberIds(db)) {
        const std::optional<MemberMoney> row = MemberMoney::byId(db, id);
        // Skips the members the raising leaves alone: rows removed meanwhile, deleted members and
        // members whose category is not found.
        if (!row || DeletedMember(row->DelDate) || !FindCategoryRow(categories, row->Type, row->Sex))
            continue;
        for (int n = 1; n <= kLevies; ++n) {
            // In whole cents: invoiced 120.00 and paid 80.00 give 4000 cents, listed as 40.00.
            // Overpaid and fully paid levies are not listed.
            const qint64 unpaid = AmountCents(row->InvMisc[n] - row->PayMisc[n]);
            if (p.LevyAnnual[n] && unpaid > 0)
                dropped << memberLabel(*row) + QStringLiteral(": Levy %1 %2").arg(n).arg(CurrencyText(unpaid / 100.0));
        }
    }
    return dropped;
}

bool YearEnd::TransferSubsAmounts1Click()
{
    if (!beginRoutine())
        return false;
    Dialogs &dialogs = m_station.dialogs();
    // The out-of-order warning comes before the two usual confirmations; refusing it ends the
    // routine with nothing done.
    if (!BalanceTransferredSinceLastSubs()) {
        QStringList dropped = DroppedLevies();
        if (!dropped.isEmpty()) {
            const qsizetype more = dropped.size() - kMaxLeviesNamed;
            if (more > 0) {
                dropped = dropped.mid(0, kMaxLeviesNamed);
                dropped << QStringLiteral("... and %1 more").arg(more);
            }
            if (!dialogs.confirm(kSubsOutOfOrder.arg(dropped.join(u'\n'))))
                return false;
        }
    }
    if (!dialogs.confirm(kSubsQuestion) || !dialogs.confirm(kSubsConfirm))
        return false;
    return runWalk(QStringLiteral("EOY Subs"), kSubsStart, kSubsEnd, kSubsComplete,
                   [this](QString *error) { return CalcNewYearSubs(error); });
}

bool YearEnd::CalcNewYearSubs(QString *error)
{
    const QSqlDatabase db = m_data.ADOConnection();
    const std::vector<CategoryRow> categories = ReadCategories(db);
    const QString user = m_station.CurrentUser.Name;
    const TParameters &p = m_station.parameters;
    return walkMembers(
        kSubsBusy, kSubsBusyMember,
        [&](WriteTransaction &write, MemberMoney &row) {
            // Returning without commit lets the walk roll the member back; he is skipped, not
            // stopped on.
            if (DeletedMember(row.DelDate))
                return;  // a deleted member owes no new year
            const CategoryRow *category = FindCategoryRow(categories, row.Type, row.Sex);
            if (!category) {
                // A member without a category is logged and skipped, and the walk goes on to the
                // next member.
                write.rollback();
                m_station.AddLogbookEntry(kSubsNoCategory + memberLabel(row), kYearEndCategory);
                return;
            }
            const DateTime now = m_station.clock().now();
            bool changed = false;
            for (int n = 1; n <= kLevies; ++n) {
                // Only annual levies whose amount differs in whole cents change, so a stored 100
                // against a category 100.00 writes nothing.
                if (!p.LevyAnnual[n] || AmountCents(row.InvMisc[n]) == AmountCents(category->GenLevy[n]))
                    continue;
                const double before = row.InvMisc[n];
                row.InvMisc[n] = category->GenLevy[n];
                changed = true;
                const QString field = QStringLiteral("InvMisc%1").arg(n);
                // row.balance() already includes this levy's new amount, so when two levies change
                // each ledger row carries the running balance after its own change.
                if (m_state.AuditChanges)
                    m_audit.AddAuditLog(row.MemNo, field, before, row.InvMisc[n], row.balance(),
                                        m_audit.GetPayType(field), row.Name, user, now);
            }
            // Nothing changed, so no member row is written and the walk rolls back the empty
            // write.
            if (!changed)
                return;
            // The label flag is taken from the balance after all the new levies.
            writeMoney(db, row, SubsAudit::LabelBit(row.balance(), SingleValue(p.MinimumSubsAmount), row.Labelbit));
            write.commit();
        },
        error);
}
