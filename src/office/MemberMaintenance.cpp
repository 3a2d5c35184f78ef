/*
 * Runs the office's member maintenance: it lists duplicate member numbers, checks and repairs
 * genders, categories and PIN codes, resets the label flags, gives every member a new PIN, and
 * moves members deleted before a cut-off into the Deleted table. Each writing routine first passes
 * beginRoutine (routine permitted, no member row in edit) and its confirmation. It then opens
 * RoutineAtWork and locks the user interface, and the bulk writes also take a backup. Members are
 * read and written by Id through queries of their own under WriteTransaction, so other stations
 * keep working between members. finishWalk then stamps and re-reads the tables, and a dialog tells
 * how far the routine came.
 */
#include "office/MemberMaintenance.h"

#include "database/DatabaseError.h"
#include "database/DatasetEdits.h"
#include "database/DeletedMember.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/StatementCache.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "database/WriteBatch.h"
#include "database/WriteTransaction.h"
#include "office/MemberMoney.h"
#include "office/MemberRegister.h"
#include "office/OfficeState.h"
#include "platform/Money.h"
#include "platform/RoundDecimal.h"
#include "station/UserInterfaceLock.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <set>
#include <QSqlRecord>
#include <cmath>
#include <set>
#include <utility>

const QString MemberMaintenance::kRoutineName = QStringLiteral("Member maintenance");
const QString MemberMaintenance::kDuplicateNumber = QStringLiteral("Duplicate Member Number: ");
const QString MemberMaintenance::kNumbersBusy = QStringLiteral("Busy checking member numbers .....");
const QString MemberMaintenance::kCheckQuestion =
    QStringLiteral("This routine checks the Gender, Category and PIN Code for each member. Do you wish to continue!");
const QString MemberMaintenance::kCheckBusy = QStringLiteral("Checking Details for .....");
const QString MemberMaintenance::kCheckBusyMember = QStringLiteral("Checking Details for: ");
const QString MemberMaintenance::kUndefinedCategory = QStringLiteral(
    "A membership category with this gender and membership category is undefined - select the correct gender then "
    "select the appropriate categeory associated with that gender.");
const QString MemberMaintenance::kNoCategoryAssigned =
    QStringLiteral(" This member has not been assigned a membership category - select one below then click on OK.");
const QString MemberMaintenance::kSelectCategory = QStringLiteral("Select category ....");
// The question says what the rule does: the balances at or above the minimum subs amount are the
// ones set to pending.
const QString MemberMaintenance::kLabelQuestion = QStringLiteral(
    "This routine updates the flag used to keep track of which membership labels have been printed. The entire "
    "database is checked, all flags are reset and those with balances equal to or greater than the Minimum Subs "
    "Amount are set to pending. Are you sure you wish to continue?");
const QString MemberMaintenance::kLabelBusy = QStringLiteral("Busy updating membership label flags .....");
const QString MemberMaintenance::kLabelComplete = QStringLiteral("COMPLETE: Updating label flags for all members");
const QString MemberMaintenance::kPinQuestion = QStringLiteral(
    "This routine will create PIN codes for all members - any existing codes will be overwritten. Are you sure you "
    "wish to continue? ");
const QString MemberMaintenance::kPinBusy = QStringLiteral("Busy creating user PIN codes .....");
const QString MemberMaintenance::kPinComplete = QStringLiteral("COMPLETE: New PIN codes created for %1 members.");
const QString MemberMaintenance::kPinStopped =
    QStringLiteral("Creating PIN codes stopped: new PIN codes were created for %1 members before it stopped.");
const QString MemberMaintenance::kRemoveQuestion = QStringLiteral(
    "Members that were marked as deleted prior to %1 will be transferred from the current file to the archive file. "
    "Are you sure you wish to transfer these deleted members?");
const QString MemberMaintenance::kRemoveConfirm =
    QStringLiteral("CONFIRM: Are you sure you wish to transfer these deleted members?");
const QString MemberMaintenance::kRemoveStart = QStringLiteral("Removal of deleted members: Start");
const QString MemberMaintenance::kRemoveEnd = QStringLiteral("Removal of deleted members: End");
const QString MemberMaintenance::kRemoveMember = QStringLiteral("Remove Member: ");
const QString MemberMaintenance::kRemoveBusy = QStringLiteral("Busy removing deleted members .....");
const QString MemberMaintenance::kRemoveComplete =
    QStringLiteral("COMPLETE: All deleted members have been removed (%1 moved to the archive of deleted members).");
