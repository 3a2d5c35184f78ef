/*
 * Wires the member table's dataset events (insert, field validation, type and deletion-date
 * changes, post, post error and scroll) to checks and follow-up work, and gives out automatic
 * member numbers and PINs. A post runs in two halves. ClublistTableBeforePost checks the row,
 * fills a new member's defaults and opens a WriteTransaction kept in m_post; in it the number is
 * drawn, a new number is carried through the history and the pending ledger rows are written.
 * ClublistTableAfterPost commits it, runs the earlier afterPost handler and may give a PIN, and
 * rollbackPost drops the transaction whenever a post ends any other way.
 */
#include "office/MemberRegister.h"

#include "database/DatasetEdits.h"
#include "database/DeletedMember.h"
#include "database/MemberName.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/CommitOutcome.h"
#include "database/WriteTransaction.h"
#include "office/CategoryRules.h"
#include "office/MemberRenumber.h"
#include "office/OfficeState.h"
#include "office/SubsAudit.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlQuery>
#include <cmath>
#include <set>

const QString MemberRegister::kAddMemberQuestion = QStringLiteral("Are you sure you wish to add a new member?");
const QString MemberRegister::kMemberNoZero = QStringLiteral("The Member No cannot be zero - please re-enter!");
const QString MemberRegister::kMemberNoExists =
    QStringLiteral("This Member No already exists - the Member No must be unique - please re-enter!");
const QString MemberRegister::kPINExists =
    QStringLiteral("This PIN code already exists - the PIN must be unique - please re-enter!");
const QString MemberRegister::kManualNumberZero = QStringLiteral(
    "The system is configured for user entered membership numbers - the membership no cannot be zero! Re-enter the "
    "membership number.");
const QString MemberRegister::kManualNumberExists = QStringLiteral(
    "The system is configured for user entered membership numbers - the number entered already exists - cannot have "
    "duplicate member no! Re-enter a unique membership number.");
const QString MemberRegister::kManualPINZero = QStringLiteral(
    "The system is configured for user entered PIN codes - no PIN Code has not been entered! Enter a unique PIN code "
    "before this member can be posted.");
const QString MemberRegister::kNoSurname =
    QStringLiteral("No surname has been entered for this member! Enter the surname before this member can be posted.");
const QString MemberRegister::kNoGender =
    QStringLiteral("No gender has been selected for this member! Select a gender before this member can be posted.");
const QString MemberRegister::kNoCategory = QStringLiteral(
    "No category has been selected for this member! Select a category before this member can be posted.");
const QString MemberRegister::kDeletedMember =
    QStringLiteral("This member is marked as deleted - no changes can be made to deleted members!");
const QString MemberRegister::kBlockFull = QStringLiteral(
    "No free member number is left for surnames beginning with \"%1\" - the member cannot be numbered automatically.");
const QString MemberRegister::kNoFreePIN =
    QStringLiteral("No free PIN code of %1 digits is left - no PIN code was given.");
const QString MemberRegister::kBadPINLength =
    QStringLiteral("The PIN code length must be from 1 to 9 digits - no PIN code was given.");
const QString MemberRegister::kLedgerNotWritten =
    QStringLiteral("The subscription ledger could not be written - the member was not saved: %1");
const QString MemberRegister::kSaveNotKnown =
    QStringLiteral("It is not known whether the member was saved: %1. Look at the member once the station is "
                   "connected again, before the changes are saved again.");
const QString MemberRegister::kRenumberFailed =
    QStringLiteral("The member number could not be changed in the member's history - the member was not saved: %1");
const QString MemberRegister::kChangedElsewhere =
    QStringLiteral("This member's account was changed by another station while you were editing: your changes were "
                   "not saved. The member is shown as it is stored now.");
const QString MemberRegister::kPostMemberFirst = QStringLiteral("Save the new member before a PIN code is given.");

