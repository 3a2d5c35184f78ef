#pragma once

// A master station on a real demo club folder (members with credit, four courts, a weekly pattern
// of 40-minute slots from 06:00 to 22:00 on every weekday), with the booking-slot routines, the
// automatic lights and the court sessions wired as the program wires them. Its logbook lines are
// recorded; the member event log and every table are the club file's own.

#include "courts/AutoLights.h"
#include "courts/BookingRecord.h"
#include "courts/BookingSlots.h"
#include "courts/CourtSessions.h"
#include "platform/Clock.h"
#include "platform/ProgressDisplay.h"
#include "support/ClubStation.h"
#include "support/TestClub.h"

#include <QDate>
#include <QTime>

#include <gtest/gtest.h>

#include <memory>

// Records what a progress window or busy panel would show.
class RecordingProgress final : public ProgressDisplay {
public:
    void open(const QString &, const QString &text, int maximum, int) override
    {
        texts << text;
        this->maximum = maximum;
        shown = true;
    }
    void setText(const QString &text) override { texts << text; }
    void setMaximum(int m) override { maximum = m; }
    void setPosition(int p) override { position = p; }
    void close() override { shown = false; }

    QStringList texts;
    int maximum = 0;
    int position = 0;
    bool shown = false;
};

class BookingRig : public ::testing::Test {
protected:
    // 2026-03-10, a Tuesday.
    static QDate todayDate() { return QDate(2026, 3, 10); }
    static DateTime at(int dayOffset, int hour, int minute)
    {
        return DateTime::fromDateAndTime(todayDate().addDays(dayOffset), QTime(hour, minute));
    }
    static DateTime today() { return at(0, 0, 0); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.made());
        club = std::make_unique<RawConnection>(folder.courtsFile());
        club->exec(QStringLiteral("UPDATE \"Setup\" SET \"OFFICEBOOK\" = 14, \"GAMETIME\" = 40, \"MULTI_SOT\" = 0"));

        station.waitMilliSec = [this](int) { ++messagePumps; };
        station.logbookSink = [this](const QString &text, int category) {
            log << text;
            categories << category;
        };
        ASSERT_TRUE(node->start());
        ASSERT_TRUE(data->BookingQuery().isActive());
        ASSERT_EQ(station.courts.size(), 4u);

        sessions = std::make_unique<CourtSessions>(station, *data, *logbook);
        autoLights = std::make_unique<AutoLights>(station, *data, *logbook, [this](const TLogRecord &rec) {
            return sessions->AddLogRecord(rec);
        });
        record = std::make_unique<BookingRecord>(station, *data, *autoLights);
        slots = std::make_unique<BookingSlots>(station, *data, *logbook);
        slots->hooks().ProgressWindow = &progress;
        slots->hooks().BusyPanel = &busy;
        slots->hooks().SetModifiedDate = [this](int id) { stamps << id; };
        data->SetBookingQueryDay(today().dayNumber());
    }
    void TearDown() override
    {
        slots.reset();
        record.reset();
        autoLights.reset();
        sessions.reset();
        node.reset();
        club.reset();
    }

    // --- reading the club file ---
    int count(const QString &sqlWhere, const QVariantList &values = {})
    {
        return club->value(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" ") + sqlWhere, values).toInt();
    }
    // The Id of the slot row of a date and start time ("StartTime1").
    qint64 slotRow(DateTime start)
    {
        return club
            ->value(QStringLiteral(
                        "SELECT \"Id\" FROM \"BOOKFILE\" WHERE ABS(\"StartTime1\" - ?) < 0.00001 ORDER BY \"Id\""),
                    {start.days()})
            .toLongLong();
    }
    QVariant slotValue(qint64 id, const QString &column)
    {
        return club->value(QStringLiteral("SELECT \"%1\" FROM \"BOOKFILE\" WHERE \"Id\" = ?").arg(column), {id});
    }
    void setSlot(qint64 id, const QString &column, const QVariant &value)
    {
        club->exec(QStringLiteral("UPDATE \"BOOKFILE\" SET \"%1\" = ? WHERE \"Id\" = ?").arg(column), {value, id});
    }
    // Books court `court` of a slot row for a member, as the booking window does.
    void book(qint64 id, int court, int memberNo, const QString &name, int autoCode)
    {
        setSlot(id, QStringLiteral("PlayerNo_%1").arg(court), memberNo);
        setSlot(id, QStringLiteral("PlayName_%1").arg(court), name);
        setSlot(id, QStringLiteral("AutoCode%1").arg(court), autoCode);
    }
    QStringList events(int memberNo)
    {
        return club->strings(QStringLiteral(
                                 "SELECT \"Description\" FROM \"Events\" WHERE \"Mem_No\" = ? ORDER BY \"Id\""),
                             {memberNo});
    }
    // The row of today's booking query the court display follows (from 0).
    int cursorRow() const { return data->BookingQuery().recNo() - 1; }
    QStringList logLines(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : log)
            if (line.startsWith(prefix))
                out << line;
        return out;
    }

    ManualClock clock{at(0, 12, 0)};
    TestClub folder{clock, true};
    std::unique_ptr<RawConnection> club;
    // The station "OFFICE1"; the rig's names for its parts.
    std::unique_ptr<ClubStation> node =
        std::make_unique<ClubStation>(clock, folder.path(), true, QStringLiteral("OFFICE1"));
    ScriptedDialogs &dialogs = node->dialogs;
    Station &station = node->station;
    std::unique_ptr<SData> &data = node->data;
    std::unique_ptr<ConfigurationLoader> &loader = node->loader;
    std::unique_ptr<Logbook> &logbook = node->logbook;
    std::unique_ptr<CourtSessions> sessions;
    std::unique_ptr<AutoLights> autoLights;
    std::unique_ptr<BookingRecord> record;
    std::unique_ptr<BookingSlots> slots;
    RecordingProgress progress;
    RecordingProgress busy;
    QStringList log;
    QList<int> categories;
    QList<int> stamps;
    int messagePumps = 0;
};