const QString MemberMaintenance::kRemoveNone =
    QStringLiteral("No member was deleted before %1: nobody was moved to the archive of deleted members.");
const QString MemberMaintenance::kNoProblems = QStringLiteral("No problems found");
const QString MemberMaintenance::kCheckRepaired =
    QStringLiteral("COMPLETE: The details of %1 member(s) were repaired.");
const QString MemberMaintenance::kRemoveMissingFields = QStringLiteral(
    "The deleted members were not removed: table Deleted has no field for %1, so their values would be lost.");
const QString MemberMaintenance::kStopped =
    QStringLiteral("The routine stopped at member %1: %2 The members before him were done.");
const QString MemberMaintenance::kFinishMemberEdit =
    QStringLiteral("Save or cancel the member being edited before the member maintenance is run.");

namespace {

// The logbook category of every entry the removal writes.
constexpr int kMaintenanceCategory = 2;

// The member fields the routines read, on a query of their own.
struct MemberRow {
    qint64 Id = 0;
    int MemNo = 0;
    QString Label;  // "[" number "] " name
    QString Type;
    QString Sex;
    // Taken from DelDate through DeletedMember.
    bool Deleted = false;
    // S_Code as stored; CheckDatabase1Click treats a value that rounds to zero as no PIN.
    double Pin = 0;
};

// Returns nullopt when no row has this Id, for example one removed by another station after
// MemberIds was read. MemNo is the stored number rounded to an integer.
std::optional<MemberRow> readMember(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT \"Mem_No\", \"First\", \"Surname\", \"Type\", \"Sex\", \"DelDate\", "
                                          "\"S_Code\" FROM \"CLUBLIST\" WHERE \"Id\" = ?"),
                           {id});
    if (!q.next())
        return std::nullopt;
    MemberRow row;
    row.Id = id;
    row.MemNo = int(std::llround(q.value(0).toDouble()));
    QString name = (q.value(1).toString().left(1) + QLatin1Char(' ') + q.value(2).toString()).trimmed();
    row.Label = u'[' + QString::number(row.MemNo) + QStringLiteral("] ") + name;
    row.Type = q.value(3).toString();
    row.Sex = q.value(4).toString();
    row.Deleted = DeletedMember(q.value(5));
    row.Pin = q.value(6).toDouble();
    return row;
}

// Exactly "M", "F" or "N", with case: "m" and "M " both fail.
bool validGender(const QString &sex)
{
    return sex == QLatin1String("M") || sex == QLatin1String("F") || sex == QLatin1String("N");
}

// The busy panel's message pump, once per member.
void pump(Station &station)
{
    if (station.waitMilliSec)
        station.waitMilliSec(0);
}

}  // namespace

MemberMaintenance::MemberMaintenance(Station &station, SData &data, OfficeState &state, MemberRegister &memberRegister)
    : m_station(station), m_data(data), m_state(state), m_register(memberRegister)
{
}

// Keeps a valid code, upper-cases a lone "m" or "f", and turns anything else into "N": "x", "" and
// "Male" all give "N".
QString MemberMaintenance::RepairedGender(const QString &sex)
{
    if (validGender(sex))
        return sex;
    if (sex == QLatin1String("m") || sex == QLatin1String("f"))
        return sex.toUpper();
    return QStringLiteral("N");
}

// Checked before any confirmation, so nobody is asked about a routine that will not start; a
// club-list row in edit is refused with kFinishMemberEdit because finishWalk re-reads the table
// only while it browses.
bool MemberMaintenance::beginRoutine() const
{
    if (!OfficeRoutinePermitted(m_station))
        return false;
    if (isEditing(m_data.ClublistTable())) {
        m_station.dialogs().warning(kFinishMemberEdit);
        return false;
    }
    return true;
}

// The field name goes into the statement text rather than being bound, so callers pass only fixed
// column names.
void MemberMaintenance::updateMember(qint64 id, const QString &field, const QVariant &value)
{
    WriteTransaction write(m_data.ADOConnection());
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q, QStringLiteral("UPDATE \"CLUBLIST\" SET \"%1\" = ? WHERE \"Id\" = ?").arg(field),
                           {value, id});
    write.commit();
}