namespace {

// Passed to SetModifiedDate after a PIN is written, as the stamp of the member table.
constexpr int kClublistStampId = 18;
constexpr int kMaxPINLength = 9;
// FreePIN tries this many random candidates before it falls back to counting out the free PINs.
constexpr int kRandomDraws = 1000;
// Ranges wider than this are never enumerated. With the ranges of pinRange, lengths up to 6 (range
// 899,999) are enumerated and lengths 7 to 9 are not.
constexpr qint64 kLargestEnumeratedRange = 2000000;

// The Boolean fields a new member gets when they are empty, with their defaults.
const std::vector<std::pair<QString, bool>> &newMemberDefaults()
{
    // Built once: the fixed fields, then Access_1 to Access_N and ApplyVisitors1 to
    // ApplyVisitorsN, one of each for every tariff period, all false.
    static const std::vector<std::pair<QString, bool>> defaults = [] {
        std::vector<std::pair<QString, bool>> d{
            {Fld::HardCopy, true},   {QStringLiteral("Operator"), false}, {Fld::DebitOrder, false},
            {Fld::PostDated, false}, {QStringLiteral("Blocked"), false},  {Fld::AutoLights, false},
            {Fld::BlockBook, false}, {QStringLiteral("Monitor"), false},  {Fld::Rep_Inc, true},
            {Fld::Lab_Inc, true},
        };
        for (int n = 1; n <= kTariffPeriods; ++n)
            d.push_back({QStringLiteral("Access_%1").arg(n), false});
        for (int n = 1; n <= kTariffPeriods; ++n)
            d.push_back({QStringLiteral("ApplyVisitors%1").arg(n), false});
        return d;
    }();
    return defaults;
}

// The row's key, -1 for a row not yet written.
qint64 rowId(const Dataset &members)
{
    const Field &id = members.fieldByName(Fld::Id);
    // With -1 the queries' "Id <> ?" excludes no row, so a new row is compared with every stored
    // member.
    return id.isNull() ? -1 : id.value().toLongLong();
}

// True when another CLUBLIST row holds the value in this field. For Mem_No a row in table Deleted
// with that number counts as well, whatever its Id.
bool existsElsewhere(const QSqlDatabase &db, const QString &field, double value, qint64 id)
{
    QSqlQuery q(db);
    WriteTransaction::exec(
        q, QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"%1\" = ? AND \"Id\" <> ?").arg(field),
        {value, id});
    if (q.next() && q.value(0).toLongLong() > 0)
        return true;
    q.finish();
    // A removed member's number is never given out again.
    if (field != QLatin1String("Mem_No"))
        return false;
    WriteTransaction::exec(q, QStringLiteral("SELECT COUNT(*) FROM \"Deleted\" WHERE \"Mem_No\" = ?"), {value});
    return q.next() && q.value(0).toLongLong() > 0;
}

// The value rounded to a whole number, with 0 for text that is not a number, for NaN and for
// infinity: "12.6" gives 13, "abc" gives 0.
double wholeNumber(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? std::round(d) : 0.0;
}

}  // namespace

DateTime MemberRegister::DeletePendingDate()
{
    // A deletion date on this day stands for "deleted, date not yet set": ClublistTableBeforePost
    // replaces it with today's date.
    return DateTime::fromDate(QDate(1899, 1, 1));
}

MemberRegister::MemberRegister(Station &station, SData &data, OfficeState &state, SubsAudit &audit,
                               CategoryRules &categories)
    : m_station(station), m_data(data), m_state(state), m_audit(audit), m_categories(categories)
{
    // The category rules call back into this register until the destructor unhooks them.
    m_categories.setRegister(this);
    attach();
}

MemberRegister::~MemberRegister()
{
    m_categories.setRegister(nullptr);
    // A post still between its two halves when the register goes away has its write rolled back.
    rollbackPost();
}

