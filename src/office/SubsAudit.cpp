/*
 * Keeps a subscription ledger of changes to a member's money fields in the "SubsAccount" table.
 * The constructor sets each audited field's change handler to FinancialChan, which works out the
 * balance and the card-label flag again and queues a row when the field's value moved by at least
 * a cent from the last snapshot. A change of the register's state empties the queue and takes new
 * snapshots, so rows are only queued while an edit runs and are written by WritePendingRows.
 * AuditNewMember turns the field-by-field rows of a newly raised member into one row per changed
 * field, each with its running balance. AddAuditLog writes a single row directly.
 */
#include "office/SubsAudit.h"

#include "database/DatasetEdits.h"
#include "database/Levies.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/SchemaNames.h"
#include "database/SubsBalance.h"
#include "database/SqlDialect.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "office/OfficeState.h"
#include "platform/Money.h"
#include "platform/RoundDecimal.h"
#include "station/RefreshAfterCommit.h"

#include <QScopedValueRollback>
#include <QSqlQuery>
#include <cmath>

namespace {

// The width of a "SubsAccount" text column from the schema catalogue; `fallback` when the table or
// field is not listed.
int textSize(const QString &field, int fallback)
{
    if (const TableDef *def = SchemaCatalogue::table(Tbl::SubsAccount))
        if (const FieldDef *f = def->field(field))
            return f->textSize();
    return fallback;
}

QString unknownIfEmpty(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("Unknown") : text;
}

// A field's value as an amount; nothing when it is not a number. Null counts 0.
std::optional<double> amountOf(const QVariant &value)
{
    // A missing or null value counts as 0, so a first amount typed into an empty field is audited
    // as a change from 0.
    if (!value.isValid() || value.isNull())
        return 0.0;
    bool ok = false;
    const double v = value.toDouble(&ok);
    // Text that is not a number, and infinities or NaN, give nothing; callers then skip the field
    // rather than log a made-up amount.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return RoundDecimal(v, 2);
}

}  // namespace

const QStringList &SubsAudit::AuditedFields()
{
    static const QStringList fields = [] {
        // Every field here gets FinancialChan as its change handler and feeds the derived balance.
        QStringList f{Fld::PayOut};
        for (int n = 1; n <= kLevies; ++n)
            f << QStringLiteral("PayMisc%1").arg(n);
        for (int n = 1; n <= kLevies; ++n)
            f << QStringLiteral("InvMisc%1").arg(n);
        f << Fld::Interest;
        return f;
    }();
    return fields;
}

const QStringList &SubsAudit::RaisingOrder()
{
    // The same fields as AuditedFields, with the invoices first. AuditNewMember lists a new
    // member's rows in this order, so a levy raised before its payment shows the debit first.
    static const QStringList fields = [] {
        QStringList f;
        for (int n = 1; n <= kLevies; ++n)
            f << QStringLiteral("InvMisc%1").arg(n);
        f << Fld::PayOut;
        for (int n = 1; n <= kLevies; ++n)
            f << QStringLiteral("PayMisc%1").arg(n);
        f << Fld::Interest;
        return f;
    }();
    return fields;
}

SubsAudit::SubsAudit(Station &station, SData &data, OfficeState &state)
    : m_station(station), m_data(data), m_state(state)
{
    Dataset &members = m_data.ClublistTable();
    for (const QString &name : AuditedFields())
        members.fieldByName(name).onChange = [this](Field &f) { FinancialChan(f); };
    // The balance and the card-label flag are worked out from the money fields: a post that
    // writes them stands only while those are as the edit found them.
    members.setDerivedField(Fld::Amount, QStringList{Fld::SubsOut} + AuditedFields());
    members.setDerivedField(Fld::Labelbit, {Fld::Amount});
    // Unguarded: the register emits it inside its own edit, post or cancel, which gets back what
    // the slot throws. No context object: the destructor takes the connection back.
    m_stateConnection = QObject::connect(&members, &Dataset::stateChanged,  // clazy:exclude=connect-3arg-lambda
                                         [this](Dataset::State) { stateChanged(); });
}

SubsAudit::~SubsAudit()
{
    QObject::disconnect(m_stateConnection);
}

void SubsAudit::stateChanged()
{
    // A new edit starts from the member's stored values and owes no ledger rows yet; a posted
    // row has written its rows, a cancelled one drops them.
    const Dataset &members = m_data.ClublistTable();
    // Rows queued by an edit that was posted or cancelled never reach a later edit.
    m_pending.clear();
    if (isEditing(members)) {
        SaveEditValues(members);
        // m_editStart stays fixed for the whole edit, while m_editValues moves on with each
        // change; AuditNewMember compares against the fixed start.
        m_editStart = m_editValues;
    }
}

