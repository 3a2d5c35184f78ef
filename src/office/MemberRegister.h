#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <utility>

class CategoryRules;
class Dataset;
class Field;
class SData;
class Station;
class SubsAudit;
class ProgressDisplay;
class WriteTransaction;
struct OfficeState;

// The data-entry rules of the member register (CLUBLIST through the data module's ClublistTable):
// the question before a new member, the member number and PIN checks, the post checks and the
// new-member defaults, the automatic member number and PIN, the soft delete, and the follow-up of
// the member form. Constructing it attaches its handlers to ClublistTable (after the change
// stamps, whose post handler it keeps running first).
//
// Every post of a member row runs in one write transaction on the club connection: the checks
// that a changed member number or PIN is unique are made in the database under the write lock
// (so two stations cannot give out one number or PIN), and the subscription ledger rows the edit
// queued (SubsAudit) are written with the row. A post the checks refuse leaves the row in edit
// with the values typed and writes nothing. A routine that posts inside its own WriteTransaction
// makes the member's post a part of it (the routine then calls SubsAudit::LedgerWritten after its
// commit).
//
// The post is a compare-and-set (Dataset): what it writes, and the money fields a balance it
// writes is worked out from, must still be as the edit found them. When another writer (another
// station, or a payment or charge of this one) changed one meanwhile, the post is refused with
// kChangedElsewhere, its ledger rows are rolled back with it and the row is shown as stored.
//
// Who is checked: the post checks guard the office's own edits. They are off while a long routine
// holds the interface (Station::UserInterfaceLocked; such routines check members themselves) and
// while an automatic writer posts (AutomaticMemberWrite in OfficeState.h).
//
// Looking members up or writing one by number never moves ClublistTable's cursor: GetRefNumber,
// ValidatePIN, the uniqueness checks and NewPINCode use bound queries of their own.
class MemberRegister {
public:
    static const QString kAddMemberQuestion;
    static const QString kMemberNoZero;      // "Mem_No" typed as 0
    static const QString kMemberNoExists;    // "Mem_No" typed that another member holds
    static const QString kPINExists;         // "S_Code" typed that a member holds
    static const QString kManualNumberZero;  // post checks 1 to 6, in order
    static const QString kManualNumberExists;
    static const QString kManualPINZero;
    static const QString kNoSurname;
    static const QString kNoGender;
    static const QString kNoCategory;
    static const QString kDeletedMember;
    // The refusals this system adds: a full block of automatic numbers, no free PIN, a PIN length
    // that makes no PIN, a ledger row that cannot be written, a PIN for a member not yet posted.
    static const QString kBlockFull;  // %1: the surname's first letter
    static const QString kNoFreePIN;  // %1: the PIN length
    static const QString kBadPINLength;
    static const QString kLedgerNotWritten;  // %1: the database's reason
    // The post's commit got no answer and whether the server kept it cannot be found out; %1: why.
    static const QString kSaveNotKnown;
    static const QString kPostMemberFirst;
    static const QString kRenumberFailed;  // %1: the database's reason
    // A post refused because another writer changed the member meanwhile (what the post writes,
    // or a money field its balance is worked out from): nothing was written, the row is read again.
    static const QString kChangedElsewhere;

    // 1899-01-01: written into "DelDate" by the member form to ask for deletion; the next post
    // turns it into today.
    static DateTime DeletePendingDate();

    // What the member form (a later part) does for these rules; each may be left empty.
    struct Hooks {
        // Whether the member form is the active form (a new row made elsewhere opens it).
        Hook<bool()> MemberFormActive{"MemberFormActive"};
        // Opens the member form on the current row (SetupMemberForm with mode 0, no refresh).
        Hook<void()> OpenMemberForm{"OpenMemberForm"};
        // The member form shows its personal page.
        Hook<void()> ShowPersonalPage{"ShowPersonalPage"};
        // The member form shows the current row again (category list, delete/recall button, the
        // operator's access); only called while the form exists.
        Hook<void()> UpdateDetailsScreen{"UpdateDetailsScreen"};
        // Detaches the application's exception handler before a refused value is raised, so the
        // refusal shows as a plain message and is not logged.
        Hook<void()> RemoveExceptionHandler{"RemoveExceptionHandler"};
        // Stamps a table for the other stations (TableStamps::SetModifiedDate).
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        // Shows the wait for the outcome of a post whose commit got no answer (not owned; null:
        // nothing is shown).
        Hook<ProgressDisplay *> Progress{"Progress"};
        auto all()
        {
            return listHooks(*this, MemberFormActive, OpenMemberForm, ShowPersonalPage, UpdateDetailsScreen,
                             RemoveExceptionHandler, SetModifiedDate, Progress);
        }
    };