void MemberRegister::attach()
{
    Dataset &members = m_data.ClublistTable();
    members.beforeInsert = [this](Dataset &ds) { ClublistTableBeforeInsert(ds); };
    members.afterInsert = [this](Dataset &ds) { ClublistTableAfterInsert(ds); };
    members.beforePost = [this](Dataset &ds) { ClublistTableBeforePost(ds); };
    members.setConflictMessage(kChangedElsewhere);
    // The change stamp runs first, then the automatic PIN.
    m_stampAfterPost = members.afterPost;
    members.afterPost = [this](Dataset &ds) { ClublistTableAfterPost(ds); };
    std::function<Dataset::PostErrorAction(Dataset &, const DatabaseError &)> previousError = members.onPostError;
    // A failed post first drops the write opened in beforePost, then lets the previous error
    // handler decide; with none, the post fails.
    members.onPostError = [this, previousError](Dataset &ds, const DatabaseError &e) {
        rollbackPost();
        return previousError ? previousError(ds, e) : Dataset::PostErrorAction::Fail;
    };
    members.fieldByName(Fld::Mem_No).onValidate = [this](Field &f) { ClublistTableMem_NoValidate(f); };
    members.fieldByName(Fld::S_Code).onValidate = [this](Field &f) { ClublistTableS_CODEValidate(f); };
    members.fieldByName(Fld::Type).onChange = [this](Field &f) { ClublistTableTypeChange(f); };
    members.fieldByName(Fld::DelDate).onChange = [this](Field &f) { ClublistTableDelDateChange(f); };
}

void MemberRegister::AttachAfterScroll(bool attach)
{
    Dataset &members = m_data.ClublistTable();
    // Scroll handling is switched on and off by the caller, so the history tables are refiltered
    // only while it is wanted.
    if (attach)
        members.afterScroll = [this](Dataset &ds) { ClublistTableAfterScroll(ds); };
    else
        members.afterScroll = nullptr;
}

void MemberRegister::refuseValue(const QString &message)
{
    // The exception handler is removed before the throw, so the refusal reaches the field's
    // validation as a DatabaseError carrying this message.
    m_hooks.RemoveExceptionHandler();
    throw DatabaseError(message);
}

// --- insert ---

void MemberRegister::ClublistTableBeforeInsert(Dataset &)
{
    // Declining the question cancels the insert before any row exists.
    if (!m_station.dialogs().confirm(kAddMemberQuestion))
        throw Abort();
}

void MemberRegister::ClublistTableAfterInsert(Dataset &)
{
    const bool formActive = m_hooks.MemberFormActive();
    if (!formActive)
        m_hooks.OpenMemberForm();
    m_hooks.ShowPersonalPage();
}

// --- field checks ---

void MemberRegister::ClublistTableMem_NoValidate(Field &field)
{
    // Under automatic numbering the number is drawn during the post, so a typed value is not
    // checked here.
    if (m_station.parameters.AutoNumber)
        return;
    const double number = wholeNumber(field.value());
    // Rounded first: 0.4 counts as 0 and is refused, and so is a value that is not a number.
    if (number == 0)
        refuseValue(kMemberNoZero);
    if (existsElsewhere(m_data.ADOConnection(), Fld::Mem_No, number, rowId(field.dataset())))
        refuseValue(kMemberNoExists);
}

void MemberRegister::ClublistTableS_CODEValidate(Field &field)
{
    // Automatic PINs are given after the post, so a typed PIN is checked only when PINs are
    // entered by hand.
    if (m_station.parameters.AutoPIN)
        return;
    if (!ValidatePIN(field.value()))
        refuseValue(kPINExists);
}

// True when no CLUBLIST row, this member's own included, holds the PIN rounded to a whole number.
bool MemberRegister::ValidatePIN(const QVariant &pin)
{
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q, QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"S_Code\" = ?"),
                           {wholeNumber(pin)});
    return !(q.next() && q.value(0).toLongLong() > 0);
}

void MemberRegister::ClublistTableTypeChange(Field &)
{
    // A new category brings the member access that goes with it.
    m_categories.UpdateMemberAccess(true);
}

