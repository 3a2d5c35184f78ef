/*
 * Rebuilds a slave station's court captions from the active CourtUsage rows. A pass reads nothing
 * unless the change notices report sessions or stamps as due. Otherwise it maps each court to its
 * first active row, then sets or clears the caption of each court that has one.
 */
#include "courts/SlaveCourts.h"

#include "courts/CourtCaptions.h"
#include "courts/SessionCaption.h"
#include "courts/SessionRecord.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"

#include <QSqlQuery>
#include <QVariant>

#include <map>

namespace {

struct ActiveRow {
    QString name;
    DateTime start;
    DateTime end;
    int visitors[3] = {0, 0, 0};
};

// Member numbers are read as doubles and rounded, so a stored 12.0 gives 12.
int memberNumber(const QVariant &v)
{
    return int(qRound64(v.toDouble()));
}

}  // namespace

SlaveCourts::SlaveCourts(Station &station, SData &data, CourtCaptions &captions)
    : m_station(station), m_data(data), m_captions(captions)
{
}

void SlaveCourts::UpdateSlaveCourts()
{
    if (m_station.terminating)
        return;
    const QSqlDatabase db = m_data.ADOConnection();
    if (!db.isOpen())
        return;
    const bool sessionsChanged = m_data.notices().due(m_sessionsRead, ChangeNotices::Topic::Sessions);
    const bool stampsMoved = m_data.notices().due(m_stampsRead, ChangeNotices::Topic::Stamps);
    // Neither topic is due, so the captions already shown stay unchanged.
    if (!sessionsChanged && !stampsMoved)
        return;

    // The first active row of each court, in "Id" order.
    std::map<int, ActiveRow> rows;
    {
        QSqlQuery q(db);
        WriteTransaction::exec(q,
                               QStringLiteral("SELECT \"Court\", \"Name\", \"Date\", \"End Date\", \"Visitor\", "
                                              "\"Visitor2\", \"Visitor3\" FROM \"CourtUsage\" WHERE \"Active\" = ? "
                                              "ORDER BY \"Id\""),
                               {int(TSessionStatus::Active)});
        while (q.next()) {
            const int court = q.value(0).toInt();
            // Rows arrive in "Id" order, so a court with several active rows keeps the one with
            // the lowest "Id" and skips the rest.
            if (rows.count(court))
                continue;
            ActiveRow r;
            r.name = q.value(1).toString();
            r.start = DateTime(q.value(2).toDouble());
            r.end = DateTime(q.value(3).toDouble());
            for (int k = 0; k < 3; ++k)
                r.visitors[k] = memberNumber(q.value(4 + k));
            rows.emplace(court, r);
        }
    }

    for (std::size_t i = 0; i < m_station.courts.size(); ++i) {
        const int c = int(i) + 1;
        // Courts are walked in order, and the first court without a caption ends the loop; no
        // later court is touched.
        if (!CourtCaptions::hasCaption(c))
            break;
        const auto found = rows.find(c);
        if (found == rows.end()) {
            // A captioned court with no active row shows nothing.
            m_captions.Clear(c);
            continue;
        }
        const ActiveRow &r = found->second;
        // The number of opponents named comes from the court's NoOfOpponents setting, not from how
        // many visitor columns are filled.
        const QString opponents = SessionCaption::Opponents(db, m_station.courts[i].NoOfOpponents, r.visitors[0],
                                                            r.visitors[1], r.visitors[2]);
        m_captions.SetCaption(c, SessionCaption::Text(r.name, opponents, r.start, r.end));
    }
}