// Runs after each routine, also after a failure. The club list, and with categoriesChanged the
// categories too, are stamped through SetModifiedDate for the other stations and re-read when
// browsing. TempCategoryTable is only re-read, not stamped. A dataset in edit keeps its state and
// is not refreshed.
void MemberMaintenance::finishWalk(bool categoriesChanged)
{
    const auto stampAndRead = [this](Dataset &table) {
        m_register.hooks().SetModifiedDate(table.tag());
        if (table.isActive() && table.state() == Dataset::State::Browse)
            table.refreshTable();
    };
    stampAndRead(m_data.ClublistTable());
    if (categoriesChanged) {
        stampAndRead(m_data.CategoryTable());
        Dataset &temp = m_data.TempCategoryTable();
        if (temp.isActive() && temp.state() == Dataset::State::Browse)
            temp.refreshTable();
    }
}

// --- member numbers ---

int MemberMaintenance::CheckMemberNumbers1Click()
{
    // Returns -1 when not permitted or when the routine cannot begin, otherwise the number of
    // duplicate messages shown.
    if (!OfficeRoutinePermitted(m_station))
        return -1;
    const RoutineAtWork work(m_station, kRoutineName);
    if (!work.begun())
        return -1;
    UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
    // A busy panel with no count: the check is one query, not a walk.
    OfficeBusyPanel busy(m_hooks, kNumbersBusy, 0);
    // The register is ordered by member number and moved to its first row; the duplicates
    // themselves come from the GROUP BY query, not from the dataset.
    m_hooks.SetIndexFieldNames(Fld::Mem_No);
    Dataset &members = m_data.ClublistTable();
    if (members.isActive() && members.state() == Dataset::State::Browse)
        members.first();
    int messages = 0;
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT \"Mem_No\", COUNT(*) FROM \"CLUBLIST\" WHERE \"Mem_No\" IS NOT NULL "
                                          "GROUP BY \"Mem_No\" HAVING COUNT(*) > 1 ORDER BY \"Mem_No\""));
    // Read fully and the query finished before any dialog opens, so no result set stays open while
    // the person reads.
    std::vector<std::pair<double, int>> repeated;
    while (q.next())
        repeated.push_back({q.value(0).toDouble(), q.value(1).toInt()});
    q.finish();
    // One message per extra row: a number held by three members gives two messages, each
    // "Duplicate Member Number: 1234".
    for (const auto &[number, count] : repeated)
        for (int n = 1; n < count; ++n) {
            m_station.dialogs().information(kDuplicateNumber + QString::number(number, 'f', 0));
            ++messages;
        }
    if (messages == 0)
        m_station.dialogs().information(kNoProblems);
    return messages;
}

// --- the database check ---