void MemberRegister::ClublistTableDelDateChange(Field &)
{
    if (m_station.memberDetailsOpen)
        UpdateDetailsScreen();
}

// --- post ---

bool MemberRegister::numberTakenElsewhere(const Dataset &members, double memberNo)
{
    return existsElsewhere(m_data.ADOConnection(), Fld::Mem_No, memberNo, rowId(members));
}

// Gives the message of the first check that fails, in this order, or an empty string when the row
// may be posted. The number checks run only under manual numbering and the PIN check only under
// manual PINs.
QString MemberRegister::PostCheckText(const Dataset &members)
{
    const TParameters &p = m_station.parameters;
    if (!p.AutoNumber) {
        const double number = wholeNumber(members.fieldByName(Fld::Mem_No).value());
        if (number == 0)
            return kManualNumberZero;
        if (numberTakenElsewhere(members, number))
            return kManualNumberExists;
    }
    if (!p.AutoPIN && wholeNumber(members.fieldByName(Fld::S_Code).value()) == 0)
        return kManualPINZero;
    if (members.fieldByName(Fld::Surname).asString().isEmpty())
        return kNoSurname;
    if (members.fieldByName(Fld::Sex).asString().isEmpty())
        return kNoGender;
    if (members.fieldByName(Fld::Type).asString().trimmed().isEmpty())
        return kNoCategory;
    if (DeletedMember(members))
        return kDeletedMember;
    return {};
}

void MemberRegister::ClublistTableBeforePost(Dataset &members)
{
    rollbackPost();  // a write left open by a post that ended some other way
    const TParameters &p = m_station.parameters;
    // Posts made while the user interface is locked or while automatic writers run skip the
    // checks, so those writers are not stopped by a dialog.
    const bool checked = !m_station.UserInterfaceLocked && m_state.AutomaticWriters == 0;
    if (checked) {
        const QString refusal = PostCheckText(members);
        if (!refusal.isEmpty()) {
            // Only the deleted-member refusal is shown as information; every other refusal is a
            // warning.
            if (refusal == kDeletedMember)
                m_station.dialogs().information(refusal);
            else
                m_station.dialogs().warning(refusal);
            throw Abort();
        }
    }

    Field &delDate = members.fieldByName(Fld::DelDate);
    if (!delDate.isNull() && delDate.asDateTime().dayNumber() == DeletePendingDate().dayNumber())
        delDate.setAsDateTime(m_station.clock().now().date());

    // A row whose number rounds to 0 is taken as new, both under automatic numbering and when the
    // checks above were skipped.
    const bool newMember = wholeNumber(members.fieldByName(Fld::Mem_No).value()) == 0;
    if (newMember) {
        // The number itself is drawn under the write lock below.
        members.fieldByName(Fld::EntryDate).setAsDateTime(m_station.clock().now().date());
        // Only fields left null get a default; values the user already set stay.
        for (const auto &[name, value] : newMemberDefaults()) {
            Field &f = members.fieldByName(name);
            if (f.isNull())
                f.setAsBool(value);
        }
        // A new member's lights account starts at 0.00, not empty.
        if (Field &credit = members.fieldByName(Fld::S_Credit); credit.isNull())
            credit.setAsDouble(0.0);
        // The levies copied and then raised for joining make one story in the ledger: what he
        // was given, once.
        m_audit.AuditNewMember([this] {
            // Without a category row, nothing is transferred; the subs are still updated unless
            // balances are being posted.
            if (const Dataset *category = m_categories.MemberCategory()) {
                m_categories.TransferLevies(*category);
                m_categories.TransferAccess(*category);
            }
            if (!m_state.PostingBalances)
                m_categories.UpdateMemberSubs(true, true);
        });
    }
    // Only a new member under automatic numbering has his number drawn in the write.
    beginPostTransaction(members, newMember && p.AutoNumber);
}

