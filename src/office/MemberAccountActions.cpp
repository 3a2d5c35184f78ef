/*
 * Carries out the operator's money actions on a member's account: payments into the lights and
 * subscription accounts, receipt reprints, reversal of lights ledger rows, and cancelling a
 * member's coming bookings over a range of dates. Each action reads and checks what was typed and
 * asks the operator to confirm. It then writes through SessionCharging, AccountPayments or a
 * WriteTransaction of its own, while a CommitOutcome::Awaited or a progress display shows the
 * wait, and reports the result in a dialog. A write whose commit outcome is unknown
 * (WriteOutcomeUnknown) gets its own message telling the operator to look before trying again,
 * kept apart from a plain failure. Hooks supply the receipt printer, the progress display, the
 * menu lock, event processing and the table change stamps.
 */
#include "office/MemberAccountActions.h"

#include "courts/SessionCharging.h"
#include "database/CommitOutcome.h"
#include "database/CourtNumbers.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "database/WriteTransaction.h"
#include "office/AccountPayments.h"
#include "office/MemberMoney.h"
#include "platform/Money.h"
#include "platform/ProgressDisplay.h"
#include "platform/RoundDecimal.h"
#include "station/Logbook.h"

#include <QLocale>
#include <QScopeGuard>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>

// Texts shown to the operator; %1 and %2 are filled with arg() where they are used, amounts as
// CurrencyText.
const QString MemberAccountActions::kLightsPaymentQuestion =
    QStringLiteral("Confirm: Payment of Amount %1 into Lights Account");
const QString MemberAccountActions::kSubsPaymentQuestion =
    QStringLiteral("Confirm: Payment of Amount %1 into Subscription Account");
const QString MemberAccountActions::kReceiptQuestion =
    QStringLiteral("Do you want to print a receipt for this payment?");
const QString MemberAccountActions::kAmountRefused =
    QStringLiteral("\"%1\" is not an amount that can be paid in - enter an amount above zero.");
const QString MemberAccountActions::kPaymentFailed = QStringLiteral("The payment was not written: %1");
const QString MemberAccountActions::kPaymentNotKnown =
    QStringLiteral("It is not known whether the payment was written: %1. Look at the member's account once the "
                   "station is connected again, before the payment is taken again.");
const QString MemberAccountActions::kDisplayLags =
    QStringLiteral("The payment was saved, but the screen could not be brought up to date: %1 - it shows the "
                   "payment at its next refresh.");
const QString MemberAccountActions::kReceiptFailed = QStringLiteral("The receipt was not printed: %1");
const QString MemberAccountActions::kLightsOperator = QStringLiteral("Lights Account [Operator]");
const QString MemberAccountActions::kLightsRemote = QStringLiteral("Lights Account [Remote]");
const QString MemberAccountActions::kLightsInternet = QStringLiteral("Lights Account [Internet]");
const QString MemberAccountActions::kSubsOperator = QStringLiteral("Subscription Account [Operator]");
const QString MemberAccountActions::kAlreadyReversed = QStringLiteral("This amount has already been reversed!");
const QString MemberAccountActions::kNothingToReverse =
    QStringLiteral("An amount of 0.00 has nothing to reverse - it is left as it is.");
const QString MemberAccountActions::kReverseQuestion =
    QStringLiteral("Are you sure you want to reverse this amount(s)?");
const QString MemberAccountActions::kReverseLevel =
    QStringLiteral("Only an operator of level 0 or 1 may reverse amounts - nothing was reversed.");
const QString MemberAccountActions::kReverseFailed = QStringLiteral("The amounts were not reversed: %1");
const QString MemberAccountActions::kReverseNotKnown =
    QStringLiteral("It is not known whether the amounts were reversed: %1. Look at the member's lights account once "
                   "the station is connected again, before they are reversed again.");
const QString MemberAccountActions::kStartAfterEnd =
    QStringLiteral("The Starting Date cannot be greater than the Ending Date!");
const QString MemberAccountActions::kStartBeforeToday =
    QStringLiteral("The Starting Date cannot be less than current date!");