bool MemberMaintenance::CheckDatabase1Click()
{
    // Returns true only when every member was walked; a refused start, a No, an operator abort, a
    // PIN that cannot be given or a database error each give false.
    if (!beginRoutine() || !m_station.dialogs().confirm(kCheckQuestion))
        return false;
    m_state.CheckingDatabase = true;
    // The scope guard clears CheckingDatabase on every return, including the early ones just
    // below.
    const auto checked = qScopeGuard([this] { m_state.CheckingDatabase = false; });
    const RoutineAtWork work(m_station, kRoutineName);
    if (!work.begun())
        return false;
    UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
    const QSqlDatabase db = m_data.ADOConnection();
    bool categoriesChanged = false;
    QString stoppedAt;
    QString reason;
    bool completed = false;
    std::set<qint64> repaired;
    try {
        // The categories' genders first.
        {
            WriteTransaction write(db);
            QSqlQuery q(db);
            // Every invalid SexCode is collected first and updated after the SELECT is finished,
            // in one write, so the categories the members are matched against already hold valid
            // genders.
            WriteTransaction::exec(q, QStringLiteral("SELECT \"Id\", \"SexCode\" FROM \"Categories\" ORDER BY \"Id\""));
            std::vector<std::pair<qint64, QString>> repairs;
            while (q.next()) {
                const QString sex = q.value(1).toString();
                if (!validGender(sex))
                    repairs.push_back({q.value(0).toLongLong(), RepairedGender(sex)});
            }
            q.finish();
            for (const auto &[id, sex] : repairs)
                WriteTransaction::exec(q, QStringLiteral("UPDATE \"Categories\" SET \"SexCode\" = ? WHERE \"Id\" = ?"),
                                       {sex, id});
            write.commit();
            categoriesChanged = !repairs.empty();
        }
        // Read after the repair, so the pairs compared below carry the repaired genders.
        const std::vector<CategoryRow> categories = ReadCategories(db);
        QStringList items;
        // Each item is the TypeCode, two spaces and the description, in ReadCategories' order;
        // FixRequest.Selected indexes into this list.
        for (const CategoryRow &c : categories)
            items << c.TypeCode + QStringLiteral("  ") + c.CodeDesc;

        // The Ids are taken once; a member removed meanwhile gives no row and is skipped.
        const std::vector<qint64> ids = MemberIds(db);
        OfficeBusyPanel busy(m_hooks, kCheckBusy, int(ids.size()));
        int position = 0;
        completed = true;
        for (const qint64 id : ids) {
            std::optional<MemberRow> member;
            {
                // Read and repaired under the write lock: a change another station makes to the
                // member meanwhile is not overwritten with what was read before it.
                WriteTransaction write(db);
                member = readMember(db, id);
                if (!member)
                    continue;
                // stoppedAt names the last member reached, for the kStopped message.
                stoppedAt = member->Label;
                bool changed = false;
                // Any space in Type leads to a trim and a write; a type stored as "AB " becomes
                // "AB".
                if (member->Type.contains(u' ')) {
                    member->Type = member->Type.trimmed();
                    updateMember(id, QStringLiteral("Type"), member->Type);
                    changed = true;
                }
                // Deleted members keep their gender; only live members are repaired here.
                if (!member->Deleted && !validGender(member->Sex)) {
                    member->Sex = RepairedGender(member->Sex);
                    updateMember(id, QStringLiteral("Sex"), member->Sex);
                    changed = true;
                }
                write.commit();
                // repaired is a set, so a member fixed in several steps counts once in
                // kCheckRepaired.
                if (changed)
                    repaired.insert(id);
            }
            busy.progress(++position, kCheckBusyMember + member->Label);
            pump(m_station);
            // Deleted members get no category or PIN check.
            if (member->Deleted)
                continue;
            // The member is checked again until his pair exists or the operator aborts.
            bool aborted = false;
            while (!FindCategoryRow(categories, member->Type, member->Sex)) {
                FixRequest request;
                request.Member = member->Label;
                request.Error = kUndefinedCategory;
                request.Items = items;
                // Preselects the first category whose TypeCode matches the member's type, ignoring
                // outer spaces; when none matches, Selected stays below zero and the request's
                // Error gains kNoCategoryAssigned.
                for (int i = 0; i < int(categories.size()); ++i)
                    if (categories[size_t(i)].TypeCode.trimmed() == member->Type.trimmed()) {
                        request.Selected = i;
                        break;
                    }
                if (request.Selected < 0)
                    request.Error += kNoCategoryAssigned;
                request.Sex = member->Sex;
                request.Type = member->Type;
                // A false answer from the hook means the operator aborted the routine.
                if (!m_maintenanceHooks.FixMemberDetails(request)) {
                    aborted = true;  // this member's choices are dropped, nothing of them written
                    break;
                }
                // OK writes the gender and category chosen (the gender only as one of the three).
                WriteTransaction write(db);
                QSqlQuery q(db);
                WriteTransaction::exec(q,
                                       QStringLiteral(
                                           "UPDATE \"CLUBLIST\" SET \"Sex\" = ?, \"Type\" = ? WHERE \"Id\" = ?"),
                                       {RepairedGender(request.Sex), request.Type.left(2).trimmed(), id});
                write.commit();
                // The row in memory follows the write, so the loop tests the chosen pair again; a
                // pair that is still undefined asks again.
                member->Sex = RepairedGender(request.Sex);
                member->Type = request.Type.left(2).trimmed();
                repaired.insert(id);
            }
            if (aborted) {
                completed = false;
                break;
            }
            // A PIN that rounds to zero counts as none; when NewPINCode gives 0, the walk stops
            // with a reason.
            if (std::llround(member->Pin) == 0) {
                if (m_register.NewPINCode(id) == 0) {
                    completed = false;
                    reason = QStringLiteral("No PIN code could be given.");
                    break;
                }
                repaired.insert(id);
            }
        }
    } catch (const DatabaseError &e) {
        completed = false;
        reason = e.message();
    }
    // Runs whatever the outcome, so the changes already committed are shown.
    finishWalk(categoriesChanged);
    // A reason (database error or no PIN) gives kStopped with the last member. An abort gives no
    // message. Otherwise the result is kNoProblems when nothing changed, or the count of repaired
    // members.
    if (!reason.isEmpty())
        m_station.dialogs().warning(kStopped.arg(stoppedAt, reason));
    else if (completed && repaired.empty() && !categoriesChanged)
        m_station.dialogs().information(kNoProblems);
    else if (completed)
        m_station.dialogs().information(kCheckRepaired.arg(repaired.size()));
    return completed;
}

