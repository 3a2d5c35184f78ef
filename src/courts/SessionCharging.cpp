/*
 * Prices court sessions and posts the charges to members' lights balances, with a ledger row for
 * each. tariffOf reads a court's per-minute rate, visitor rate and opponent places from the
 * station's court list or from the COURTS table. CalculateCosts combines these with the member's
 * and opponents' discounts and credit to split one session into five parts. PostCharges, which
 * opens its own write, and PostChargeTo, which needs a write already running, both hand the amount
 * to writeCharge. writeCharge updates CLUBLIST only while the stored balance still equals the one
 * read, then inserts the LightsAccount row. ReadDownTimes and minutesWithin measure DownTime
 * overlap in minutes, and RefreshMemberViews reloads the browsing datasets after a commit.
 */
#include "courts/SessionCharging.h"

#include "courts/ClubMember.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/SqlDialect.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/WriteTransaction.h"
#include "platform/RoundDecimal.h"
#include "station/RefreshAfterCommit.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <optional>

namespace {

// How long the error panel shows an opponent's insufficient-funds message.
constexpr int kErrorPanelSeconds = 10;

// The declared text size of a column in the schema catalogue, or `fallback` when the table or
// field is not catalogued; used to cut text so it fits the LightsAccount columns.
int textSize(const QString &table, const QString &field, int fallback)
{
    if (const TableDef *def = SchemaCatalogue::table(table))
        if (const FieldDef *f = def->field(field))
            return f->textSize();
    return fallback;
}

QString unknownIfEmpty(const QString &text)
{
    // An empty member name or user is stored as "Unknown", so no ledger row has a blank name or
    // user.
    return text.isEmpty() ? QStringLiteral("Unknown") : text;
}

// Only an open dataset in browse state is refreshed, so a dataset with an edit in progress keeps
// it.
bool isBrowsing(const Dataset &ds)
{
    return ds.isActive() && ds.state() == Dataset::State::Browse;
}

}  // namespace

SessionCharging::SessionCharging(Station &station, SData &data, Logbook &logbook)
    : m_station(station), m_data(data), m_logbook(logbook)
{
}

// The tariffs of one court. A court above the number of courts (a session that began before the
// club had fewer courts) is priced from its COURTS row; a court without a row costs nothing. A
// session outside any slot, or in a restricted one, is priced at period 1; an undefined period is
// priced at none.
SessionCharging::Tariff SessionCharging::tariffOf(int Court, int Period) const
{
    // Periods of 0 or below are priced at period 1: Period 0 or -3 gives P = 1. The exception
    // reports the period as passed in.
    const int P = Period < 1 ? 1 : Period;
    if (!IsTariffPeriod(P))
        throw UndefinedTariffPeriod(Period);
    Tariff tariff;
    // Courts 1 to courts.size() come from the in-memory court list at index Court-1; any other
    // number, including 0 or a negative one, is looked up in COURTS by Id.
    if (Court >= 1 && Court <= int(m_station.courts.size())) {
        const TCourts &court = m_station.courts[std::size_t(Court - 1)];
        tariff.rate = SingleValue(court.RatePMin[P]);
        tariff.visitor = SingleValue(court.Visitor[P]);
        tariff.places = court.NoOfOpponents;
    } else {
        QSqlQuery q(m_data.ADOConnection());
        // The column names carry the period number, so P = 2 reads "RATEPMIN2" and "VISITOR2".
        WriteTransaction::exec(q,
                               QStringLiteral(
                                   "SELECT \"RATEPMIN%1\", \"VISITOR%1\", \"No Of Opponents\" FROM \"COURTS\" "
                                   "WHERE \"Id\" = ?")
                                   .arg(P),
                               {Court});
        // With no COURTS row the Tariff keeps its defaults (both rates 0, one place), so every
        // part of the price comes out 0.
        if (q.next()) {
            tariff.rate = SingleValue(float(q.value(0).toDouble()));
            tariff.visitor = SingleValue(float(q.value(1).toDouble()));
            // A stored place count of 0 or below is read as one place.
            tariff.places = std::max(1, q.value(2).toInt());
        }
    }
    // A negative tariff would turn a charge into a credit.
    tariff.rate = std::max(0.0, tariff.rate);
    tariff.visitor = std::max(0.0, tariff.visitor);
    return tariff;
}