    MemberRegister(Station &station, SData &data, OfficeState &state, SubsAudit &audit, CategoryRules &categories);
    ~MemberRegister();
    MemberRegister(const MemberRegister &) = delete;
    MemberRegister &operator=(const MemberRegister &) = delete;

    Hooks &hooks() { return m_hooks; }

    // --- the handlers, as attached to ClublistTable ---
    void ClublistTableBeforeInsert(Dataset &dataSet);
    void ClublistTableAfterInsert(Dataset &dataSet);
    void ClublistTableMem_NoValidate(Field &field);
    void ClublistTableS_CODEValidate(Field &field);
    void ClublistTableTypeChange(Field &field);
    void ClublistTableDelDateChange(Field &field);
    void ClublistTableBeforePost(Dataset &dataSet);
    void ClublistTableAfterPost(Dataset &dataSet);
    // The member form attaches the follow-up of the cursor while it shows a member: the form
    // shows the new row, the audit snapshot is that member's, his history tables are filtered.
    void ClublistTableAfterScroll(Dataset &dataSet);
    void AttachAfterScroll(bool attach);

    // --- member numbers and PINs ---
    // The next automatic member number for the surname of ClublistTable's current row (0 for an
    // empty surname or a full block), read from the database.
    int GetRefNumber();
    // The same for a surname, on a connection: numbers are kept in blocks of 10000 by the first
    // letter ("A" 10001 to 20000, "B" 20001 to 30000 ... every other first character shares the
    // block up to 300000) and continue after the highest number below the block's top. 0 for an
    // empty surname; 0 with *blockFull set when that number is taken already (by a member or by a
    // removed one).
    static int RefNumber(const QSqlDatabase &db, const QString &surname, bool *blockFull = nullptr);
    // True when no member holds the PIN (the member's own row counts like any other).
    bool ValidatePIN(const QVariant &pin);
    // Gives the member with this "Id" a new PIN of Parameters.CodeLength digits (from just above
    // 10^(length-1) to 10^length - 1) that no member holds, drawn from the system's cryptographic
    // random source and written in one transaction with the uniqueness check. Returns the PIN, or
    // 0 after a message (no free PIN, a length below 1 or above 9, the member gone). Neither
    // moves nor posts ClublistTable: a pending edit stays pending, a browsing cursor reads the
    // row again.
    int NewPINCode(qint64 memberId);
    // The same for ClublistTable's current row (a new row must be posted first).
    int NewPINCode();
    // Whether a PIN length makes PINs (1 to 9 digits).
    static bool PINLengthValid(int length);
    // The PINs of `length` digits that members hold, read on `db` (inside the write that gives
    // new ones, so that no other station gives one meanwhile).
    static std::set<qint64> HeldPINs(const QSqlDatabase &db, int length);
    // A PIN of `length` digits that is not in `held`, from the cryptographic random source; 0 when
    // none is free.
    static qint64 FreePIN(const std::set<qint64> &held, int length);

    // --- the member form's follow-up ---
    // Restricts the member's history tables (mail queue, subscription ledger, lights ledger,
    // sessions, events, internet log) to the filter, newest row current; or lifts it. The filter
    // already in force is not applied afresh: the tables are read again, each on the row it had.
    void UpdateDataFilters(const QString &filter, bool apply);
    // The filter UpdateDataFilters takes for one member.
    static QString MemberFilter(int memberNo);
    void UpdateDetailsScreen();
    // The delete button's caption for the current row: "Recall" for a deleted member.
    QString DeleteButtonCaption() const;

    // --- the post checks ---
    // The first post check (1 to 6) the current row of a member data set fails, or an empty text.
    // The long routines that post without the checks use it to test each member themselves.
    QString PostCheckText(const Dataset &members);

private:
    void attach();
    void refuseValue(const QString &message);
    bool numberTakenElsewhere(const Dataset &members, double memberNo);
    void beginPostTransaction(Dataset &members, bool autoNumbered);
    void rollbackPost();
    bool clublistBrowsing() const;

    Station &m_station;
    SData &m_data;
    OfficeState &m_state;
    SubsAudit &m_audit;
    CategoryRules &m_categories;
    Hooks m_hooks;
    std::function<void(Dataset &)> m_stampAfterPost;
    std::function<void(Dataset &)> m_afterScroll;
    std::unique_ptr<WriteTransaction> m_post;
    bool m_rowsQueued = false;
    std::pair<int, int> m_renumbered{0, 0};  // old and new number of the post under way
};