// --- label flags ---

bool MemberMaintenance::UpdateMembershipLabelFlags1Click()
{
    if (!beginRoutine() || !m_station.dialogs().confirm(kLabelQuestion))
        return false;
    const RoutineAtWork work(m_station, kRoutineName);
    if (!work.begun())
        return false;
    UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
    // A backup that fails stops the routine before anything is written.
    if (!OfficeRoutineBackup(m_station, m_hooks, QStringLiteral("Label Flags")))
        return false;
    const QSqlDatabase db = m_data.ADOConnection();
    try {
        // The Ids serve only for the busy panel's count; the update itself covers every row.
        const std::vector<qint64> ids = MemberIds(db);
        OfficeBusyPanel busy(m_hooks, kLabelBusy, int(ids.size()));
        // Every member, deleted ones included, in one write: all flags or none. The balance is
        // compared in whole cents, as everywhere, by the amount from which it counts as the minimum.
        WriteTransaction write(db);
        QSqlQuery q(db);
        // Labelbit becomes 1 where Amount (null read as 0) is at least the threshold and 0
        // elsewhere; every row, flagged or not, gets today's date as its LabelDate.
        WriteTransaction::exec(q,
                               QStringLiteral("UPDATE \"CLUBLIST\" SET \"Labelbit\" = CASE WHEN "
                                              "COALESCE(\"Amount\", 0) >= ? THEN 1 ELSE 0 END, "
                                              "\"LabelDate\" = ?"),
                               {CentsThreshold(AmountCents(SingleValue(m_station.parameters.MinimumSubsAmount))),
                                m_station.clock().now().date().days()});
        write.commit();
        busy.progress(int(ids.size()));
    } catch (const DatabaseError &e) {
        // The tables are re-read before the warning, as after a success.
        finishWalk(false);
        m_station.dialogs().warning(QStringLiteral("The label flags were not updated: ") + e.message());
        return false;
    }
    finishWalk(false);
    m_station.dialogs().information(kLabelComplete);
    return true;
}

// --- PIN codes ---