// Finds the member and up to three opponents, works out the court price C and the visitor price V,
// decides which opponents can pay their share, and fills the five parts. Example: rate 0.10 for 60
// minutes gives C = 6.00. Take one found opponent at 50 % discount with enough credit, a member
// with no discount, and Split on: players = 2, the opponent's part is 6/2*0.5 = 1.50, and the
// member pays 6*1*(2-1)/2 = 3.00.
SessionCharging::TCosts SessionCharging::CalculateCosts(int MemberNo, int Court, double Minutes, int Period,
                                                        int Visitor1, bool Split, bool ShowMessages, int Visitor2,
                                                        int Visitor3, bool *ShareCosts)
{
    // Returned with all five parts 0 when the member number has no row.
    TCosts costs{};
    const Tariff tariff = tariffOf(Court, Period);

    const QSqlDatabase db = m_data.ADOConnection();
    const std::optional<ClubMember> member = ClubMember::Find(db, MemberNo);
    if (!member)
        return costs;

    // In doubles: a half cent of the exact price rounds away from zero. A discount outside
    // 0..100 % would make the price negative or more than the full price.
    const auto factor = [](double discount) { return (100.0 - std::clamp(discount, 0.0, 100.0)) / 100.0; };
    // Negative minutes are priced as 0.
    const double minutes = std::max(0.0, Minutes);
    // factor maps a discount percentage to the part still paid: 25 gives 0.75, 150 is clamped to
    // 100 and gives 0.
    const double dM = factor(member->Discount);
    const double C = minutes * tariff.rate;
    const double V = minutes * tariff.visitor;

    // An opponent slot holding 0 is skipped. A number without a row is not counted in f, so it
    // neither shares nor lowers the count of unfilled places.
    const int visitors[3] = {Visitor1, Visitor2, Visitor3};
    bool found[3] = {false, false, false};
    double discount[3] = {0, 0, 0};
    double available[3] = {0, 0, 0};
    int f = 0;
    for (int k = 0; k < 3; ++k) {
        if (visitors[k] == 0)
            continue;
        if (const std::optional<ClubMember> opponent = ClubMember::Find(db, visitors[k])) {
            found[k] = true;
            discount[k] = factor(opponent->Discount);
            // The margin above the opponent's minimum credit; when it is negative, no positive
            // share fits.
            available[k] = opponent->Credit - opponent->MinCredit;
            ++f;
        }
    }

    // The test and the charge divide by the same number of players, and the test looks at the
    // share as it would be charged, so an opponent is never charged beyond what it allowed.
    const double players = double(f + 1);
    bool canShare[3] = {false, false, false};
    int s = 0;
    for (int k = 0; k < 3; ++k) {
        if (!found[k])
            continue;
        // Both sides are rounded to cents before the comparison, so a share of 1.67 passes against
        // a margin that rounds to 1.67.
        const double share = RoundDecimal(C / players * discount[k], 2);
        canShare[k] = share <= RoundDecimal(available[k], 2);
        if (canShare[k]) {
            ++s;
        } else if (ShowMessages) {
            const QString text = QStringLiteral("Opponent[%1] has insufficient funds to share costs - costs will be "
                                                "charged to member")
                                     .arg(k + 1);
            // One message for each opponent who cannot share, both on the panel and in the
            // member's event log.
            m_hooks.ShowErrorPanel(text, kErrorPanelSeconds);
            m_logbook.MemberEventLog(MemberNo, member->MemberName(), text, 0);
        }
    }

    double parts[kPartCount] = {0, 0, 0, 0, 0};
    // Unfilled places are the court's places less the found opponents. Example: 3 places and 1
    // found opponent leave 2 places, charged at the visitor rate and the member's discount. More
    // found opponents than places makes this negative, and the max below turns that part into 0.
    const double places = double(tariff.places - f);
    parts[1] = std::max(0.0, V * dM * places);
    // When split, the member pays its own share plus the share of every found opponent who cannot
    // pay, at the member's discount: (f+1-s)/players of C.
    if (Split) {
        parts[0] = C * dM * double(f + 1 - s) / players;
        if (s > 0)
            for (int k = 0; k < 3; ++k)
                if (canShare[k])
                    parts[2 + k] = C / players * discount[k];
    } else {
        // Not split: the member pays the whole court price, and the opponent parts stay 0.
        parts[0] = C * dM;
    }

    // The sharing choice is only ever switched off here, never on. It is also switched off when no
    // opponent was found at all.
    if (s == 0 && ShareCosts)
        *ShareCosts = false;

    // A session charge never credits an account.
    for (int i = 0; i < kPartCount; ++i)
        costs[std::size_t(i)] = std::max(0.0, RoundDecimal(parts[i], 2));
    return costs;
}