void MemberRegister::beginPostTransaction(Dataset &members, bool autoNumbered)
{
    // Read before any field changes, because the checks below treat an insert as if every field
    // were modified.
    const bool inserting = members.state() == Dataset::State::Insert;
    // The write stays open in m_post until ClublistTableAfterPost commits it or rollbackPost drops
    // it; each refusal below therefore rolls it back before aborting.
    m_post = std::make_unique<WriteTransaction>(m_data.ADOConnection());
    try {
        Field &number = members.fieldByName(Fld::Mem_No);
        if (autoNumbered) {
            const QString surname = members.fieldByName(Fld::Surname).asString();
            bool full = false;
            const int next = RefNumber(m_data.ADOConnection(), surname, &full);
            if (full) {
                rollbackPost();
                // Only the surname's first letter, upper-cased, is shown, since that letter chose
                // the number block.
                m_station.dialogs().warning(kBlockFull.arg(surname.left(1).toUpper()));
                throw Abort();
            }
            number.setAsDouble(next);
        } else if ((inserting || number.isModified()) && wholeNumber(number.value()) != 0
                   && numberTakenElsewhere(members, wholeNumber(number.value()))) {
            rollbackPost();
            // The message follows the numbering mode: under automatic numbering this row came here
            // with a non-zero number.
            m_station.dialogs().warning(m_station.parameters.AutoNumber ? kMemberNoExists : kManualNumberExists);
            throw Abort();
        }
        if (!inserting && number.isModified()) {
            // A new number (typed, given by the button or read from a card; one in use or once
            // held by a removed member was refused above) goes through his whole history with
            // this post.
            const double newNo = wholeNumber(number.value());
            const double oldNo = wholeNumber(number.oldValue());
            // Only a real change is carried through: 1205 to 1310 is, while a change from or to 0
            // or back to the same number is not.
            if (newNo != 0 && oldNo != 0 && newNo != oldNo) {
                try {
                    MemberRenumber::CarryNumber(m_data.ADOConnection(), oldNo, newNo);
                } catch (const DatabaseError &e) {
                    rollbackPost();
                    m_station.dialogs().warning(kRenumberFailed.arg(e.message()));
                    throw Abort();
                }
                // Kept for ClublistTableAfterPost, which renames the courts' sessions and bookings
                // only once the commit succeeds.
                m_renumbered = {int(oldNo), int(newNo)};
            }
        }
        Field &pin = members.fieldByName(Fld::S_Code);
        // The same uniqueness rule as the number check, against other rows only, and skipped for a
        // PIN of 0.
        if ((inserting || pin.isModified()) && wholeNumber(pin.value()) != 0
            && existsElsewhere(m_data.ADOConnection(), Fld::S_Code, wholeNumber(pin.value()), rowId(members))) {
            rollbackPost();
            m_station.dialogs().warning(kPINExists);
            throw Abort();
        }
        // Noted before the rows are written, so the commit knows whether there was ledger work to
        // report.
        m_rowsQueued = !m_audit.PendingRows().empty();
        m_audit.WritePendingRows(number.asInt(), GetMemberName(members));
    } catch (const DatabaseError &e) {
        rollbackPost();
        m_station.dialogs().warning(kLedgerNotWritten.arg(e.message()));
        throw Abort();
    }
}

void MemberRegister::rollbackPost()
{
    m_renumbered = {0, 0};
    if (!m_post)
        return;
    // Moved out first, so a second call, or one from the destructor, finds no write; a rollback
    // that fails is ignored.
    std::unique_ptr<WriteTransaction> write = std::move(m_post);
    try {
        write->rollback();
    } catch (...) {
    }
}