int MemberMaintenance::CreatePINCodes1Click()
{
    // Returns -1 whenever the routine stops or does not start, otherwise the number of members
    // given a PIN.
    if (!beginRoutine() || !m_station.dialogs().confirm(kPinQuestion))
        return -1;
    const RoutineAtWork work(m_station, kRoutineName);
    if (!work.begun())
        return -1;
    UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
    if (!OfficeRoutineBackup(m_station, m_hooks, QStringLiteral("PIN Codes")))
        return -1;
    // The length is checked before any member is touched; an invalid length shows two warnings,
    // the second reporting 0 created.
    const int length = m_station.parameters.CodeLength;
    if (!MemberRegister::PINLengthValid(length)) {
        m_station.dialogs().warning(MemberRegister::kBadPINLength);
        m_station.dialogs().warning(kPinStopped.arg(0));
        return -1;
    }
    const QSqlDatabase db = m_data.ADOConnection();
    int created = 0;  // in batches committed
    bool stopped = false;
    QString reason;
    QString stoppedAt;
    try {
        const std::vector<qint64> ids = MemberIds(db);
        OfficeBusyPanel busy(m_hooks, kPinBusy, int(ids.size()));
        // The members go in batches, each member whole or not at all in a savepoint of his own. The
        // PINs members hold are read as a batch begins, under its write lock, and each PIN given
        // joins them; the court loop has its turn between batches.
        const StatementCache statements(db);
        WriteBatch batch(db, kOfficeBatchMs);
        // held holds the PINs in use. It is read again each time batch.begin() opens a batch, so
        // PINs given elsewhere between batches are seen.
        std::set<qint64> held;
        int inBatch = 0;
        int position = 0;
        try {
            for (const qint64 id : ids) {
                busy.progress(++position);
                if (batch.begin())
                    held = MemberRegister::HeldPINs(db, length);
                WriteTransaction write(db);
                const std::optional<MemberRow> member = readMember(db, id);
                if (!member || member->Deleted)
                    continue;  // a deleted member logs on nowhere
                stoppedAt = member->Label;
                // FreePIN gives 0 when no PIN of this length is free. The walk then stops with
                // kNoFreePIN and no reason, so only kPinStopped with the count follows. The batch
                // is still committed after the loop.
                const qint64 pin = MemberRegister::FreePIN(held, length);
                if (pin == 0) {
                    m_station.dialogs().warning(MemberRegister::kNoFreePIN.arg(length));
                    stopped = true;
                    break;
                }
                // Stored as a number in S_Code.
                updateMember(id, Fld::S_Code, double(pin));
                write.commit();
                // Added to held at once, so FreePIN sees it for the next member in this batch.
                held.insert(pin);
                ++inBatch;
                // Members move into created only when their batch commits: inBatch is added when
                // commitIfDue commits, and messages are pumped only then, between batches.
                if (batch.commitIfDue()) {
                    created += std::exchange(inBatch, 0);
                    pump(m_station);
                }
            }
            batch.commit();
            created += std::exchange(inBatch, 0);
        } catch (const DatabaseError &) {
            // The member that failed kept nothing; the members before him in the batch are kept.
            batch.commit();
            created += std::exchange(inBatch, 0);
            // Rethrown so that the outer catch records the reason for kStopped.
            throw;
        }
    } catch (const DatabaseError &e) {
        stopped = true;
        reason = e.message();
    }
    finishWalk(false);
    // A stop shows the reason (when there is one), then how many members were given a PIN before
    // it.
    if (stopped) {
        if (!reason.isEmpty())
            m_station.dialogs().warning(kStopped.arg(stoppedAt, reason));
        m_station.dialogs().warning(kPinStopped.arg(created));
        return -1;
    }
    m_station.dialogs().information(kPinComplete.arg(created));
    return created;
}

// --- removal of deleted members ---

DateTime MemberMaintenance::RemovalCutOff() const
{
    // The cut-off is now minus YearsOfDeletedData years, to the second; a negative value counts as
    // 0, giving now itself.
    const QDateTime now = m_station.clock().now().toQDateTime();
    return DateTime::fromQDateTime(now.addYears(-std::max(0, m_station.parameters.YearsOfDeletedData)));
}

// Names of the CLUBLIST columns with no column of the same name in Deleted, compared without case;
// an empty list lets the removal go on.
QStringList MemberMaintenance::FieldsDeletedLacks() const
{
    const QSqlDatabase db = m_data.ADOConnection();
    const QSqlRecord members = db.record(Tbl::CLUBLIST);
    const QSqlRecord deleted = db.record(QStringLiteral("Deleted"));
    QStringList lacking;
    for (int i = 0; i < members.count(); ++i) {
        const QString name = members.fieldName(i);
        bool found = false;
        for (int j = 0; j < deleted.count() && !found; ++j)
            found = deleted.fieldName(j).compare(name, Qt::CaseInsensitive) == 0;
        if (!found)
            lacking << name;
    }
    return lacking;
}