int SubsAudit::LabelBit(double balance, double minimumSubsAmount, int current)
{
    // A non-zero flag is kept as it is, so its value survives while the member stays in credit.
    // With minimum 10.00: balance 12.50 and current 0 gives 1, current 3 stays 3, and balance
    // 10.00 gives 0.
    if (AmountCents(balance) > AmountCents(minimumSubsAmount))
        return current == 0 ? 1 : current;
    return 0;
}

void SubsAudit::CalculateSubsBalance()
{
    Dataset &members = m_data.ClublistTable();
    // The handler may run outside an edit, and the derived fields can only be written once the row
    // is in edit.
    if (!isEditing(members))
        members.edit();
    const double balance = SubsBalance(members);
    members.fieldByName(Fld::Amount).setAsDouble(balance);
    Field &label = members.fieldByName(Fld::Labelbit);
    const int flag = LabelBit(balance, SingleValue(m_station.parameters.MinimumSubsAmount), label.asInt());
    // The flag is written only when it is null or differs, so an unchanged flag is not touched.
    if (label.isNull() || label.asInt() != flag)
        label.setAsInt(flag);
}

void SubsAudit::FinancialChan(Field &field)
{
    if (m_state.SuspendFinancialChange)
        return;
    CalculateSubsBalance();
    // The balance passed on is the one just worked out, so the queued row carries the balance
    // after this change.
    OnFieldChange(field, m_data.ClublistTable().fieldByName(Fld::Amount).asDouble());
}

void SubsAudit::OnFieldChange(Field &field, double balance)
{
    QVariant before;
    for (const TFieldData &d : m_editValues) {
        // Field names are matched without regard to case.
        if (d.FieldName.compare(field.name(), Qt::CaseInsensitive) == 0) {
            before = d.Value;
            break;
        }
    }
    const std::optional<double> pre = amountOf(before);
    const std::optional<double> post = amountOf(field.value());
    // Amounts are compared in whole cents, so a rounding difference below a cent logs nothing.
    if (pre && post && AmountCents(*pre) != AmountCents(*post) && m_state.AuditChanges) {
        QueueAuditLog({field.name(), *pre, *post, RoundDecimal(balance, 2), GetPayType(field.name()),
                       m_station.CurrentUser.Name, m_station.clock().now()});
    }
    // The next change is compared against this snapshot. PayOut typed 0, then 50, then 80 queues
    // two rows: 0→50 and 50→80.
    SaveEditValues(m_data.ClublistTable());
}

void SubsAudit::SaveEditValues(const Dataset &dataSet)
{
    m_editValues.clear();
    m_editValues.reserve(std::size_t(dataSet.fieldCount()));
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const Field &f = dataSet.field(i);
        m_editValues.push_back({f.name(), f.value()});
    }
}

int SubsAudit::GetPayType(const QString &fieldName) const
{
    const QString wanted = fieldName.toUpper();
    for (const TLevyFieldDetails &levy : m_station.levyFields)
        if (levy.FieldName.toUpper() == wanted)
            return levy.Code;
    // A field without a levy entry gets pay type 0, and its row then gets no Difference.
    return 0;
}

std::optional<double> SubsAudit::Difference(int payType, double preAmount, double postAmount)
{
    // For types 101–106 and 118 an increase counts positive; for types 107–113 a decrease does.
    // Type 107 from 100 to 40 gives 60. Any other type gives nothing, which is stored as NULL.
    if ((payType >= 101 && payType <= 106) || payType == 118)
        return RoundDecimal(postAmount - preAmount, 2);
    if (payType >= 107 && payType <= 113)
        return RoundDecimal(preAmount - postAmount, 2);
    return std::nullopt;
}

void SubsAudit::QueueAuditLog(const AuditRow &row)
{
    m_pending.push_back(row);
}

