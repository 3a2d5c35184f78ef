#pragma once

#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class Dataset;
class Field;
class SData;
class Station;
struct OfficeState;

// The subscription account of a member row and its audit trail in table SubsAccount.
//
// The money fields of CLUBLIST make the balance "Amount" (CalculateSubsBalance). A change of one of
// the fourteen audited fields ("PayOut", "PayMisc1".."6", "InvMisc1".."6", "Interest") through
// ClublistTable recalculates the balance and the card-label flag and queues one ledger row with the
// value before (from the snapshot EditValues), the value after, the balance and the field's pay
// type. Queued rows belong to the member row being edited: the register writes them when that row
// is posted, in the same transaction as the row (MemberRegister), so a cancelled edit leaves no
// ledger row and a ledger row that cannot be written fails the post. Values compare as amounts in
// whole cents: 100 and 100.00 are the same amount.
//
// The snapshot is taken whenever the register's row goes into Edit or Insert (so the value before
// is always that member's stored value), after each audited change, and when a routine asks for it.
class SubsAudit {
public:
    static constexpr int kSubsAccountStampId = 20;  // Tables "Id" of SubsAccount

    // One field of the snapshot.
    struct TFieldData {
        QString FieldName;
        QVariant Value;  // null when the field was empty
    };
    // One ledger row (the member's number and name are those of the row when it is written).
    struct AuditRow {
        QString FieldName;
        double PreAmount = 0;
        double PostAmount = 0;
        double NettAmount = 0;
        int PayType = 0;
        QString Operator;
        DateTime Date;
    };

    // The fourteen audited fields.
    static const QStringList &AuditedFields();
    // The same in the order a raising of subscriptions clears and sets them: the invoices, last
    // year's credit, the payments, the interest.
    static const QStringList &RaisingOrder();

    SubsAudit(Station &station, SData &data, OfficeState &state);
    ~SubsAudit();
    SubsAudit(const SubsAudit &) = delete;
    SubsAudit &operator=(const SubsAudit &) = delete;

    struct Hooks {
        // Stamps a table for the other stations (TableStamps::SetModifiedDate).
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        auto all() { return listHooks(*this, SetModifiedDate); }
    };
    Hooks &hooks() { return m_hooks; }

    // --- the balance ---
    // Recalculates "Amount" and "Labelbit" of ClublistTable's current row; puts the row into edit
    // when it is browsing; does not post.
    void CalculateSubsBalance();
    // The card-label flag for a balance: above the minimum a flag of 0 becomes 1 (1 and 2 stay),
    // otherwise 0. Compared in whole cents.
    static int LabelBit(double balance, double minimumSubsAmount, int current);

    // --- the audit ---
    // Change handler of the audited fields: the balance, then the audit of the change.
    void FinancialChan(Field &field);
    // Compares the field's value with the snapshot, queues a ledger row when the amount differs
    // and AuditChanges is on, and takes a new snapshot.
    void OnFieldChange(Field &field, double balance);
    // The snapshot of the data set's current row.
    void SaveEditValues(const Dataset &dataSet);
    const std::vector<TFieldData> &EditValues() const { return m_editValues; }
    // The pay type of a member field from the PayType rows (Station::levyFields); 0 for none.
    int GetPayType(const QString &fieldName) const;
    // The "Difference" of a ledger row: 101-106 and 118 after - before, 107-113 before - after,
    // none (left empty) for any other pay type.
    static std::optional<double> Difference(int payType, double preAmount, double postAmount);

    // --- the ledger ---
    // Queues a ledger row for the member row ClublistTable is editing (written with its post).
    void QueueAuditLog(const AuditRow &row);
    // A new member's first save: `raise` sets his money fields (the category's levies copied, the
    // levies raised on joining, each perhaps more than once) without a row for each assignment,
    // and the ledger tells once what he was given: one row for each audited field whose amount
    // differs from the one the new row began with, in place of the rows queued for those fields
    // during the edit, each with the balance after it.
    void AuditNewMember(const std::function<void()> &raise);
    const std::vector<AuditRow> &PendingRows() const { return m_pending; }
    // Writes the queued rows for the member (called by the register inside the post's
    // transaction). Throws DatabaseError when a row cannot be written.
    void WritePendingRows(int memberNo, const QString &name);
    // Appends one ledger row now on the club connection, inside the caller's write transaction
    // when one runs (else in its own); returns the new row's Id. Throws DatabaseError when it cannot
    // be written.
    qint64 AddAuditLog(int memberNo, const QString &fieldName, double preAmount, double postAmount, double nettAmount,
                       int payType, const QString &name, const QString &operatorName, DateTime date);
    // After the rows were committed: the ledger's cursor reads them (each row written stamped the
    // ledger for the other stations, with the write that kept it). Throws when the ledger cannot be
    // read.
    void LedgerWritten();

private:
    qint64 insertRow(int memberNo, const QString &name, const AuditRow &row);
    void stateChanged();

    Hooks m_hooks;
    Station &m_station;
    SData &m_data;
    OfficeState &m_state;
    std::vector<TFieldData> m_editValues;
    std::vector<TFieldData> m_editStart;  // the row as its edit began
    std::vector<AuditRow> m_pending;
    QMetaObject::Connection m_stateConnection;
};