// The member is taken either by number, or (with Locate false) by the Id under ClublistTable's
// current bookmark; an invalid bookmark returns false before any write is opened.
bool SessionCharging::PostCharges(int MemberNo, int Court, double Amount, int PayType, int Period, const QString &User,
                                  bool Locate, DateTime When, qint64 *postedRowId)
{
    const QSqlDatabase db = m_data.ADOConnection();
    std::optional<qint64> memberId;
    if (!Locate) {
        const Dataset::Bookmark row = m_data.ClublistTable().bookmark();
        if (!row.valid)
            return false;
        memberId = row.key;
    }

    WriteTransaction write(db);
    // Read under the write lock: the balance written is the one just read plus the amount.
    const std::optional<ClubMember> member = memberId ? ClubMember::FindById(db, *memberId)
                                                      : ClubMember::Find(db, MemberNo);
    if (!member) {
        // The write is undone explicitly before returning false, so a missing member leaves
        // nothing written.
        write.rollback();
        return false;
    }
    writeCharge(*member, Court, Amount, PayType, Period, User, When, postedRowId);
    // Taken before the commit. Only an outermost write refreshes the views here; when the write is
    // nested inside the caller's (endSession inside runSession), the caller refreshes after its
    // own commit.
    const bool outermost = write.outermost();
    write.commit();
    // Cleared on every call, so a nested call leaves it empty, as lastDisplayLag promises.
    m_lastDisplayLag.clear();
    if (outermost)
        m_lastDisplayLag = RefreshMemberViews();
    return true;
}

void SessionCharging::PostChargeTo(const ClubMember &member, int Court, double Amount, int PayType, int Period,
                                   const QString &User, DateTime When)
{
    // PostChargeTo opens no write of its own; without one running it throws before anything is
    // written.
    if (!WriteTransaction::active(m_data.ADOConnection()))
        throw DatabaseError(QStringLiteral("A charge to member %1 was asked for outside a write").arg(member.MemNo));
    writeCharge(member, Court, Amount, PayType, Period, User, When, nullptr);
}

void SessionCharging::writeCharge(const ClubMember &member, int Court, double Amount, int PayType, int Period,
                                  const QString &User, DateTime When, qint64 *postedRowId)
{
    // Rounded once, so the balance and the ledger row carry the same cent amount.
    Amount = RoundDecimal(Amount, 2);
    const QSqlDatabase db = m_data.ADOConnection();
    // Example: a stored credit of 10.004 rounds to 10.00; with an amount of -3.50 the new balance
    // is 6.50.
    const double balance = RoundDecimal(member.Credit, 2) + Amount;
    // Pay types 1 to 3 are session charges; only these also set AcceptDate to today's day number.
    const bool sessionCharge = PayType >= kMemberShare && PayType <= kOpponentShare;

    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString set = QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Credit\" = ?");
    QVariantList values{balance};
    if (sessionCharge) {
        set += QStringLiteral(", \"AcceptDate\" = ?");
        values << double(m_station.clock().now().dayNumber());
    }
    // The update changes the row only while S_Credit (null read as 0) still equals the credit
    // read. If another writer moved it, no row matches, and the throw below leaves the write
    // uncommitted.
    set += QStringLiteral(" WHERE \"Id\" = ? AND COALESCE(\"S_Credit\", 0) = ?");
    values << member.Id << member.Credit;
    WriteTransaction::exec(q, set, values);
    // Exactly one row must change; any other count is treated as a concurrent change.
    if (q.numRowsAffected() != 1)
        throw DatabaseError(
            QStringLiteral("The lights balance of member %1 changed while it was being charged").arg(member.MemNo));

    // Looked up once, on the first charge, and kept for the life of the process; 30 and 10 are
    // used when the catalogue lacks the columns.
    static const int nameSize = textSize(QStringLiteral("LightsAccount"), QStringLiteral("Name"), 30);
    static const int userSize = textSize(QStringLiteral("LightsAccount"), QStringLiteral("User"), 10);
    // The dialect supplies the clause that returns the new Id and reads that Id back, since these
    // differ between databases.
    const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
    WriteTransaction::exec(q,
                           QStringLiteral("INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Amount\", "
                                          "\"Type\", \"Court\", \"Period\", \"Balance\", \"User\") "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               + dialect->insertReturning(QStringLiteral("Id")),
                           {When.days(), double(member.MemNo), unknownIfEmpty(member.MemberName()).left(nameSize),
                            Amount, PayType, Court, Period, balance, unknownIfEmpty(User).left(userSize)});
    if (postedRowId)
        *postedRowId = dialect->lastInsertId(q);
    q.finish();

    // Both tables are stamped so that other stations read the register and the ledger again.
    m_hooks.SetModifiedDate(kClublistStampId);
    m_hooks.SetModifiedDate(kLightsAccountStampId);
}

