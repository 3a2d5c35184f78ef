/*
 * Runs the member option menu's payment, penalty and PIN change entries once attach() has put them
 * into the log-on's and the option menu's hooks. A payment is posted and its new balance read
 * inside one write, then the member views are refreshed, a receipt may be printed and the balance
 * label updated. The penalty list is read from the database by the PenaltyCourts hook and kept in
 * m_penaltyList, and ImposePenalty later takes an index into that same list, so the list must be
 * asked for first. A PIN change takes two passes through ValidateNewPINCode, tracked by m_pinStep
 * and the flags' NewPIN, after BeginNewPINCode has reset both.
 */
#include "terminal/TerminalPayments.h"

#include "courts/SessionCharging.h"
#include "courts/SessionRecord.h"
#include "database/CommitOutcome.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "platform/Money.h"
#include "platform/RoundDecimal.h"
#include "terminal/LogonController.h"
#include "terminal/MemberOptions.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlQuery>

const QString TerminalPayments::kPinExists = QStringLiteral("Entered PIN code already exists - try another PIN code");
const QString TerminalPayments::kPinChanged =
    QStringLiteral("Your PIN code has been changed - please do not forget this code!");
const QString TerminalPayments::kPinMismatch = QStringLiteral("The entered PIN codes do not match");
const QString TerminalPayments::kPinPrompt = QStringLiteral("Enter NEW PIN Code:");
const QString TerminalPayments::kPinConfirm = QStringLiteral("Re-enter to confirm PIN:");

namespace {

// Only an open dataset in browse state is refreshed, so a dataset that is closed or being edited
// is left alone.
bool browsing(const Dataset &ds)
{
    return ds.isActive() && ds.state() == Dataset::State::Browse;
}

}  // namespace

TerminalPayments::TerminalPayments(LogonController &logon, MemberOptions &options, Station &station, SData &data,
                                   SessionCharging &charging)
    : m_logon(logon), m_options(options), m_station(station), m_data(data), m_charging(charging)
{
}

void TerminalPayments::attach()
{
    m_logon.hooks().ValidatePayment = [this] { ValidatePayment(); };
    m_logon.hooks().ValidateNewPINCode = [this] { ValidateNewPINCode(); };
    m_options.hooks().ImposePenalty = [this](int index) { ImposePenalty(index); };
    m_options.hooks().BeginNewPINCode = [this] { BeginNewPINCode(); };
    // The list is kept so that the index the menu later passes to ImposePenalty names the same
    // entry; the courts come back in the list's order.
    m_options.hooks().PenaltyCourts = [this] {
        m_penaltyList = PenaltyTargets();
        std::vector<int> courts;
        for (const PenaltyTarget &t : m_penaltyList)
            courts.push_back(t.Court);
        return courts;
    };
}

void TerminalPayments::message(const QString &text)
{
    m_logon.showMessage(text, true);
}

// --- payment ---