int MemberMaintenance::RemoveDeletedMembers1Click()
{
    // Returns -1 on a refusal or an error, otherwise the number of members moved.
    if (!beginRoutine())
        return -1;
    const DateTime cutOff = RemovalCutOff();
    Dialogs &dialogs = m_station.dialogs();
    // The cut-off is shown as its short date and its time, to the second.
    const QString when = cutOff.toShortDate() + u' ' + cutOff.toQDateTime().toString(QStringLiteral("HH:mm:ss"));
    // Two confirmations; No to either stops before anything is checked or written.
    if (!dialogs.confirm(kRemoveQuestion.arg(when)) || !dialogs.confirm(kRemoveConfirm))
        return -1;
    // Nothing of a member is dropped: every field of his row must have its place in Deleted.
    const QStringList lacking = FieldsDeletedLacks();
    if (!lacking.isEmpty()) {
        dialogs.warning(kRemoveMissingFields.arg(lacking.join(QStringLiteral(", "))));
        return -1;
    }
    // Begun only after the field check, so a table lacking fields never locks the interface or
    // takes a backup.
    const RoutineAtWork work(m_station, kRoutineName);
    if (!work.begun())
        return -1;
    UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
    if (!OfficeRoutineBackup(m_station, m_hooks, QStringLiteral("Removal")))
        return -1;
    m_station.AddLogbookEntry(kRemoveStart, kMaintenanceCategory);
    const QSqlDatabase db = m_data.ADOConnection();
    // The columns both tables have, but the row's own key: Deleted numbers its rows itself.
    QStringList columns;
    const QSqlRecord members = db.record(Tbl::CLUBLIST);
    for (int i = 0; i < members.count(); ++i)
        if (members.fieldName(i).compare(QLatin1String("Id"), Qt::CaseInsensitive) != 0)
            columns << u'"' + members.fieldName(i) + u'"';
    // Only while the member is still deleted before the cut-off: one recalled meanwhile on another
    // station stays.
    const QString due = QStringLiteral("\"DelDate\" > ? AND \"DelDate\" <= ?");
    // The same column list is used twice, so each value goes into the column of the same name; the
    // member's own Id is bound first, before the two values of due.
    const QString copy =
        QStringLiteral("INSERT INTO \"Deleted\" (%1) SELECT %1 FROM \"CLUBLIST\" WHERE \"Id\" = ? AND %2")
            .arg(columns.join(QStringLiteral(", ")), due);
    int removed = 0;
    QString stoppedAt;
    QString reason;
    {
        std::vector<qint64> ids;
        // A failed SELECT leaves ids empty and reason set, so the walk does nothing and the
        // warning follows.
        try {
            QSqlQuery q(db);
            WriteTransaction::exec(q,
                                   QStringLiteral("SELECT \"Id\" FROM \"CLUBLIST\" WHERE %1 ORDER BY \"Id\"").arg(due),
                                   {2.0, cutOff.days()});
            while (q.next())
                ids.push_back(q.value(0).toLongLong());
        } catch (const DatabaseError &e) {
            reason = e.message();
        }
        OfficeBusyPanel busy(m_hooks, kRemoveBusy, int(ids.size()));
        int position = 0;
        for (const qint64 id : ids) {
            busy.progress(++position);
            pump(m_station);
            try {
                // The copy and the delete share one write, so a member is either in both tables'
                // outcome together or left where he was.
                WriteTransaction write(db);
                const std::optional<MemberRow> member = readMember(db, id);
                if (!member)
                    continue;
                stoppedAt = member->Label;
                QSqlQuery q(db);
                WriteTransaction::exec(q, copy, {id, 2.0, cutOff.days()});
                // Any count other than one row copied means the member no longer meets due; the
                // copy is rolled back and the member stays.
                if (q.numRowsAffected() != 1) {
                    write.rollback();
                    continue;
                }
                WriteTransaction::exec(q, QStringLiteral("DELETE FROM \"CLUBLIST\" WHERE \"Id\" = ?"), {id});
                write.commit();
                // Logged only after the commit, one entry per member moved.
                m_station.AddLogbookEntry(kRemoveMember + member->Label, kMaintenanceCategory);
                ++removed;
            } catch (const DatabaseError &e) {
                reason = e.message();
                // The first error stops the walk; members moved before it stay moved.
                break;
            }
        }
    }
    finishWalk(false);
    // Re-read here because finishWalk handles only the club list.
    Dataset &deleted = m_data.DeletedTable();
    if (deleted.isActive() && deleted.state() == Dataset::State::Browse)
        deleted.refreshTable();
    if (!reason.isEmpty()) {
        // "-" stands in the message when no member was reached.
        const QString text = kStopped.arg(stoppedAt.isEmpty() ? QStringLiteral("-") : stoppedAt, reason);
        m_station.AddLogbookEntry(text, kMaintenanceCategory);
        dialogs.warning(text);
        return -1;
    }
    m_station.AddLogbookEntry(kRemoveEnd, kMaintenanceCategory);
    // kRemoveNone names only the date part of the cut-off.
    dialogs.information(removed > 0 ? kRemoveComplete.arg(removed) : kRemoveNone.arg(cutOff.toShortDate()));
    return removed;
}