// Sums each down-time period's overlap with [Start, Finish]. Values are in days, so overlap*1440
// gives minutes. Example: a session from 10:00 to 10:30 with down time from 10:20 to 10:45 takes
// the finish - s branch and gives 10 minutes.
float SessionCharging::DownTimes::minutesWithin(DateTime Start, DateTime Finish) const
{
    const double start = Start.days();
    const double finish = Finish.days();
    double total = 0;
    for (const auto &[s, e] : periods) {
        if (s >= start && s >= finish)
            continue;  // starts at or after the end
        if (e <= start && e <= finish)
            continue;  // ends at or before the start
        double overlap;
        if (s <= start && e >= finish)
            overlap = finish - start;
        else if (s <= start)
            overlap = e - start;
        else if (e >= finish)
            overlap = finish - s;
        else
            overlap = e - s;
        total += overlap * 1440.0;
    }
    // Totals under one minute count as no down time.
    return total < 1.0 ? 0.0f : float(total);
}

SessionCharging::DownTimes SessionCharging::ReadDownTimes(DateTime From, DateTime To)
{
    const double from = From.days();
    const double to = To.days();
    QSqlQuery q(m_data.ADOConnection());
    q.setForwardOnly(true);
    // Only the rows that can overlap the period (an empty time counts as 0, so a row without an
    // end never does), found through the index of the end time.
    WriteTransaction::exec(q,
                           QStringLiteral("SELECT COALESCE(\"Start Time\", 0), \"End Time\" FROM \"DownTime\" "
                                          "WHERE \"End Time\" > ? AND COALESCE(\"Start Time\", 0) < ?"),
                           {std::max(0.0, std::min(from, to)), std::max(from, to)});
    DownTimes down;
    while (q.next())
        down.periods.emplace_back(q.value(0).toDouble(), q.value(1).toDouble());
    q.finish();
    return down;
}

float SessionCharging::CheckForDownTime(DateTime Start, DateTime Finish)
{
    // One read of the rows for each call; routines measuring many periods use ReadDownTimes once
    // and minutesWithin for each.
    return ReadDownTimes(Start, Finish).minutesWithin(Start, Finish);
}

QString SessionCharging::RefreshMemberViews()
{
    // The stamps of both tables and a reload callback go to RefreshAfterCommit, whose returned
    // text is the display lag.
    return RefreshAfterCommit(m_station, {kClublistStampId, kLightsAccountStampId}, [this] {
        if (isBrowsing(m_data.ClublistTable()))
            m_data.ClublistTable().refreshTable();
        if (isBrowsing(m_data.LightsAccountTable()))
            m_data.LightsAccountTable().refreshTable();
        // The member form's ledger stays on the row the person had.
        if (isBrowsing(m_data.PlayerLightsAccountTable()))
            m_data.PlayerLightsAccountTable().refreshTable();
    });
}