void TerminalPayments::ValidatePayment()
{
    const QString typed = m_logon.text(LogonItem::PaymentEdit).trimmed();
    // The panel is hidden and the input cleared before any check, so every path below leaves the
    // payment input closed.
    m_logon.setVisible(LogonItem::PaymentPanel, false);
    m_logon.setText(LogonItem::PaymentEdit, QString());
    m_logon.DisarmExit(LogonItem::PaymentEdit);
    // An empty entry goes back to the menu without a message.
    if (typed.isEmpty()) {
        m_logon.SetupMemberOptions(0);
        return;
    }
    // A whole amount of up to six digits, above 0.
    static const QRegularExpression wholeAmount(QStringLiteral("^[0-9]{1,6}$"));
    // Anything that is not 1 to 6 digits becomes 0 and is refused, as is "0000": "12a" gives 0,
    // "250" gives 250. Six digits keep toInt within range, up to kLargestPayment.
    const int amount = wholeAmount.match(typed).hasMatch() ? typed.toInt() : 0;
    if (amount <= 0) {
        message(QStringLiteral("The payment must be a whole amount from 1 to ") + QString::number(kLargestPayment));
        m_logon.SetupMemberOptions(0);
        return;
    }

    const TLogonFlags &f = m_logon.LogonFlags();
    const int memberNo = f.MemberNo;
    const QString name = f.MemberName;
    const QSqlDatabase db = m_data.ADOConnection();
    qint64 rowId = 0;
    DateTime rowDate;
    double balance = 0;
    try {
        const CommitOutcome::Awaited memberWaits(db, &m_logon.memberWait());
        WriteTransaction write(db);
        const DateTime now = m_station.clock().now();
        // On success rowId receives the new ledger row's Id; a false return means the member was
        // not found, and the rollback leaves nothing written.
        if (!m_charging.PostCharges(memberNo, 0, amount, kTerminalPayment, 0, name, true, now, &rowId)) {
            write.rollback();
            message(QStringLiteral("The payment could not be captured: member ") + QString::number(memberNo)
                    + QStringLiteral(" was not found"));
            m_logon.SetupMemberOptions(0);
            return;
        }
        QSqlQuery q(db);
        rowDate = now;
        // Reads the balance stored on the row just posted, inside the same write, so it already
        // includes this payment.
        WriteTransaction::exec(q, QStringLiteral("SELECT \"Balance\" FROM \"LightsAccount\" WHERE \"Id\" = ?"),
                               {rowId});
        if (q.next())
            balance = q.value(0).toDouble();
        q.finish();
        write.commit();
    } catch (const std::exception &e) {
        m_logon.WriteRefused(QStringLiteral("The payment could not be captured"), e);
        m_logon.SetupMemberOptions(0);
        return;
    }
    m_charging.RefreshMemberViews();
    m_charging.hooks().SetModifiedDate(SessionCharging::kClublistStampId);
    m_charging.hooks().SetModifiedDate(SessionCharging::kLightsAccountStampId);

    // The money is posted: the member is told so whatever the printer does.
    QString text = QStringLiteral("The payment of ") + typed + QStringLiteral(" has been captured!");
    if (m_station.parameters.Receipts) {
        // The receipt id is "L" followed by the ledger row Id, so row 1234 prints as "L1234". An
        // unwired hook counts as a print failure and is added to the message.
        const QString failed = m_hooks.PrintReceipt.wired()
                                   ? m_hooks.PrintReceipt(memberNo, QStringLiteral("Light Account [Remote]"), name,
                                                          amount, QStringLiteral("L") + QString::number(rowId), rowDate)
                                   : QStringLiteral("no receipt printer is set up");
        if (!failed.isEmpty())
            text += QStringLiteral("\nThe receipt could not be printed: ") + failed;
    }
    TLogonFlags &flags = m_logon.LogonFlags();
    // The alert compares whole cents, so a balance equal to WarnCredit, for example 10.00 against
    // 10.00, shows no alert.
    flags.LightBalance = RoundDecimal(balance, 2);
    m_logon.setText(LogonItem::LightBalanceLabel, CurrencyText(flags.LightBalance));
    if (LogonView *view = m_logon.view())
        view->setAlert(LogonItem::LightBalanceLabel, AmountCents(flags.LightBalance) < AmountCents(flags.WarnCredit));
    message(text);
    m_logon.SetupMemberOptions(0);
}

// --- penalty ---

std::vector<TerminalPayments::PenaltyTarget> TerminalPayments::PenaltyTargets() const
{
    std::vector<PenaltyTarget> targets;
    QSqlQuery q(m_data.ADOConnection());
    WriteTransaction::exec(q,
                           QStringLiteral(
                               "SELECT \"Id\", \"Court\", \"Mem_No\" FROM \"CourtUsage\" WHERE \"Active\" = ? "
                               "AND COALESCE(\"Mem_No\", 0) <> 0 ORDER BY \"Court\", \"Id\""),
                           {int(TSessionStatus::Active)});
    // Rows are ordered by court and then Id, so rows of one court are adjacent and only the first,
    // lowest Id is kept. Rows (court 2, Id 7), (2, 9), (3, 4) give 2/7 and 3/4. Courts outside 1
    // to the station's court count are skipped.
    const int courts = int(m_station.courts.size());
    while (q.next()) {
        const PenaltyTarget t{q.value(1).toInt(), q.value(0).toLongLong(), q.value(2).toInt()};
        if (t.Court < 1 || t.Court > courts || (!targets.empty() && targets.back().Court == t.Court))
            continue;  // one session per court
        targets.push_back(t);
    }
    return targets;
}