void MemberRegister::ClublistTableAfterPost(Dataset &members)
{
    if (m_post) {
        std::unique_ptr<WriteTransaction> write = std::move(m_post);
        const bool outermost = write->outermost();
        try {
            // Progress is passed to CommitOutcome::Awaited while the commit waits.
            const CommitOutcome::Awaited clerkWaits(m_data.ADOConnection(), m_hooks.Progress);
            write->commit();
        } catch (const WriteOutcomeUnknown &e) {
            m_station.dialogs().warning(kSaveNotKnown.arg(e.message()));
            throw Abort();
        } catch (const DatabaseError &e) {
            // Nothing of the row or its ledger rows was kept: show what is stored (once the
            // database can be read: a connection that broke is read again when it is back).
            try {
                members.refreshTable();
            } catch (const DatabaseError &) {
            }
            m_station.dialogs().warning(kLedgerNotWritten.arg(e.message()));
            throw Abort();
        }
        // Only the outermost transaction reports the ledger as written; an inner commit leaves
        // that to the write around it.
        if (m_rowsQueued && outermost)
            m_audit.LedgerWritten();
        if (m_renumbered.first != 0) {
            // The courts' running sessions and due bookings name him by his new number.
            for (TCourts &court : m_station.courts) {
                // Example: a renumbering from 1205 to 1310 turns every court with MemberNo or
                // BookingMemberNo 1205 into 1310.
                if (court.MemberNo == m_renumbered.first)
                    court.MemberNo = m_renumbered.second;
                if (court.BookingMemberNo == m_renumbered.first)
                    court.BookingMemberNo = m_renumbered.second;
            }
            for (int id : {19, 20, 23})  // booking slots, subscription ledger, sessions
                m_hooks.SetModifiedDate(id);
        }
    }
    // Reset on every path through here, also when no write was open.
    m_renumbered = {0, 0};
    m_rowsQueued = false;
    if (m_stampAfterPost)
        m_stampAfterPost(members);
    // The next change of this member is compared with what was just stored.
    m_audit.SaveEditValues(members);
    // With automatic PINs, a member stored without a PIN gets one in a separate write after this
    // post.
    if (m_station.parameters.AutoPIN && wholeNumber(members.fieldByName(Fld::S_Code).value()) == 0)
        NewPINCode(rowId(members));
}

// --- automatic member numbers ---

int MemberRegister::GetRefNumber()
{
    // Called without blockFull, so a full block and an empty surname both give 0.
    return RefNumber(m_data.ADOConnection(), m_data.ClublistTable().fieldByName(Fld::Surname).asString());
}

// Each surname letter owns a block of 10,000 numbers ending at (letter code - 63) * 10000. "A"
// gives 10,001 to 20,000, "B" 20,001 to 30,000 and "Z" 260,001 to 270,000. Any first letter whose
// block would end below 20,000 or above 300,000 uses 290,001 to 300,000. The next number is one
// above the highest number held in the block, or the block's first number.
int MemberRegister::RefNumber(const QSqlDatabase &db, const QString &surname, bool *blockFull)
{
    if (blockFull)
        *blockFull = false;
    if (surname.isEmpty())
        return 0;
    const int letter = surname.at(0).toUpper().unicode();
    qint64 top = (qint64(letter) - 63) * 10000;
    if (top < 20000 || top > 300000)
        top = 300000;
    QSqlQuery q(db);
    // The removed members' numbers count: a number is never given out twice.
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT MAX(\"Mem_No\") FROM (SELECT \"Mem_No\" FROM \"CLUBLIST\" UNION ALL "
                                          "SELECT \"Mem_No\" FROM \"Deleted\") AS \"Numbers\" WHERE \"Mem_No\" < ?"),
                           {double(top)});
    // Starting from the block's floor means an empty block gives its first number: 10,001 for "A".
    qint64 highest = top - 10000;
    if (q.next() && !q.value(0).isNull())
        highest = std::max<qint64>(highest, qint64(std::floor(q.value(0).toDouble())));
    q.finish();
    const qint64 next = highest + 1;
    // The top of the block itself (the search above stops below it): a removed member's too.
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT COUNT(*) FROM (SELECT \"Mem_No\" FROM \"CLUBLIST\" UNION ALL "
                                          "SELECT \"Mem_No\" FROM \"Deleted\") AS \"Numbers\" WHERE \"Mem_No\" = ?"),
                           {double(next)});
    // Example: in block "A", with 19,999 the highest below 20,000, next is 20,000; if a member or
    // a removed member already holds 20,000 the block counts as full and 0 is returned.
    if (next > top || (q.next() && q.value(0).toLongLong() > 0)) {
        if (blockFull)
            *blockFull = true;
        return 0;
    }
    return int(next);
}

