#pragma once

#include "platform/Hook.h"

#include <QString>
#include <functional>

class Dataset;
class Field;
class SData;
class Station;

// The data-entry rules of the configuration tables and the calculated fields of the session,
// booking, weekday and internet tables. Constructing it attaches its handlers to the data
// module's table components; they then apply to every edit made through those components (the
// configuration pages, the data browser and the routines that write the tables).
//
// A refused insert, value or post is a silent Abort: only the warnings below are shown.
class ConfigurationRules {
public:
    static const QString kInvalidTimeMessage;         // TIMERS time fields
    static const QString kAddRecordQuestion;          // BOOKTIME insert
    static const QString kAllCourtsStartTimeMessage;  // BOOKTIME post, per-court start times
    static const QString kCourtOneStartTimeMessage;   // BOOKTIME post, one start time
    static constexpr int kMaxOpponents = 3;           // COURTS "No Of Opponents": 0 to 3

    // What other parts of the program do for these rules; each may be left empty.
    struct Hooks {
        // Switches every output of an output type (20: the automatic-mode indicator).
        Hook<void(int assigned, bool state)> SetOutput{"SetOutput"};
        auto all() { return listHooks(*this, SetOutput); }
    };

    ConfigurationRules(Station &station, SData &data);

    Hooks &hooks() { return m_hooks; }

    // The weekday (1 = Sunday .. 7 = Saturday) chosen on the booking-times page; a BOOKTIME row
    // saved takes it as its "Day Of Week".
    int BookingsDayOfWeek() const { return m_bookingsDayOfWeek; }
    // Chooses the weekday of the booking-times page and filters BookTimeTable to it.
    void UpdateBookingFilter(int dayOfWeek);

    // --- the handlers, as attached ---
    void SystemTableBeforeInsert(Dataset &dataSet);
    void BookTimeTableBeforeInsert(Dataset &dataSet);
    void BookTimeTableBeforePost(Dataset &dataSet);
    void TimersTableTimeValidate(Field &field);
    void CourtsTableOpponentsValidate(Field &field);
    void SetupTableMANUALChange(Field &field);
    void UsageTableCalcFields(Dataset &dataSet) { GetLogStatus(dataSet); }
    void PlayerUsageTableCalcFields(Dataset &dataSet) { GetLogStatus(dataSet); }
    void TimersTableCalcFields(Dataset &dataSet);
    void BookTimeTableCalcFields(Dataset &dataSet);
    void BookFileTableCalcFields(Dataset &dataSet);
    void InternetLogTableCalcFields(Dataset &dataSet);

    // Fills "Status" of a CourtUsage data set from its "Active" code.
    static void GetLogStatus(Dataset &dataSet);
    // Fills "Name" of an InternetLog data set from its member, found on `members` (a member
    // cursor that is nobody's view: it moves).
    static void InternetLogMemberName(Dataset &dataSet, Dataset &members);
    // The text of a session state; empty for a code that has none.
    static QString SessionStatusText(int active);

private:
    void attach();

    Station &m_station;
    SData &m_data;
    Hooks m_hooks;
    int m_bookingsDayOfWeek = 1;
};
