/*
 * Implements the office money routines on the database connection directly. A subscription payment
 * reads the member through MemberMoney inside a WriteTransaction and writes a PAYMENT audit row.
 * It then shares out the amount in whole cents and rewrites the CLUBLIST money fields in one
 * UPDATE. A lights reversal flags each LightsAccount row and posts its negative through
 * SessionCharging in one write. Table stamps, view refreshes and member event logs follow the
 * commit. A payment refreshes the views only when its write is the outermost, so a payment nested
 * in another routine leaves the display to that routine.
 */
#include "office/AccountPayments.h"

#include "courts/SessionCharging.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/DatasetEdits.h"
#include "database/Levies.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "office/MemberMoney.h"
#include "office/OfficeState.h"
#include "office/SubsAudit.h"
#include "platform/Money.h"
#include "platform/RoundDecimal.h"
#include "station/Logbook.h"
#include "station/RefreshAfterCommit.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The table id stamped for CLUBLIST after a subscription payment.
constexpr int kClublistStampId = 18;

// Short date plus 24-hour time with seconds, for the reversal log text.
QString dateText(DateTime date)
{
    return date.toShortDate() + QLatin1Char(' ') + date.toQDateTime().toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

AccountPayments::AccountPayments(Station &station, SData &data, OfficeState &state, SubsAudit &audit, Logbook &logbook,
                                 SessionCharging &charging)
    : m_station(station), m_data(data), m_state(state), m_audit(audit), m_logbook(logbook), m_charging(charging)
{
}

std::optional<AccountPayments::LedgerRow> AccountPayments::PostSubsPayment(qint64 memberId, int payType,
                                                                           const QString &user, double amount)
{
    return postSubsPayment(true, memberId, payType, user, amount);
}

std::optional<AccountPayments::LedgerRow> AccountPayments::PostSubsPaymentByNumber(int memberNo, int payType,
                                                                                   const QString &user, double amount)
{
    // The number is widened into the shared key and narrowed back to int for the lookup by number.
    return postSubsPayment(false, memberNo, payType, user, amount);
}

std::optional<AccountPayments::LedgerRow> AccountPayments::postSubsPayment(bool byId, qint64 key, int payType,
                                                                           const QString &user, double amount)
{
    // Rounded first so the check and all allocations work in cents: 0.004 rounds to 0.00 and is
    // refused.
    amount = RoundDecimal(amount, 2);
    if (AmountCents(amount) <= 0)
        throw std::invalid_argument("A payment must be above 0");
    const QSqlDatabase db = m_data.ADOConnection();
    const DateTime now = m_station.clock().now();

    // The member is read inside the write, so the allocation uses the balances as stored under the
    // lock.
    WriteTransaction write(db);
    std::optional<MemberMoney> member = byId ? MemberMoney::byId(db, key) : MemberMoney::byNumber(db, int(key));
    if (!member) {
        // Nothing has been written yet; the rollback ends the transaction with no rows.
        write.rollback();
        return std::nullopt;
    }
    MemberMoney row = *member;
    const int memberNo = row.MemNo;

    // The payment's own row, with the balance before it.
    LedgerRow payment;
    // Logged as moving from 0 to the amount, with the balance as it stood before the payment.
    payment.Id =
        m_audit.AddAuditLog(memberNo, QStringLiteral("PAYMENT"), 0, amount, row.Amount, payType, row.Name, user, now);
    payment.Date = now;
    payment.MemNo = memberNo;

    // Each changed field writes its audit row with the balance after the change.
    auto change = [&](const QString &field, double &value, double to) {
        const double before = value;
        value = RoundDecimal(to, 2);
        // The field changes either way; its audit row is written only when AuditChanges is set.
        if (m_state.AuditChanges)
            m_audit.AddAuditLog(memberNo, field, before, value, row.balance(), m_audit.GetPayType(field), row.Name,
                                user, now);
    };

    // Worked in integer cents. Example: 50.00 paid, SubsOut + PayOut = -20.00, only levy 1 owing
    // 10.00: PayOut rises 20.00, PayMisc1 rises 10.00, 2000 cents remain, so Interest falls by
    // 20.00.
    qint64 remaining = AmountCents(amount);
    const qint64 lastYear = AmountCents(row.SubsOut + row.PayOut);
    // Only a negative last-year total is owed; zero or positive leaves PayOut untouched.
    if (lastYear < 0) {
        const qint64 part = std::min(remaining, -lastYear);
        change(Fld::PayOut, row.PayOut, row.PayOut + part / 100.0);
        remaining -= part;
    }
    // Levies are paid from 1 upward, skipping those not owing, until the money runs out.
    for (int n = 1; n <= kLevies && remaining > 0; ++n) {
        const qint64 owed = AmountCents(row.InvMisc[n] - row.PayMisc[n]);
        if (owed <= 0)
            continue;
        const qint64 part = std::min(remaining, owed);
        change(QStringLiteral("PayMisc%1").arg(n), row.PayMisc[n], row.PayMisc[n] + part / 100.0);
        remaining -= part;
    }
    // Whatever is left becomes credit as negative Interest.
    if (remaining != 0)
        change(Fld::Interest, row.Interest, row.Interest - remaining / 100.0);

    const double balance = row.balance();
    const int label = SubsAudit::LabelBit(balance, SingleValue(m_station.parameters.MinimumSubsAmount), row.Labelbit);
    // The placeholders follow the order of values: the four fixed fields, then PayMisc1 onward,
    // then the Id.
    QString sql = QStringLiteral("UPDATE \"CLUBLIST\" SET \"PayOut\" = ?, \"Interest\" = ?, \"Amount\" = ?, "
                                 "\"Labelbit\" = ?");
    QVariantList values{row.PayOut, row.Interest, balance, label};
    for (int n = 1; n <= kLevies; ++n) {
        sql += QStringLiteral(", \"PayMisc%1\" = ?").arg(n);
        values << row.PayMisc[n];
    }
    sql += QStringLiteral(" WHERE \"Id\" = ?");
    values << row.Id;
    QSqlQuery q(db);
    WriteTransaction::exec(q, sql, values);
    q.finish();
    // Written by the outermost write's commit, also when this payment is part of another routine's.
    m_hooks.SetModifiedDate(kClublistStampId);

    // Whether this write is the outermost is taken before committing; only the outermost one shows
    // the payment again.
    const bool outermost = write.outermost();
    write.commit();
    if (outermost) {
        // The payment is written: what follows only shows it.
        payment.DisplayLag = RefreshAfterCommit(m_station, {SubsAudit::kSubsAccountStampId, kClublistStampId}, [this] {
            m_audit.LedgerWritten();
            // Only a register in Browse state is refreshed, leaving an open edit on it untouched.
            if (m_data.ClublistTable().isActive() && m_data.ClublistTable().state() == Dataset::State::Browse)
                m_data.ClublistTable().refreshTable();
        });
    }
    return payment;
}

AccountPayments::ReversalResult AccountPayments::ReverseLightsRows(const std::vector<qint64> &ids, const QString &user)
{
    // Log details kept until after the commit, so the event log only names reversals that were
    // written.
    struct Kept {
        int MemNo;
        QString Name;
        QString TypeText;
        DateTime Date;
    };
    ReversalResult result;
    // Only supervisors and managers (levels 0 and 1) reverse money.
    if (m_station.CurrentUser.Level > 1) {
        result.Refused = true;
        return result;
    }
    std::vector<Kept> events;
    const QSqlDatabase db = m_data.ADOConnection();
    {
        AutomaticMemberWrite automatic(m_state);
        WriteTransaction write(db);
        // Rows are handled in the order given; an id with no row counts as Skipped.
        for (const qint64 id : ids) {
            QSqlQuery q(db);
            WriteTransaction::exec(q,
                                   QStringLiteral("SELECT \"Date\", \"Mem_No\", \"Amount\", \"Type\", \"Court\", "
                                                  "\"Period\", COALESCE(\"Reversed\", 0), \"Name\" "
                                                  "FROM \"LightsAccount\" WHERE \"Id\" = ?"),
                                   {id});
            if (!q.next()) {
                ++result.Skipped;
                continue;
            }
            const DateTime date(q.value(0).toDouble());
            const int memNo = q.value(1).toInt();
            const double amount = q.value(2).toDouble();
            const int type = q.value(3).toInt();
            const int court = q.value(4).toInt();
            const int period = q.value(5).toInt();
            const bool reversed = q.value(6).toBool();
            const QString name = q.value(7).toString();
            q.finish();
            // A row of 0.00 moves no money: there is nothing to reverse.
            if (type >= ptReversalOffset || reversed || AmountCents(amount) == 0) {
                // Type 20 or more is itself a reversal (code + 20) and is not reversed again.
                ++result.Skipped;
                continue;
            }
            // The conditional update checks the flag again: if it was set after the SELECT, no row
            // changes and the DatabaseError leaves before the commit.
            WriteTransaction::exec(q,
                                   QStringLiteral("UPDATE \"LightsAccount\" SET \"Reversed\" = 1 WHERE \"Id\" = ? "
                                                  "AND COALESCE(\"Reversed\", 0) = 0"),
                                   {id});
            if (q.numRowsAffected() != 1)
                throw DatabaseError(QStringLiteral("Lights account row %1 was reversed elsewhere").arg(id));
            q.finish();
            // False means the member has no row: the flag stays set in this write, the row counts
            // as MemberMissing and no event is logged.
            if (!m_charging.PostCharges(memNo, court, -amount, type + ptReversalOffset, period, user, true,
                                        m_station.clock().now())) {
                ++result.MemberMissing;  // flagged, no reversal: the member is gone
                continue;
            }
            ++result.Reversed;
            events.push_back({memNo, name, PayTypeText(type), date});
        }
        write.commit();
    }
    // Stamps and refresh follow the commit and happen only when something was written; a flag
    // without its reversal counts too.
    if (result.Reversed + result.MemberMissing > 0) {
        m_charging.hooks().SetModifiedDate(SessionCharging::kClublistStampId);
        m_charging.hooks().SetModifiedDate(SessionCharging::kLightsAccountStampId);
        m_charging.RefreshMemberViews();
    }
    for (const Kept &e : events)
        m_logbook.MemberEventLog(e.MemNo, e.Name,
                                 QStringLiteral("Reversal: ") + e.TypeText + QStringLiteral(" dated ")
                                     + dateText(e.Date),
                                 0);
    return result;
}

QString AccountPayments::PayTypeText(int code) const
{
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q, QStringLiteral("SELECT \"Description\" FROM \"PayType\" WHERE \"Code\" = ?"), {code});
    // A code with no PayType row gives an empty string, which then appears in the reversal log
    // text.
    return q.next() ? q.value(0).toString() : QString();
}
