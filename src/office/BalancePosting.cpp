#include "office/BalancePosting.h"

#include "courts/ClubMember.h"
#include "database/DatabaseError.h"
#include "database/DeletedMember.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "database/WriteTransaction.h"
#include "office/OfficeState.h"
#include "office/SubsAudit.h"
#include "platform/ProgressDisplay.h"
#include "station/UserInterfaceLock.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <vector>

const QString BalancePosting::kQuestion = QStringLiteral("Are you sure you wish to post the balances for all members?");
const QString BalancePosting::kFieldName = QStringLiteral("POST BALANCE");
const QString BalancePosting::kPosted = QStringLiteral("The balances of %1 members were posted.");
const QString BalancePosting::kAllPostedBefore =
    QStringLiteral("The balances of every member were posted earlier today - nothing more was written.");

namespace {

constexpr int kEndOfDayCategory = 2;
const QString kSystem = QStringLiteral("System");

}  // namespace

struct BalancePosting::Member {
    qint64 id = 0;
};

BalancePosting::BalancePosting(Station &station, SData &data, OfficeState &state, SubsAudit &audit, Logbook &logbook,
                               ProgressDisplay *progress)
    : m_station(station), m_data(data), m_state(state), m_audit(audit), m_charging(station, data, logbook),
      m_progress(progress)
{
    // The markers' charges stamp nothing each: the run stamps the ledger once at its end.
    m_charging.hooks().SetModifiedDate = [](int) {};
}

int BalancePosting::EndOfMonthDay(SData &data)
{
    QSqlQuery q(data.ADOConnection());
    WriteTransaction::exec(q, QStringLiteral("SELECT \"End of Month Day\" FROM \"Setup\" ORDER BY \"Id\" LIMIT 1"));
    return q.next() ? q.value(0).toInt() : 0;
}

void BalancePosting::processMessages() const
{
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(0);
}

int BalancePosting::PostBalances(int mode, DateTime day)
{
    // Set for the run, however it ends.
    const QScopedValueRollback<bool> flag(m_state.PostingBalances, true);
    const int payType = kFirstPayType + mode;
    const QSqlDatabase db = m_data.ADOConnection();

    // The members in the register's order, read through a query of this run.
    std::vector<Member> members;
    {
        QSqlQuery q(db);
        WriteTransaction::exec(q, QStringLiteral("SELECT \"Id\" FROM \"CLUBLIST\" ORDER BY \"Id\""));
        while (q.next())
            members.push_back({q.value(0).toLongLong()});
    }
    // The markers an earlier run of the day gave, per member number (the ledger names members by
    // number): each stands for one member row of that number, so two members who share a number
    // get one marker each.
    const DateTime when = m_station.clock().now();
    QHash<int, int> earlier;
    {
        const double dayStart = when.date().days();
        QSqlQuery q(db);
        WriteTransaction::exec(q,
                               QStringLiteral("SELECT \"Mem_No\", COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = ? "
                                              "AND \"Date\" >= ? AND \"Date\" < ? GROUP BY \"Mem_No\""),
                               {payType, dayStart, dayStart + 1.0});
        while (q.next())
            earlier.insert(q.value(0).toInt(), q.value(1).toInt());
    }

    ProgressDisplay *progress = m_progress;
    const auto closeProgress = qScopeGuard([progress] {
        if (progress)
            progress->close();
    });
    if (progress)
        progress->open(QStringLiteral("Progress"), QStringLiteral("Posting balances ......"), int(members.size()));
    processMessages();
    m_station.AddLogbookEntry(QStringLiteral("Start: Post balances for ") + day.toShortDate(), kEndOfDayCategory);

    int posted = 0;
    int position = 0;
    // Whatever was committed is shown and told to the other stations, also after a failure.
    const auto written = qScopeGuard([this, &posted] {
        if (posted == 0)
            return;
        try {
            m_charging.RefreshMemberViews();
            m_audit.LedgerWritten();
            m_hooks.SetModifiedDate(SessionCharging::kLightsAccountStampId);
        } catch (...) {
            // The markers are written; a view that cannot be read again now is read later.
        }
    });

    for (std::size_t first = 0; first < members.size(); first += kMembersPerWrite) {
        const std::size_t last = std::min(members.size(), first + kMembersPerWrite);
        const std::vector<Member> batch(members.begin() + qsizetype(first), members.begin() + qsizetype(last));
        posted += postBatch(batch, payType, when, earlier, &position);
        // The window is served only between the writes.
        processMessages();
    }

    m_station.AddLogbookEntry(QStringLiteral("End: Post balances for ") + day.toShortDate(), kEndOfDayCategory);
    return posted;
}

int BalancePosting::postBatch(const std::vector<Member> &members, int payType, DateTime when, QHash<int, int> &earlier,
                              int *position)
{
    const QSqlDatabase db = m_data.ADOConnection();
    WriteTransaction write(db);

    int posted = 0;
    QSqlQuery q(db);
    for (const Member &member : members) {
        ++*position;
        if (m_progress)
            m_progress->setPosition(*position);
        // Read under the write lock: the balances the markers carry are the ones stored now.
        WriteTransaction::exec(q,
                               QStringLiteral("SELECT \"Mem_No\", \"First\", \"Surname\", \"Amount\", \"DelDate\", "
                                              "COALESCE(\"S_Credit\", 0) FROM \"CLUBLIST\" WHERE \"Id\" = ?"),
                               {member.id});
        if (!q.next())
            continue;  // removed meanwhile
        ClubMember row;
        row.Id = member.id;
        row.MemNo = q.value(0).toInt();
        row.First = q.value(1).toString();
        row.Surname = q.value(2).toString();
        const double amount = q.value(3).toDouble();
        const bool deleted = DeletedMember(q.value(4));
        row.Credit = q.value(5).toDouble();
        q.finish();
        if (deleted)
            continue;
        if (earlier.value(row.MemNo) > 0) {
            --earlier[row.MemNo];
            continue;
        }
        // This member row, by its "Id": not the first row that has his number.
        m_charging.PostChargeTo(row, 0, 0.0, payType, 0, kSystem, when);
        m_audit.AddAuditLog(row.MemNo, kFieldName, 0.0, 0.0, amount, payType, row.MemberName(), kSystem, when);
        ++posted;
    }
    write.commit();
    return posted;
}

void BalancePosting::PostBalances1Click()
{
    // The Maintenance menu's own rule, checked here as well: the master, levels 0 and 1.
    if (!m_station.isMaster || m_station.CurrentUser.Level > 1 || m_station.UserInterfaceLocked)
        return;
    if (EndOfMonthDay(m_data) <= 0)
        return;
    if (!m_station.dialogs().confirm(kQuestion))
        return;
    const DateTime yesterday = m_station.clock().now().date().addDays(-1);
    const RoutineAtWork work(m_station, QStringLiteral("Balance posting"));
    if (!work.begun())
        return;
    int posted = 0;
    try {
        UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
        posted = PostBalances(Manual, yesterday);
    } catch (const std::exception &e) {
        const QString text = QStringLiteral("Unable to post the balances for all members - ") + SData::errorText(e);
        m_station.AddLogbookEntry(text, kEndOfDayCategory);
        m_station.dialogs().warning(text);
        return;
    }
    // Told once the markers are written and the menus are free again.
    m_station.dialogs().information(posted > 0 ? kPosted.arg(posted) : kAllPostedBefore);
}