const QString MemberAccountActions::kCancelQuestion =
    QStringLiteral("Confirm that you wish to cancel all bookings for this member from %1 to %2?");
const QString MemberAccountActions::kNoSlotsOnStart =
    QStringLiteral("Unable to locate bookings for the starting date!");
const QString MemberAccountActions::kNoneCancelled = QStringLiteral("No bookings were cancelled!");
const QString MemberAccountActions::kSomeCancelled = QStringLiteral("%1 bookings were cancelled!");
const QString MemberAccountActions::kCheckingFirst = QStringLiteral("Checking bookings for ....... ");
const QString MemberAccountActions::kCancelFailed =
    QStringLiteral("The cancelling of bookings stopped: %1 - the bookings counted were cancelled.");

namespace {

// The table ids handed to the SetModifiedDate hook once at least one booking was cancelled.
constexpr int kBookFileStampId = 19;
constexpr int kUsageStampId = 23;

// Short date, a space, then 24-hour time with seconds, as the progress text and member events show
// a slot's start, e.g. "<short date> 14:05:00".
QString dateTimeText(DateTime when)
{
    return when.toShortDate() + u' ' + when.toQTime().toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

MemberAccountActions::MemberAccountActions(Station &station, SData &data, Logbook &logbook, SessionCharging &charging,
                                           AccountPayments &payments)
    : m_station(station), m_data(data), m_logbook(logbook), m_charging(charging), m_payments(payments)
{
}

// Returns the typed amount at two decimals, or nullopt after a warning. Blank text gives 0.0 with
// no warning, so a payment of nothing ends quietly in the caller's "above zero" test.
std::optional<double> MemberAccountActions::ReadAmount(const QString &text)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return 0.0;
    bool ok = false;
    double value = QLocale().toDouble(typed, &ok);
    if (!ok)
        value = typed.toDouble(&ok);
    // The sign is tested on the rounded value, so only an amount that stays below zero at two
    // decimals is refused; infinities and NaN are refused too.
    if (!ok || !std::isfinite(value) || RoundDecimal(value, 2) < 0) {
        m_station.dialogs().warning(kAmountRefused.arg(typed));
        return std::nullopt;
    }
    return RoundDecimal(value, 2);
}

// Returns the problem as text, empty when the PrintReceipt hook reports none; with no hook wired
// it gives a fixed reason instead of calling it.
QString MemberAccountActions::printReceipt(int memberNo, const QString &what, const QString &operatorName,
                                           double amount, const QString &receiptId, DateTime date)
{
    if (!m_hooks.PrintReceipt.wired())
        return QStringLiteral("no receipt printer is set up");
    return m_hooks.PrintReceipt(memberNo, what, operatorName, amount, receiptId, date);
}

// Runs only after the payment is saved, so a print problem is shown as information and never
// undoes or fails the payment.
void MemberAccountActions::offerReceipt(int memberNo, const QString &what, const QString &operatorName, double amount,
                                        const QString &receiptId, DateTime date)
{
    if (!m_station.dialogs().confirm(kReceiptQuestion))
        return;
    const QString problem = printReceipt(memberNo, what, operatorName, amount, receiptId, date);
    if (!problem.isEmpty())
        m_station.dialogs().information(kReceiptFailed.arg(problem));
}

// Returns true only when the charge was written; every refusal, decline or failure has already
// been shown to the operator.
bool MemberAccountActions::LightsPayment(int memberNo, const QString &amountText)
{
    const std::optional<double> amount = ReadAmount(amountText);
    // ReadAmount has already warned about unreadable text; a zero amount returns without a
    // message.
    if (!amount || *amount <= 0)
        return false;
    if (!m_station.dialogs().confirm(kLightsPaymentQuestion.arg(CurrencyText(*amount))))
        return false;
    const QString user = m_station.CurrentUser.Name;
    // The time is taken once, before the write, so the ledger row and the receipt carry the same
    // date.
    AccountPayments::LedgerRow row;
    row.Date = m_station.clock().now();
    try {
        // Declared inside the try block, so the wait display ends before any error dialog below is
        // shown.
        const CommitOutcome::Awaited clerkWaits(m_data.ADOConnection(), m_hooks.Progress);
        // The member of the register's current row (the form's), by its "Id".
        if (!m_charging.PostCharges(memberNo, 0, *amount, 7, 0, user, false, row.Date, &row.Id))
            throw DatabaseError(QStringLiteral("member %1 is not in the register").arg(memberNo));
    } catch (const WriteOutcomeUnknown &e) {
        // No view refresh here: whether the row exists is not known, and the message sends the
        // operator to the account instead.
        m_station.dialogs().error(kPaymentNotKnown.arg(e.message()));
        return false;
    } catch (const DatabaseError &e) {
        // After a known failure the member's views are brought back in line with the database
        // before the error is shown.
        m_charging.RefreshMemberViews();
        m_station.dialogs().error(kPaymentFailed.arg(e.message()));
        return false;
    }
    // Saved: whatever the display does now, the payment is never offered as failed. The charge
    // brought the views up to date itself.
    if (const QString &lag = m_charging.lastDisplayLag(); !lag.isEmpty())
        m_station.dialogs().warning(kDisplayLags.arg(lag));
    // The receipt id is "L" plus the ledger row id, the same form LightsReceipt builds for a
    // reprint: row 4521 gives "L4521".
    if (m_station.parameters.Receipts)
        offerReceipt(memberNo, kLightsOperator, user, *amount, QStringLiteral("L") + QString::number(row.Id), row.Date);
    return true;
}

// Takes the member's register Id rather than the member number; the number on the receipt comes
// from the written row.
bool MemberAccountActions::SubsPayment(qint64 memberId, const QString &amountText)
{
    const std::optional<double> amount = ReadAmount(amountText);
    if (!amount || *amount <= 0)
        return false;
    if (!m_station.dialogs().confirm(kSubsPaymentQuestion.arg(CurrencyText(*amount))))
        return false;
    const QString user = m_station.CurrentUser.Name;
    std::optional<AccountPayments::LedgerRow> row;
    try {
        const CommitOutcome::Awaited clerkWaits(m_data.ADOConnection(), m_hooks.Progress);
        // Pay type 120 is the only type SubsReceipt accepts for a reprint.
        row = m_payments.PostSubsPayment(memberId, 120, user, *amount);
        if (!row)
            throw DatabaseError(QStringLiteral("the member is no longer in the register"));
    } catch (const WriteOutcomeUnknown &e) {
        m_station.dialogs().error(kPaymentNotKnown.arg(e.message()));
        return false;
    } catch (const std::exception &e) {
        m_charging.RefreshMemberViews();
        m_station.dialogs().error(kPaymentFailed.arg(QString::fromUtf8(e.what())));
        return false;
    }
    // Saved: whatever the display does now, the payment is never offered as failed.
    if (!row->DisplayLag.isEmpty())
        m_station.dialogs().warning(kDisplayLags.arg(row->DisplayLag));
    if (m_station.parameters.Receipts)
        offerReceipt(row->MemNo, kSubsOperator, user, *amount, QStringLiteral("S") + QString::number(row->Id),
                     row->Date);
    return true;
}

// Reprints the receipt of one lights ledger row; a missing row or a type other than 5, 7 or 13
// ends without any message.
void MemberAccountActions::LightsReceipt(qint64 rowId)
{
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(QStringLiteral("SELECT \"Type\", \"User\", \"Amount\", \"Date\", \"Mem_No\" FROM \"LightsAccount\" "
                             "WHERE \"Id\" = ?"));
    q.addBindValue(rowId);
    if (!q.exec() || !q.next())
        return;
    QString what;
    switch (q.value(0).toInt()) {
    case 5:
        what = kLightsRemote;
        break;
    case 7:
        what = kLightsOperator;
        break;
    case 13:
        what = kLightsInternet;
        break;
    default:
        return;
    }
    // The operator printed is the one stored on the row, not the one logged on now.
    const QString user = q.value(1).toString();
    const double amount = q.value(2).toDouble();
    const DateTime date(q.value(3).toDouble());
    const int memberNo = q.value(4).toInt();
    // The query's result is released before the receipt question is asked.
    q.finish();
    offerReceipt(memberNo, what, user, amount, QStringLiteral("L") + QString::number(rowId), date);
}

void MemberAccountActions::SubsReceipt(qint64 rowId)
{
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(
        QStringLiteral("SELECT \"Type\", \"PostAmount\", \"Date\", \"Mem_No\" FROM \"SubsAccount\" WHERE \"Id\" = ?"));
    q.addBindValue(rowId);
    // Only subscription payments of type 120 get a reprint; anything else, or a missing row, ends
    // quietly.
    if (!q.exec() || !q.next() || q.value(0).toInt() != 120)
        return;
    const double amount = q.value(1).toDouble();
    const DateTime date(q.value(2).toDouble());
    const int memberNo = q.value(3).toInt();
    q.finish();
    // SubsAccount's columns read here hold no operator, so the receipt names the operator logged
    // on now.
    offerReceipt(memberNo, kSubsOperator, m_station.CurrentUser.Name, amount,
                 QStringLiteral("S") + QString::number(rowId), date);
}

// Returns how many rows were reversed, 0 when nothing was offered or the write failed, or
// kDeclined when the operator said no to the question.
int MemberAccountActions::ReverseRows(const std::vector<qint64> &ids, qint64 currentId, const QString &question)
{
    Dialogs &dialogs = m_station.dialogs();
    const QSqlDatabase db = m_data.ADOConnection();
    // False when the row is gone; COALESCE makes a null "Reversed" read as not reversed.
    auto rowState = [&](qint64 id, int *type, double *amount, bool *reversed) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT \"Type\", \"Amount\", COALESCE(\"Reversed\", 0) FROM \"LightsAccount\" "
                                 "WHERE \"Id\" = ?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return false;
        *type = q.value(0).toInt();
        *amount = q.value(1).toDouble();
        *reversed = q.value(2).toBool();
        return true;
    };
    // With nothing selected only the current row is looked at, and only to say it was reversed
    // already; nothing is written.
    if (ids.empty()) {
        int type = 0;
        double amount = 0;
        bool reversed = false;
        if (rowState(currentId, &type, &amount, &reversed) && reversed)
            dialogs.information(kAlreadyReversed);
        return 0;
    }
    // Level is checked after the empty-selection case, so any operator still gets the "already
    // reversed" notice.
    if (m_station.CurrentUser.Level != 0 && m_station.CurrentUser.Level != 1) {
        dialogs.warning(kReverseLevel);
        return 0;
    }
    // What is offered: charges and payments not yet reversed that move money.
    std::vector<qint64> offered;
    bool reversedBefore = false;
    bool nothing = false;
    for (const qint64 id : ids) {
        int type = 0;
        double amount = 0;
        bool reversed = false;
        // Rows that are gone, and rows at or above ptReversalOffset, are skipped without a word.
        if (!rowState(id, &type, &amount, &reversed) || type >= ptReversalOffset)
            continue;
        if (reversed)
            reversedBefore = true;
        else if (AmountCents(amount) == 0)
            nothing = true;
        else
            offered.push_back(id);
    }
    QStringList why;
    if (reversedBefore)
        why << kAlreadyReversed;
    if (nothing)
        why << kNothingToReverse;
    // Both reasons are shown together, one per line, even when other rows go on to be offered.
    if (!why.isEmpty())
        dialogs.information(why.join(u'\n'));
    if (offered.empty())
        return 0;
    // kDeclined lets the caller tell a declined question from a run that reversed nothing.
    if (!dialogs.confirm(question))
        return kDeclined;
    int reversedNow = 0;
    try {
        const CommitOutcome::Awaited clerkWaits(db, m_hooks.Progress);
        reversedNow = m_payments.ReverseLightsRows(offered, m_station.CurrentUser.Name).Reversed;
    } catch (const WriteOutcomeUnknown &e) {
        dialogs.error(kReverseNotKnown.arg(e.message()));
    } catch (const std::exception &e) {
        dialogs.error(kReverseFailed.arg(QString::fromUtf8(e.what())));
    }
    // Views are refreshed after the write in every outcome, failure included.
    m_charging.RefreshMemberViews();
    return reversedNow;
}