void TerminalPayments::ImposePenalty(int index)
{
    // An index outside the kept list is ignored; this includes any call made before the list was
    // read.
    if (index < 0 || index >= int(m_penaltyList.size()))
        return;
    const PenaltyTarget target = m_penaltyList[std::size_t(index)];
    // The list is cleared at once, so a repeated call with the same index does nothing.
    m_penaltyList.clear();
    const QSqlDatabase db = m_data.ADOConnection();
    const DateTime now = m_station.clock().now();
    bool ended = false;
    try {
        const CommitOutcome::Awaited memberWaits(db, &m_logon.memberWait());
        WriteTransaction write(db);
        QSqlQuery q(db);
        // The session the entry named, only while it still runs with that player.
        WriteTransaction::exec(q,
                               QStringLiteral("UPDATE \"CourtUsage\" SET \"End Date\" = ? WHERE \"Id\" = ? AND "
                                              "\"Active\" = ? AND \"Mem_No\" = ? AND \"Court\" = ?"),
                               {now.days(), target.UsageId, int(TSessionStatus::Active), target.MemberNo,
                                target.Court});
        if (q.numRowsAffected() != 1) {
            write.rollback();  // the session has ended since the list was shown: nothing changes
            return;
        }
        // The block and the penalty go to the session's player, and the charge is posted only when
        // a CLUBLIST row was actually blocked. The penalty is MonCharge negated, inside the same
        // write as the session end.
        WriteTransaction::exec(q, QStringLiteral("UPDATE \"CLUBLIST\" SET \"Blocked\" = 1 WHERE \"Mem_No\" = ?"),
                               {target.MemberNo});
        if (q.numRowsAffected() > 0)
            m_charging.PostCharges(target.MemberNo, target.Court, -SingleValue(m_station.parameters.MonCharge),
                                   kMonitorPenalty, 0, QStringLiteral("System"), true, now);
        q.finish();
        write.commit();
        ended = true;
    } catch (const std::exception &e) {
        m_logon.WriteRefused(QStringLiteral("The penalty could not be imposed"), e);
        return;
    }
    if (ended) {
        // The session check reads the new end and ends, charges and switches off the session.
        if (browsing(m_data.UsageQuery()))
            m_data.UsageQuery().refreshTable();
        m_charging.RefreshMemberViews();
        m_charging.hooks().SetModifiedDate(SessionCharging::kClublistStampId);
        m_charging.hooks().SetModifiedDate(SessionCharging::kLightsAccountStampId);
    }
}

// --- PIN change ---

void TerminalPayments::BeginNewPINCode()
{
    // Starts the PIN change at its first entry with no stored PIN.
    m_pinStep = 0;
    m_logon.LogonFlags().NewPIN.clear();
}

// Ends the PIN dialog in either pass: it hides the panel, forgets the first entry, restores the
// first prompt and disarms the input's exit.
void TerminalPayments::finishPIN()
{
    m_logon.setVisible(LogonItem::NewPINCodePanel, false);
    m_pinStep = 0;
    m_logon.LogonFlags().NewPIN.clear();
    m_logon.setText(LogonItem::NewPINCodeEdit, QString());
    m_logon.setText(LogonItem::NewPINCodeLabel, kPinPrompt);
    m_logon.DisarmExit(LogonItem::NewPINCodeEdit);
}