// --- PINs ---

int MemberRegister::NewPINCode()
{
    Dataset &members = m_data.ClublistTable();
    // A row not yet posted has no Id to write the PIN to, so the clerk is asked to save it first.
    if (!members.isActive() || members.isEmpty() || members.state() == Dataset::State::Insert) {
        m_station.dialogs().warning(kPostMemberFirst);
        return 0;
    }
    return NewPINCode(rowId(members));
}

bool MemberRegister::PINLengthValid(int length)
{
    return length >= 1 && length <= kMaxPINLength;
}

namespace {

// PINs of a length lie from just above 10^(length-1) to 10^length - 1.
std::pair<qint64, qint64> pinRange(int length)
{
    // Length 1 gives 1 to 9 and length 4 gives 1,000 to 9,999; HeldPINs and FreePIN both take only
    // values above the lower bound.
    const qint64 lowest = length <= 1 ? 1 : qint64(std::pow(10.0, length - 1));
    return {lowest, qint64(std::pow(10.0, length)) - 1};
}

}  // namespace

// Only PINs inside the length's range are gathered, so held.size() in FreePIN counts the taken
// candidates of that range.
std::set<qint64> MemberRegister::HeldPINs(const QSqlDatabase &db, int length)
{
    const auto [lowest, highest] = pinRange(length);
    QSqlQuery q(db);
    std::set<qint64> held;
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT DISTINCT \"S_Code\" FROM \"CLUBLIST\" WHERE \"S_Code\" > ? AND "
                                          "\"S_Code\" <= ?"),
                           {double(lowest), double(highest)});
    while (q.next())
        held.insert(qint64(std::llround(q.value(0).toDouble())));
    q.finish();
    return held;
}

qint64 MemberRegister::FreePIN(const std::set<qint64> &held, int length)
{
    const auto [lowest, highest] = pinRange(length);
    // The number of candidates: length 4 gives 9,999 - 1,000 = 8,999, the PINs 1,001 to 9,999.
    const qint64 range = highest - lowest;
    if (qint64(held.size()) >= range)
        return 0;
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < kRandomDraws; ++i) {
        // Candidates run from lowest + 1 to highest; for length 4, from 1,001 to 9,999.
        const qint64 candidate = lowest + 1 + qint64(random->bounded(quint64(range)));
        if (!held.count(candidate))
            return candidate;
    }
    // Random draws failed a thousand times: only ranges up to 2,000,000 wide, PIN lengths up to 6,
    // are counted out; longer ones give 0.
    if (range > kLargestEnumeratedRange)
        return 0;
    // Few free PINs are left: pick one of them.
    qint64 index = qint64(random->bounded(quint64(range - qint64(held.size()))));
    for (qint64 candidate = lowest + 1; candidate <= highest; ++candidate) {
        if (held.count(candidate))
            continue;
        if (index-- == 0)
            return candidate;
    }
    return 0;
}