void SubsAudit::AuditNewMember(const std::function<void()> &raise)
{
    Dataset &members = m_data.ClublistTable();
    {
        // With the handler held off, raising the levies queues no field-by-field rows. The
        // rollback puts the flag back to its earlier value even when `raise` throws.
        const QScopedValueRollback<bool> quiet(m_state.SuspendFinancialChange, true);
        raise();
    }
    CalculateSubsBalance();
    auto startValue = [this](const QString &field) {
        for (const TFieldData &d : m_editStart)
            if (d.FieldName.compare(field, Qt::CaseInsensitive) == 0)
                return d.Value;
        return QVariant();
    };
    const QStringList &order = RaisingOrder();
    // Every row already queued for these fields is dropped, since the loop below logs each one
    // again from the edit's start value.
    std::erase_if(m_pending,
                  [&order](const AuditRow &row) { return order.contains(row.FieldName, Qt::CaseInsensitive); });
    struct Change {
        QString field;
        double pre;
        double post;
        double effect;  // on the balance
    };
    std::vector<Change> changes;
    for (const QString &name : order) {
        const Field &field = members.fieldByName(name);
        const std::optional<double> pre = amountOf(startValue(name));
        const std::optional<double> post = amountOf(field.value());
        if (!pre || !post || AmountCents(*pre) == AmountCents(*post))
            continue;
        // Invoices and interest are debits: a rise lowers the balance, so their effect is pre
        // minus post.
        const bool debit = name.startsWith(QLatin1String("InvMisc"), Qt::CaseInsensitive)
                           || name.compare(Fld::Interest, Qt::CaseInsensitive) == 0;
        changes.push_back({field.name(), *pre, *post, debit ? *pre - *post : *post - *pre});
    }
    if (m_state.AuditChanges) {
        // The balance after each row: the final one less what the rows after it changed.
        double balance = members.fieldByName(Fld::Amount).asDouble();
        std::vector<double> after(changes.size());
        // This walks back from the last row. With a final balance of 100, InvMisc1 going 0→30
        // (effect −30) and then PayOut going 0→20 (+20), the PayOut row gets 100 and the InvMisc1
        // row gets 80.
        for (std::size_t i = changes.size(); i-- > 0;) {
            after[i] = balance;
            balance -= changes[i].effect;
        }
        const DateTime now = m_station.clock().now();
        for (std::size_t i = 0; i < changes.size(); ++i)
            QueueAuditLog({changes[i].field, changes[i].pre, changes[i].post, RoundDecimal(after[i], 2),
                           GetPayType(changes[i].field), m_station.CurrentUser.Name, now});
    }
    SaveEditValues(members);
}

void SubsAudit::WritePendingRows(int memberNo, const QString &name)
{
    // The queue is left as it is; a change of the register's state empties it.
    for (const AuditRow &row : m_pending)
        insertRow(memberNo, name, row);
}

qint64 SubsAudit::AddAuditLog(int memberNo, const QString &fieldName, double preAmount, double postAmount,
                              double nettAmount, int payType, const QString &name, const QString &operatorName,
                              DateTime date)
{
    const AuditRow row{fieldName,
                       RoundDecimal(preAmount, 2),
                       RoundDecimal(postAmount, 2),
                       RoundDecimal(nettAmount, 2),
                       payType,
                       operatorName,
                       date};
    // Inside a running write the one statement is whole by itself, and the write's own commit
    // decides; the ledger's cursor reads the rows once the outermost write is done.
    if (WriteTransaction::active(m_data.ADOConnection()))
        return insertRow(memberNo, name, row);
    // With no write open, the row gets a write of its own. The ledger grid is refreshed only after
    // that commit.
    WriteTransaction write(m_data.ADOConnection());
    const qint64 id = insertRow(memberNo, name, row);
    write.commit();
    RefreshAfterCommit(m_data.station(), {kSubsAccountStampId}, [this] { LedgerWritten(); });
    return id;
}

qint64 SubsAudit::insertRow(int memberNo, const QString &name, const AuditRow &row)
{
    // The column widths are looked up once, on the first call, and kept for the rest of the run.
    static const int nameSize = textSize(QStringLiteral("Name"), 20);
    static const int fieldSize = textSize(Fld::FieldName, 50);
    static const int operatorSize = textSize(QStringLiteral("Operator"), 20);
    const std::optional<double> difference = Difference(row.PayType, row.PreAmount, row.PostAmount);
    const QSqlDatabase db = m_data.ADOConnection();
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    WriteTransaction::exec(q,
                           QStringLiteral("INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"FieldName\", "
                                          "\"PreAmount\", \"PostAmount\", \"Difference\", \"NettAmount\", \"Type\", "
                                          "\"Operator\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               + dialect->insertReturning(QStringLiteral("Id")),
                           {row.Date.days(), double(memberNo), unknownIfEmpty(name).left(nameSize),
                            unknownIfEmpty(row.FieldName).left(fieldSize), row.PreAmount, row.PostAmount,
                            difference ? QVariant(*difference) : QVariant(QMetaType(QMetaType::Double)), row.NettAmount,
                            row.PayType, unknownIfEmpty(row.Operator).left(operatorSize)});
    const qint64 id = dialect->lastInsertId(q);
    q.finish();
    // Always inside a write: the stamp is written once by the outermost write's commit.
    m_hooks.SetModifiedDate(kSubsAccountStampId);
    return id;
}

void SubsAudit::LedgerWritten()
{
    Dataset &ledger = m_data.SubsAccountTable();
    // The ledger is re-read only when it is open and browsing, so a ledger row being edited is
    // left as it is.
    if (ledger.isActive() && ledger.state() == Dataset::State::Browse)
        ledger.refreshTable();
}