// Returns -1 when it stops before any write (bad dates, declined, no slots on the start date,
// routine not begun); otherwise the count of court bookings cancelled.
int MemberAccountActions::CancelBookings(int memberNo, const QString &memberName, DateTime start, DateTime end)
{
    Dialogs &dialogs = m_station.dialogs();
    // Both ends are cut to their day, so the range covers whole days from start through end.
    start = start.date();
    end = end.date();
    const DateTime now = m_station.clock().now();
    if (start > end) {
        dialogs.warning(kStartAfterEnd);
        return -1;
    }
    // Compared with today's date, so a range starting today is allowed; slots that have already
    // begun are skipped further down.
    if (start < now.date()) {
        dialogs.warning(kStartBeforeToday);
        return -1;
    }
    if (!dialogs.confirm(kCancelQuestion.arg(start.toShortDate(), end.toShortDate())))
        return -1;
    const QSqlDatabase db = m_data.ADOConnection();
    {
        QSqlQuery q(db);
        // "Date" is compared as a day number: for start day d the half-open range d <= Date < d+1
        // takes that day's slots only.
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"Date\" >= ? AND \"Date\" < ?"));
        q.addBindValue(start.days());
        q.addBindValue(start.days() + 1);
        if (!q.exec() || !q.next() || q.value(0).toLongLong() == 0) {
            dialogs.warning(kNoSlotsOnStart);
            return -1;
        }
    }

    struct Slot {
        qint64 Id = 0;
        DateTime Date;
        std::vector<DateTime> Start;  // index = court
        std::vector<int> Player;
    };
    // Clamped so a NoOfCourts outside 0..kMaxCourts never indexes past Start and Player, which
    // hold kMaxCourts+1 entries each.
    const int courts = std::clamp(m_station.parameters.NoOfCourts, 0, kMaxCourts);
    const bool multiSOT = m_station.parameters.MultiSOT;
    int count = 0;
    // While another routine is at work this one does not begin, and nothing is written.
    const RoutineAtWork work(m_station, QStringLiteral("Booking cancellation"));
    if (!work.begun())
        return -1;
    // The menus are released whatever ends the cancellation.
    m_hooks.LockUserInterface(true);
    const auto unlock = qScopeGuard([this] { m_hooks.LockUserInterface(false); });
    NullProgressDisplay none;
    // With no Progress hook wired, progress calls go to a local NullProgressDisplay.
    ProgressDisplay &progress = m_hooks.Progress ? *m_hooks.Progress : none;
    progress.open(QStringLiteral("Cancel Bookings"), kCheckingFirst, 0, 0);
    try {
        // The days' slots by date, read first; each slot is then written in a write of its own.
        std::vector<Slot> slots;
        {
            QString columns = QStringLiteral("\"Id\", \"Date\"");
            // All kMaxCourts courts are read whatever NoOfCourts says; court c's pair lands at
            // columns 2c and 2c+1, e.g. court 3 at 6 and 7.
            for (int c = 1; c <= kMaxCourts; ++c)
                columns += QStringLiteral(", \"StartTime%1\", \"PlayerNo_%1\"").arg(c);
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT %1 FROM \"BOOKFILE\" WHERE \"Date\" >= ? AND \"Date\" < ? "
                                     "ORDER BY \"Date\", \"StartTime1\", \"Id\"")
                          .arg(columns));
            q.addBindValue(start.days());
            // end+1 makes the range include every slot of the end date.
            q.addBindValue(end.days() + 1);
            if (!q.exec())
                throw DatabaseError(QStringLiteral("the booking slots could not be read"));
            while (q.next()) {
                Slot s;
                s.Id = q.value(0).toLongLong();
                s.Date = DateTime(q.value(1).toDouble());
                s.Start.resize(kMaxCourts + 1);
                s.Player.resize(kMaxCourts + 1);
                for (int c = 1; c <= kMaxCourts; ++c) {
                    s.Start[c] = DateTime(q.value(2 * c).toDouble());
                    // The player number is rounded to the nearest int before it is compared with
                    // memberNo.
                    s.Player[c] = int(std::llround(q.value(2 * c + 1).toDouble()));
                }
                slots.push_back(std::move(s));
            }
        }
        for (const Slot &slot : slots) {
            // The progress text shows court 1's start time for each slot.
            progress.setText(QStringLiteral("Checking bookings for ") + dateTimeText(slot.Start[1]));
            // Events are processed between slots, so the window keeps answering over a long range.
            m_hooks.ProcessEvents();
            std::vector<std::pair<int, DateTime>> cleared;
            // One transaction per slot: slots committed before a failure stay cancelled and
            // counted, as kCancelFailed tells the operator.
            WriteTransaction write(db);
            QSqlQuery q(db);
            for (int c = 1; c <= courts; ++c) {
                if (slot.Player[c] != memberNo)
                    continue;
                // With MultiSOT each court has its own start time; otherwise court 1's start holds
                // for the whole row.
                const DateTime slotStart = multiSOT ? slot.Start[c] : slot.Start[1];
                // Compared with the full time now, so earlier slots of today keep their bookings.
                if (slotStart < now)
                    continue;  // today's slots that have begun stay as they are
                // The PlayerNo condition makes the update change nothing when another station has
                // rebooked the court since the read.
                WriteTransaction::exec(q,
                                       QStringLiteral(
                                           "UPDATE \"BOOKFILE\" SET \"PlayName_%1\" = '', \"PlayerNo_%1\" = 0, "
                                           "\"AutoCode%1\" = 0 WHERE \"Id\" = ? AND \"PlayerNo_%1\" = ?")
                                           .arg(c),
                                       {slot.Id, double(memberNo)});
                if (q.numRowsAffected() != 1)
                    continue;  // changed meanwhile by another station
                // The session the booking confirmed, or the automatic lights it set up, goes too.
                WriteTransaction::exec(q,
                                       QStringLiteral(
                                           "UPDATE \"CourtUsage\" SET \"Active\" = 9 WHERE \"Mem_No\" = ? AND "
                                           "\"Court\" = ? AND \"Active\" IN (3, 4) AND \"Date\" <= ? AND "
                                           "\"End Date\" > ?"),
                                       {double(memberNo), c, slotStart.days() + DateTime::kSecond, slotStart.days()});
                cleared.push_back({c, slotStart});
            }
            q.finish();
            // Events are logged and counted only after the commit, so the logbook never names a
            // cancellation that did not commit.
            write.commit();
            for (const auto &[court, when] : cleared) {
                ++count;
                m_logbook.MemberEventLog(memberNo, memberName,
                                         QStringLiteral("Booking cancelled: ") + dateTimeText(when)
                                             + QStringLiteral(" on Court ") + QString::number(court),
                                         0);
            }
        }
    } catch (const std::exception &e) {
        progress.close();
        dialogs.error(kCancelFailed.arg(QString::fromUtf8(e.what())));
    }
    progress.close();
    // Stamps, session bookmarks and the usage requery happen only when something was cancelled.
    if (count > 0) {
        m_hooks.SetModifiedDate(kBookFileStampId);
        m_hooks.SetModifiedDate(kUsageStampId);
        // The session check finds the courts' sessions again without the cancelled ones.
        for (TCourts &court : m_station.courts)
            court.UsageBookmark.reset();
        if (m_data.UsageQuery().isActive())
            m_data.UsageQuery().requery();
    }
    // Only views that are open and browsing are refreshed, so a view in any other state is left as
    // it is.
    for (Dataset *view : {&m_data.BookFileTable(), &m_data.UsageTable(), &m_data.PlayerUsageTable()})
        if (view->isActive() && view->state() == Dataset::State::Browse)
            view->refreshTable();
    // The logbook line is written even when nothing was cancelled or the run stopped on an error.
    m_logbook.AddLogbookEntry(QStringLiteral("Cancel bookings for [") + QString::number(memberNo) + QStringLiteral("] ")
                                  + memberName + QStringLiteral(" from ") + start.toShortDate() + QStringLiteral(" to ")
                                  + end.toShortDate() + QStringLiteral(" Bookings Cancelled: ")
                                  + QString::number(count),
                              0);
    dialogs.information(count == 0 ? kNoneCancelled : kSomeCancelled.arg(count));
    return count;
}