int MemberRegister::NewPINCode(qint64 memberId)
{
    // Lengths are limited to 9 digits, so the largest PIN, 999,999,999, still fits the int
    // returned.
    const int length = m_station.parameters.CodeLength;
    if (!PINLengthValid(length)) {
        m_station.dialogs().warning(kBadPINLength);
        return 0;
    }
    const QSqlDatabase db = m_data.ADOConnection();
    qint64 pin = 0;
    try {
        // The PINs held are read and the new one written in one transaction.
        WriteTransaction write(db);
        QSqlQuery q(db);
        pin = FreePIN(HeldPINs(db, length), length);
        if (pin == 0) {
            write.rollback();
            m_station.dialogs().warning(kNoFreePIN.arg(length));
            return 0;
        }
        WriteTransaction::exec(q, QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Code\" = ? WHERE \"Id\" = ?"),
                               {double(pin), memberId});
        // Anything but one row means the member was removed meanwhile; the error is shown like any
        // other database failure.
        if (q.numRowsAffected() != 1)
            throw DatabaseError(QStringLiteral("The member (Id %1) is no longer in the register").arg(memberId));
        q.finish();
        write.commit();
    } catch (const DatabaseError &e) {
        // Every failure gives 0 with a warning that carries the error and, when there is one, its
        // detail in brackets.
        m_station.dialogs().warning(QStringLiteral("No PIN code was given: ") + e.message()
                                    + (e.detail().isEmpty() ? QString() : QStringLiteral(" (") + e.detail() + u')'));
        return 0;
    }
    // The refresh happens only in browse state, so a row being edited keeps its unsaved values.
    m_hooks.SetModifiedDate(kClublistStampId);
    if (clublistBrowsing())
        m_data.ClublistTable().refreshTable();
    return int(pin);
}

bool MemberRegister::clublistBrowsing() const
{
    const Dataset &members = m_data.ClublistTable();
    return members.isActive() && members.state() == Dataset::State::Browse;
}

// --- the member form's follow-up ---

void MemberRegister::ClublistTableAfterScroll(Dataset &members)
{
    // With the details form closed, scrolling does nothing.
    if (!m_station.memberDetailsOpen)
        return;
    UpdateDetailsScreen();
    m_audit.SaveEditValues(members);
    // The history tables follow the member now shown, filtered to his number.
    UpdateDataFilters(MemberFilter(members.fieldByName(Fld::Mem_No).asInt()), true);
}

QString MemberRegister::MemberFilter(int memberNo)
{
    // Member 1234 gives "[Mem_No]=1234".
    return QStringLiteral("[Mem_No]=") + QString::number(memberNo);
}

void MemberRegister::UpdateDataFilters(const QString &filter, bool apply)
{
    std::vector<Dataset *> tables{&m_data.EMailTable(), &m_data.SubsAccountTable(), &m_data.PlayerLightsAccountTable(),
                                  &m_data.PlayerUsageTable(), &m_data.PlayerEventTable()};
    // The internet log is filtered only while table InternetLog is open, but it is always
    // unfiltered when filters are removed.
    if (!apply || m_data.InternetLogTable().isActive())
        tables.push_back(&m_data.PlayerInternetLogTable());
    for (Dataset *t : tables)
        t->disableControls();
    // The scope guard enables the controls again even when a requery or refresh throws.
    const auto enable = qScopeGuard([&tables] {
        for (Dataset *t : tables)
            t->enableControls();
    });
    for (Dataset *t : tables) {
        if (apply && t->filtered() && t->filterText() == filter) {
            // The same member again (the register was read again after a post, a payment or a
            // change another station made): his history is read again and each grid stays on the
            // row the person had.
            if (t->isActive() && t->state() == Dataset::State::Browse)
                t->refreshTable();
        } else if (apply) {
            if (t->isActive())
                t->requery();
            t->setFilterText(filter);
            t->setFiltered(true);
            if (t->isActive())
                t->last();
        } else {
            // With apply false every table loses its filter, whatever filter it had.
            t->setFiltered(false);
            t->setFilterText(QString());
        }
    }
}

void MemberRegister::UpdateDetailsScreen()
{
    // The category list for the member's gender (only while the form exists), then the rest of
    // the form: its delete/recall button (DeleteButtonCaption) and the operator's access.
    m_categories.UpdateTypeComboBox(m_data.ClublistTable().fieldByName(Fld::Sex).asString());
    m_hooks.UpdateDetailsScreen();
}

QString MemberRegister::DeleteButtonCaption() const
{
    // The button offers to bring back a deleted member and to delete any other.
    return DeletedMember(m_data.ClublistTable()) ? QStringLiteral("Recall") : QStringLiteral("Delete");
}