void TerminalPayments::ValidateNewPINCode()
{
    TLogonFlags &f = m_logon.LogonFlags();
    const QString typed = m_logon.text(LogonItem::NewPINCodeEdit).trimmed();
    // First pass: the checks run in order, and the first one that fails is reported. With
    // CodeLength 4, "12a4" passes the length check but fails the digits check, "0123" is refused
    // for its leading 0, and "1234567890" for having more than 9 digits. Any refusal ends the
    // dialog.
    if (m_pinStep == 0) {
        f.NewPIN = typed;
        QString refused;
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (typed.size() < m_station.parameters.CodeLength)
            refused = QStringLiteral("The PIN code must be at least ")
                      + QString::number(m_station.parameters.CodeLength) + QStringLiteral("digits long");
        else if (!digits.match(typed).hasMatch())
            refused = QStringLiteral("The PIN code may only contain digits");
        else if (typed.startsWith(QLatin1Char('0')))
            refused = QStringLiteral("The PIN code may not start with 0");  // stored as a number, it would change
        else if (typed.size() > 9)
            refused = QStringLiteral("The PIN code may have at most 9 digits");
        if (!refused.isEmpty()) {
            message(refused);
            finishPIN();
            m_logon.SetupMemberOptions(0);
            return;
        }
        // The second pass reuses the same input with the confirm prompt. processEvents lets
        // pending events, such as the panel's repaint, run before returning.
        m_pinStep = 1;
        m_logon.setText(LogonItem::NewPINCodeEdit, QString());
        m_logon.setVisible(LogonItem::NewPINCodePanel, true);
        m_logon.Offer(LogonItem::NewPINCodeEdit);
        m_logon.setText(LogonItem::NewPINCodeLabel, kPinConfirm);
        m_logon.ArmExit(LogonItem::NewPINCodeEdit);
        QCoreApplication::processEvents();
        return;
    }

    // The first entry is copied out because finishPIN clears it.
    const QString newPin = f.NewPIN;
    finishPIN();
    if (typed != newPin) {
        message(kPinMismatch);
        m_logon.SetupMemberOptions(0);
        return;
    }
    // Checked and written in one write, so two stations cannot give one PIN twice.
    bool exists = false;
    try {
        const QSqlDatabase db = m_data.ADOConnection();
        const CommitOutcome::Awaited memberWaits(db, &m_logon.memberWait());
        WriteTransaction write(db);
        QSqlQuery q(db);
        // PINs are compared and stored as numbers, so "1234" is matched against 1234.
        WriteTransaction::exec(q, QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"S_Code\" = ?"),
                               {newPin.toDouble()});
        exists = q.next() && q.value(0).toInt() > 0;
        q.finish();
        // When the PIN is already held, nothing is updated and the transaction ends without a
        // commit.
        if (!exists) {
            WriteTransaction::exec(q, QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Code\" = ? WHERE \"Mem_No\" = ?"),
                                   {newPin.toDouble(), f.MemberNo});
            // No updated row means the member was not found; the throw turns this into a refused
            // write.
            if (q.numRowsAffected() < 1)
                throw DatabaseError(QStringLiteral("member ") + QString::number(f.MemberNo)
                                    + QStringLiteral(" was not found"));
            q.finish();
            write.commit();
        }
    } catch (const std::exception &e) {
        m_logon.WriteRefused(QStringLiteral("Your PIN code could not be changed"), e);
        m_logon.SetupMemberOptions(0);
        return;
    }
    if (exists) {
        message(kPinExists);
        // Counted with the log-on's wrong entries, so the terminal cannot probe other members' PINs.
        if (++f.InvalidCount >= LogonController::kMaxInvalidEntries) {
            m_logon.Progress(QStringLiteral("PIN invalid count out"));
            m_logon.TerminateLogon(true, LogonController::kTerminateDelay);
            return;
        }
        m_logon.SetupMemberOptions(0);
        return;
    }
    // Only the club list stamp is set, since a PIN change moves no money.
    m_charging.RefreshMemberViews();
    m_charging.hooks().SetModifiedDate(SessionCharging::kClublistStampId);
    message(kPinChanged);
    m_logon.SetupMemberOptions(0);
}
