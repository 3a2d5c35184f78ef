/*
 * Times two paths through the program's windows on the offscreen platform, each on a master of its
 * own. The first opens and closes the member form. The second reads a member's card at the
 * terminal and follows it to the session's row in CourtUsage. Each first prepares the club through
 * a short-lived SQLite connection, then drives the master and waits on what it shows or writes.
 * cardPath feeds the card reader through a pseudo-terminal and the keypad through the loop's ring
 * of found keys. Both return medians and set ok only when every run completed.
 */
#include "WindowMeasures.h"

#include "BenchMaster.h"
#include "LargeClub.h"
#include "Measures.h"

#include "app/ui/MemberFormWiring.h"
#include "courts/MonitoringLoop.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "devices/KeyRouter.h"
#include "devices/UsbDevices.h"
#include "office/ui/MemberDetailsForm.h"
#include "terminal/LogonController.h"
#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/PlayerAccountForm.h"
#include "terminal/ui/TerminalWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Statements on the club's database file, on a connection of their own.
void onClub(const QString &club, const std::function<void(QSqlDatabase &)> &work)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The connection is named by a fresh UUID, and its handle lives in its own block so it is
        // gone before removeDatabase. If the file cannot be opened, work is not run.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(club + QStringLiteral("/Courts.db"));
        if (db.open())
            work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QVariant valueOf(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    // This gives an invalid QVariant when the query fails or has no row, which toInt turns into 0.
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

void exec(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    q.exec();
}

// A pseudo-terminal whose reader side is the station's serial port 1 (the link tessoran-com1 in
// `folder`); the benchmark writes the card reader's bytes into the other side.
class CardReaderLine {
public:
    explicit CardReaderLine(const QString &folder)
    {
        // Opens the master side of a new pseudo-terminal. grantpt and unlockpt make its other side
        // openable by its path.
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
            return;
        const char *reader = ::ptsname(m_fd);
        // ptsname gives the other side's path, and the link to it in folder is where the master
        // opens its port 1. ready is true only when the link was made.
        m_ready = reader && QFile::link(QString::fromLocal8Bit(reader), folder + QStringLiteral("/tessoran-com1"));
    }
    ~CardReaderLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ready() const { return m_ready; }
    bool write(const QByteArray &bytes) const
    {
        // The write counts as done only when all the bytes went out in one write call.
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

private:
    int m_fd = -1;
    bool m_ready = false;
};

constexpr int kEnterKey = 15;    // the player keypad's Enter
constexpr int kDownKey = 10;     // its "2", down in the option list
constexpr int kKeyPaceMs = 300;  // a person's keys come this far apart at the quickest

}  // namespace

namespace Measures {

MemberFormFigures memberForm(const QString &club, int runs)
{
    MemberFormFigures out;
    LargeClub::setToday(club, 0);
    int memberNo = 0;
    onClub(club, [&](QSqlDatabase &db) {
        // Takes the member with the most CourtUsage rows. With no rows, the query gives 0, and the
        // lowest member number is taken instead.
        memberNo = valueOf(db, QStringLiteral("SELECT \"Mem_No\" FROM \"CourtUsage\" GROUP BY \"Mem_No\" "
                                              "ORDER BY COUNT(*) DESC LIMIT 1"))
                       .toInt();
        if (memberNo == 0)
            memberNo = valueOf(db, QStringLiteral("SELECT MIN(\"Mem_No\") FROM \"CLUBLIST\"")).toInt();
        out.sessions =
            valueOf(db, QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Mem_No\" = ?"), {memberNo}).toInt();
    });
    SystemClock clock;
    Master master(club, clock);
    if (!master.ok)
        return out;
    master.app.station().CurrentUser.Level = 1;
    MemberDetailsForm form;
    bindMemberForm(form, {master.app, *master.jobs, nullptr, nullptr, {}, {}});
    Dataset &members = master.app.data().ClublistTable();
    std::vector<double> opens, closes;
    for (int i = 0; i < runs; ++i) {
        // The member's row is found again each run, and a miss ends the measure with ok false.
        if (!members.locate(QStringLiteral("Mem_No"), memberNo))
            return out;
        // Events left from before are handled first, so they count in neither figure.
        QCoreApplication::processEvents();
        auto start = std::chrono::steady_clock::now();
        form.SetupMemberForm(0, true);
        QCoreApplication::processEvents();
        opens.push_back(msSince(start));
        if (!form.isVisible())
            return out;
        start = std::chrono::steady_clock::now();
        form.close();
        QCoreApplication::processEvents();
        closes.push_back(msSince(start));
    }
    out.openMs = median(opens);
    out.closeMs = median(closes);
    out.ok = true;
    return out;
}

CardPathFigures cardPath(const QString &club, int runs)
{
    CardPathFigures out;
    LargeClub::setToday(club, 0);
    QTemporaryDir ports;
    CardReaderLine line(ports.path());
    if (!line.ready())
        return out;
    int memberNo = 0;
    onClub(club, [&](QSqlDatabase &db) {
        memberNo = valueOf(db, QStringLiteral("SELECT MIN(\"Mem_No\") FROM \"CLUBLIST\"")).toInt() + 5;
        exec(db, QStringLiteral("DELETE FROM \"RS232\""));
        exec(db,
             QStringLiteral("INSERT INTO \"RS232\" (\"BAUD\", \"PARITY\", \"DATABITS\", \"STOPBITS\", \"COMM NUMBER\", "
                            "\"Assigned\", \"Computer Name\") VALUES (9600, 'N', 8, 1, 1, 1, 'BENCH')"));
        exec(db, QStringLiteral("DELETE FROM \"CARDSET\""));
        exec(db, QStringLiteral("INSERT INTO \"CARDSET\" (\"CODEBAR\", \"EXPECTLEN\", \"NUMSTART\", \"NUMLENGTH\", "
                                "\"NAMESTART\", \"NAMELENGTH\", \"TYPESTART\", \"TYPELENGTH\", \"SOT\", \"EOT\", "
                                "\"EOT_ONE\", \"MEMOFFSET\") VALUES (0, 15, 2, 10, 12, 2, 0, 0, 2, 3, 13, 0)"));
        exec(db, QStringLiteral("UPDATE \"Setup\" SET \"KEYPAD\" = 1, \"SCANPCODE\" = 0"));
        // The runs use courts 1 to 9, all within the Crt_Access list set here.
        exec(db,
             QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Credit\" = 500, \"S_Code\" = 1234, \"Access_1\" = 1, "
                            "\"Access_2\" = 1, \"Access_3\" = 1, \"Access_4\" = 1, \"Access_5\" = 1, "
                            "\"Crt_Access\" = '1,2,3,4,5,6,7,8,9,10' WHERE \"Mem_No\" = ?"),
             {memberNo});
    });
    // The session's row, looked for by a connection of the benchmark's own.
    const QString watcherName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // This connection is opened apart from the master's connections, so the bench can look for the
    // row while the master writes it.
    QSqlDatabase watcher = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), watcherName);
    watcher.setDatabaseName(club + QStringLiteral("/Courts.db"));
    watcher.open();
    const auto rowsOnCourt = [&](int court) {
        return valueOf(watcher,
                       QStringLiteral("SELECT COUNT(*) FROM \"CourtUsage\" WHERE \"Mem_No\" = ? AND \"Court\" = ? "
                                      "AND \"Date\" >= ?"),
                       {memberNo, court, std::floor(SystemClock().now().days())})
            .toInt();
    };

    SystemClock clock;
    Master::Setup setup;
    setup.loopTimer = true;
    setup.comPorts = ComPortPaths(ports.path());
    Master master(club, clock, nullptr, setup);
    if (!master.ok)
        return out;
    CourtLogonForm logonForm;
    CourtBookingForm bookingForm;
    PlayerAccountForm accountForm;
    ProgramJobs &jobs = *master.jobs;
    {
        TerminalWindows windows({master.app.station(), jobs.logon(), jobs.memberOptions(), jobs.courtBooking(),
                                 jobs.playerAccount(), logonForm, bookingForm, accountForm},
                                false);
        // Keys from the router go to the windows' key targets until the targets are reset to none,
        // before the windows are destroyed at the block's end.
        jobs.usb().router().setTargets(&windows.keyTargets());
        MonitoringLoop &loop = master.app.loop();
        LogonController &logon = jobs.logon();
        // A key of the player keypad as the board reports it, a person's pace after the one before.
        const auto key = [&](int number) {
            // Each key first waits 300 ms with events running. It then goes into the next slot of
            // the loop's ring, wrapping to 0 after the last.
            waitFor([] { return false; }, kKeyPaceMs);
            KeysFoundRing &ring = loop.keysFound();
            ring.KeysFoundIndex = (ring.KeysFoundIndex + 1) % KeysFoundRing::kSlots;
            ring.KeysFound[std::size_t(ring.KeysFoundIndex)] =
                TKeysFound{number, 0, QStringLiteral("[BENCH-Player] key"), QString(), clock.now()};
            loop.noteKeyMatrixReport();
            // The time just after the key is noted, and the last Enter's measure runs from it.
            return std::chrono::steady_clock::now();
        };
        // The frame is 15 bytes: a byte 2, the member number zero-padded to 10 digits, "AB", then
        // bytes 13 and 3. These match the values set in CARDSET as EXPECTLEN, SOT, EOT_ONE and
        // EOT. Counted from 1, the digits sit at 2 to 11 and "AB" at 12 and 13, as NUMSTART,
        // NUMLENGTH, NAMESTART and NAMELENGTH give.
        QByteArray frame;
        frame += char(2);
        frame += QByteArray::number(memberNo).rightJustified(10, '0');
        frame += "AB";
        frame += char(13);
        frame += char(3);

        std::vector<double> logons, rows;
        waitFor([] { return false; }, 1500);  // the first passes: the day roll-over, the slow groups
        // There are at most 9 runs, each on its own court: run 0 takes court 1 and run 8 takes
        // court 9.
        for (int run = 0; run < runs && run < 9; ++run) {
            const int court = run + 1;
            auto start = std::chrono::steady_clock::now();
            // The logon figure runs from the frame's write until the logon controller holds the
            // member's number. A failed write or wait ends the runs.
            if (!line.write(frame) || !waitFor([&] { return logon.LogonFlags().MemberNo == memberNo; }))
                break;
            logons.push_back(msSince(start));
            if (!waitFor([&] { return logon.ActiveControl() == LogonItem::MemberOptionsList; }))
                break;
            // Court c takes c - 1 Down keys, so court 3 takes two. After each key the bench waits
            // until the list's current row has changed.
            for (int down = 1; down < court; ++down) {
                const int at = logonForm.MemberOptionsList()->currentRow();
                key(kDownKey);
                if (!waitFor([&] { return logonForm.MemberOptionsList()->currentRow() != at; }))
                    break;
            }
            key(kEnterKey);  // the court
            if (!waitFor([&] { return logon.ActiveControl() == LogonItem::StartTimeEdit; }))
                break;
            key(kEnterKey);  // starting now
            if (!waitFor([&] { return logon.ActiveControl() == LogonItem::DurationEdit; }))
                break;
            start = key(kEnterKey);  // the length offered
            if (!waitFor([&] { return rowsOnCourt(court) > 0; }))
                break;
            rows.push_back(msSince(start));
            // Hiding the logon form and waiting for the member number to clear to 0 ends the
            // request before the next card.
            logonForm.hide();
            waitFor([&] { return logon.LogonFlags().MemberNo == 0; });
        }
        jobs.usb().router().setTargets(nullptr);
        // With runs = 12, the loop stops at 9, so ok needs 9 logons and 9 rows.
        out.ok = int(logons.size()) == std::min(runs, 9) && logons.size() == rows.size();
        out.toLogonMs = median(logons);
        out.toRowMs = median(rows);
    }
    watcher.close();
    // The handle is dropped before removeDatabase, so no handle on the connection is left.
    watcher = QSqlDatabase();
    QSqlDatabase::removeDatabase(watcherName);
    return out;
}

}  // namespace Measures
