/*
 * Checks the rules the configuration attaches to the data module's datasets. These cover refused
 * inserts on fixed-row tables, the question and start-time checks on BOOKTIME, the time check on
 * TIMERS text fields, the output switched by Setup MANUAL, and the calculated fields of usage,
 * timer, booking and internet-log rows. Each test opens one master station, builds the rules on
 * its data module with four courts, then acts through the datasets as a configuration page would
 * and reads results back through the plain connection. A refusal surfaces as a thrown Abort; the
 * scripted dialogs record any message shown and supply answers to questions in order.
 */
#include "ConfigTestRig.h"

#include "station/ConfigurationRules.h"

namespace {

// The fixture opens the station as master and builds the rules before each test.
class ConfigurationRulesTest : public ConfigTestBase {
protected:
    void SetUp() override
    {
        // The base setup must run first, because openStation needs the club folder and the
        // connection it makes.
        ConfigTestBase::SetUp();
        openStation();
        rules = std::make_unique<ConfigurationRules>(station, *data);
        // Four courts are fixed here, because the start-time checks and column rules count courts
        // from this parameter.
        station.parameters.NoOfCourts = 4;
    }
    int count(const QString &table)
    {
        return club->value(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
    }
    QString text(Dataset &table, const char *field) { return table.fieldByName(QString::fromLatin1(field)).asString(); }

    std::unique_ptr<ConfigurationRules> rules;
};

// --- fixed-row tables ---

TEST_F(ConfigurationRulesTest, FixedRowTablesRefuseEveryInsertSilently)
{
    // Each insert must throw Abort, leave the dataset in Browse and add no row to the file, and no
    // message may be shown for any of them.
    for (Dataset *table : {&data->CourtsTable(), &data->PeriodsTable(), &data->TimersTable()}) {
        const int rows = count(table->tableName());
        EXPECT_THROW(table->insert(), Abort) << table->tableName().toStdString();
        EXPECT_EQ(table->state(), Dataset::State::Browse);
        EXPECT_EQ(count(table->tableName()), rows);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(ConfigurationRulesTest, FixedRowTablesStillTakeEdits)
{
    Dataset &courts = data->CourtsTable();
    courts.edit();
    courts.fieldByName(QStringLiteral("COURTDESC")).setAsString(QStringLiteral("Centre"));
    courts.post();
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"COURTDESC\" FROM \"COURTS\" WHERE \"Id\" = 1")).toString(),
              QStringLiteral("Centre"));
}

// --- BOOKTIME ---

TEST_F(ConfigurationRulesTest, BookingTimeInsertAsksFirst)
{
    Dataset &bookTime = data->BookTimeTable();
    // Answers are used in order: No and Cancel both refuse the insert, Yes lets it through, and
    // each insert asks once.
    dialogs.answers = {Dialogs::Answer::No, Dialogs::Answer::Cancel, Dialogs::Answer::Yes};
    EXPECT_THROW(bookTime.insert(), Abort);
    EXPECT_THROW(bookTime.insert(), Abort);
    EXPECT_EQ(bookTime.state(), Dataset::State::Browse);
    bookTime.insert();
    EXPECT_EQ(bookTime.state(), Dataset::State::Insert);
    EXPECT_EQ(dialogs.texts(), QStringList(3, QStringLiteral("Are you sure you wish to add a new record?")));
    bookTime.cancel();

    // The booking-time copy adds its rows without a question.
    dialogs.shown.clear();
    // While bookings are being copied, the insert skips the question.
    station.copyingBookings = true;
    bookTime.insert();
    EXPECT_EQ(bookTime.state(), Dataset::State::Insert);
    EXPECT_TRUE(dialogs.shown.empty());
    bookTime.cancel();
}

TEST_F(ConfigurationRulesTest, BookingTimeNeedsTheStartTimesOfItsCourts)
{
    Dataset &bookTime = data->BookTimeTable();
    station.copyingBookings = true;  // insert without the question
    bookTime.insert();
    // The flag is cleared straight after the insert so that the post still runs the start-time
    // checks.
    station.copyingBookings = false;
    const auto setStart = [&bookTime](int court, const QVariant &value) {
        bookTime.fieldByName(QStringLiteral("StartTime") + QString::number(court)).setValue(value);
    };

    struct Case {
        bool multiSOT;
        std::vector<int> filled;  // courts with a start time
        bool accepted;
    };
    const QString allCourts = ConfigurationRules::kAllCourtsStartTimeMessage;
    const QString courtOne = ConfigurationRules::kCourtOneStartTimeMessage;
    const Case cases[] = {
        {true, {1, 2, 3}, false},  // court 4 of four is missing
        {true, {2, 3, 4}, false},
        {false, {2, 3}, false},      // court 1 is the only one asked for
        {true, {1, 2, 3, 4}, true},  // courts 5 to 10 may stay empty
    };
    int expectedMessages = 0;
    // All ten start times are cleared before each case, so only the listed courts hold a time; a
    // refused post leaves the row in Insert, and the next case reuses it.
    for (const Case &c : cases) {
        station.parameters.MultiSOT = c.multiSOT;
        for (int court = 1; court <= 10; ++court)
            setStart(court, QVariant());
        for (int court : c.filled)
            setStart(court, DateTime::fromMinutes(8 * 60 + court).days());
        if (c.accepted) {
            bookTime.post();
            EXPECT_EQ(bookTime.state(), Dataset::State::Browse);
        } else {
            EXPECT_THROW(bookTime.post(), Abort);
            EXPECT_EQ(bookTime.state(), Dataset::State::Insert);
            ++expectedMessages;
            ASSERT_EQ(int(dialogs.shown.size()), expectedMessages);
            EXPECT_EQ(dialogs.shown.back().kind, Dialogs::Kind::Warning);
            EXPECT_EQ(dialogs.shown.back().text, c.multiSOT ? allCourts : courtOne);
        }
    }
    // Only the accepted case posted, so the file holds one row.
    EXPECT_EQ(count(QStringLiteral("BOOKTIME")), 1);
}

TEST_F(ConfigurationRulesTest, SavedBookingTimeTakesTheWeekdayShown)
{
    // The row is written behind the data module's back; UpdateBookingFilter still shows it, so the
    // filter change reads the table again.
    club->exec(QStringLiteral("INSERT INTO \"BOOKTIME\" (\"Day Of Week\", \"StartTime1\") VALUES (2, ?)"),
               {DateTime::fromMinutes(9 * 60).days()});
    Dataset &bookTime = data->BookTimeTable();
    rules->UpdateBookingFilter(2);
    EXPECT_EQ(bookTime.filterText(), QStringLiteral("[Day Of Week] = 2"));
    EXPECT_EQ(bookTime.recordCount(), 1);

    // The page shows Wednesday: a row saved now is a Wednesday row, whatever it held before.
    rules->UpdateBookingFilter(4);
    EXPECT_EQ(rules->BookingsDayOfWeek(), 4);
    EXPECT_EQ(bookTime.recordCount(), 0);
    // One Yes answers the question the insert asks.
    dialogs.answers = {Dialogs::Answer::Yes};
    bookTime.insert();
    // Day Of Week is set to 2 by hand, yet the row is saved with the filtered day, 4.
    bookTime.fieldByName(QStringLiteral("Day Of Week")).setAsInt(2);
    bookTime.fieldByName(QStringLiteral("StartTime1")).setAsDateTime(DateTime::fromMinutes(10 * 60));
    bookTime.post();
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Day Of Week\" FROM \"BOOKTIME\" WHERE \"StartTime1\" = ?"),
                          {DateTime::fromMinutes(10 * 60).days()})
                  .toInt(),
              4);
    // The requery shows the saved row under the Wednesday filter.
    bookTime.requery();
    EXPECT_EQ(bookTime.recordCount(), 1);
}

TEST_F(ConfigurationRulesTest, BookingTimeCopyPostsWithoutTheChecks)
{
    Dataset &bookTime = data->BookTimeTable();
    // MultiSOT on with only court 1 filled would be refused outside a copy; here the post goes
    // through and keeps Day Of Week 6.
    station.parameters.MultiSOT = true;
    station.copyingBookings = true;
    bookTime.insert();
    bookTime.fieldByName(QStringLiteral("Day Of Week")).setAsInt(6);
    bookTime.fieldByName(QStringLiteral("StartTime1")).setAsDateTime(DateTime::fromMinutes(7 * 60));
    bookTime.post();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Day Of Week\" FROM \"BOOKTIME\"")).toInt(), 6);
}

// --- TIMERS ---

TEST_F(ConfigurationRulesTest, TimerTimesMustBeValidTimes)
{
    Dataset &timers = data->TimersTable();
    timers.edit();
    Field &on = timers.fieldByName(QStringLiteral("TIME_1_ON"));
    // Only two-digit HH:MM with hours 00 to 23 and minutes 00 to 59 passes, so "24:00", "9:30" and
    // an empty text are refused.
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("06:30"), true},  {QStringLiteral("00:00"), true},  {QStringLiteral("23:59"), true},
        {QStringLiteral("25:00"), false}, {QStringLiteral("24:00"), false}, {QStringLiteral("12:60"), false},
        {QStringLiteral("9:30"), false},  {QStringLiteral("  :  "), false}, {QStringLiteral(""), false},
        {QStringLiteral("1:234"), false}, {QStringLiteral("ab:cd"), false},
    };
    // last holds the most recent accepted value, which a refused one must not replace.
    QString last = on.asString();
    for (const auto &[value, valid] : cases) {
        dialogs.shown.clear();
        if (valid) {
            on.setAsString(value);
            last = value;
            EXPECT_TRUE(dialogs.shown.empty()) << value.toStdString();
        } else {
            EXPECT_THROW(on.setAsString(value), Abort) << value.toStdString();
            ASSERT_EQ(dialogs.shown.size(), 1u) << value.toStdString();
            EXPECT_EQ(dialogs.shown[0].kind, Dialogs::Kind::Warning);
            EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Not a valid time - reenter or press Esc to exit edit."));
        }
        // A refused value leaves the field as it was, and the row stays in its edit.
        EXPECT_EQ(on.asString(), last) << value.toStdString();
        EXPECT_EQ(timers.state(), Dataset::State::Edit);
    }
    timers.cancel();
}

TEST_F(ConfigurationRulesTest, EveryTimerTimeFieldIsChecked)
{
    Dataset &timers = data->TimersTable();
    timers.edit();
    int checked = 0;
    // Every text data field is tried, and calculated fields are skipped; fourteen of them must
    // refuse "25:00".
    for (int i = 0; i < timers.fieldCount(); ++i) {
        Field &field = timers.field(i);
        if (field.kind() != FieldKind::Text || !field.isData())
            continue;
        EXPECT_THROW(field.setAsString(QStringLiteral("25:00")), Abort) << field.name().toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, 14);
    timers.cancel();
}

// --- Setup "MANUAL" ---

TEST_F(ConfigurationRulesTest, TickingManualSwitchesTheAutomaticModeIndicatorAtOnce)
{
    std::vector<std::pair<int, bool>> outputs;
    // The hook collects output number and state pairs in place of the station's own output call.
    rules->hooks().SetOutput = [&outputs](int assigned, bool state) { outputs.push_back({assigned, state}); };
    Dataset &setup = data->SetupTable();
    setup.edit();
    // The output changes as the field is set: ticking MANUAL turns output 20 off and clearing it
    // turns it back on.
    setup.fieldByName(QStringLiteral("MANUAL")).setAsBool(true);
    ASSERT_EQ(outputs.size(), 1u);  // before the row is saved
    EXPECT_EQ(outputs[0], std::make_pair(20, false));
    setup.fieldByName(QStringLiteral("MANUAL")).setAsBool(false);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[1], std::make_pair(20, true));
    setup.cancel();

    // Other Setup fields leave the outputs alone.
    setup.edit();
    // Setting KEYPAD adds no pair, which shows only MANUAL drives the output.
    setup.fieldByName(QStringLiteral("KEYPAD")).setAsBool(false);
    setup.cancel();
    EXPECT_EQ(outputs.size(), 2u);
}

// --- calculated fields ---

TEST_F(ConfigurationRulesTest, SessionStatusFollowsTheActiveCode)
{
    // Each pair is an Active code and the status text it shows; codes 5, 7 and 8 and a null give
    // an empty status.
    const std::vector<std::pair<QVariant, QString>> cases = {
        {0, "Pending"},   {1, "Active"}, {2, "Complete"}, {3, "Automatic"}, {4, "Confirmed Booking"},
        {9, "Cancelled"}, {5, ""},       {7, ""},         {8, ""},          {QVariant(), ""},
    };
    // Rows go in in case order, so ordering by Id lines them up with the cases.
    for (const auto &[active, status] : cases)
        club->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"Court\", \"Active\") VALUES (?, 1, ?)"),
                   {clock.now().days(), active});
    // Both usage datasets are checked, since each must show the same status rule.
    for (Dataset *usage : {&data->UsageTable(), &data->PlayerUsageTable()}) {
        usage->requery();
        usage->setIndexFieldNames(QStringLiteral("Id"));
        int row = 0;
        for (usage->first(); !usage->eof(); usage->next(), ++row) {
            ASSERT_LT(row, int(cases.size()));
            EXPECT_EQ(usage->fieldByName(QStringLiteral("Status")).asString(), cases[std::size_t(row)].second)
                << usage->objectName().toStdString() << " Active "
                << cases[std::size_t(row)].first.toString().toStdString();
        }
        EXPECT_EQ(row, int(cases.size()));
    }
}

TEST_F(ConfigurationRulesTest, TimerRowsShowTheirWeekday)
{
    Dataset &timers = data->TimersTable();
    QStringList days;
    for (timers.first(); !timers.eof(); timers.next())
        days << text(timers, "Day of Week");
    // The seven timer rows run in table order from Sunday to Saturday.
    EXPECT_EQ(days, QStringList({"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}));
}

TEST_F(ConfigurationRulesTest, BookingTimeShowsTheWeekdayName)
{
    // Days 1 to 7 map Sunday to Saturday; 0, 8 and null must show no name.
    for (const QVariant &day : {QVariant(1), QVariant(4), QVariant(7), QVariant(0), QVariant(8), QVariant()})
        club->exec(QStringLiteral("INSERT INTO \"BOOKTIME\" (\"Day Of Week\", \"StartTime1\") VALUES (?, 0.25)"),
                   {day});
    Dataset &bookTime = data->BookTimeTable();
    bookTime.requery();
    // Rows are keyed by their day text, so the check does not depend on row order; a null day keys
    // as an empty text.
    QMap<QString, QString> byDay;
    for (bookTime.first(); !bookTime.eof(); bookTime.next())
        byDay[text(bookTime, "Day Of Week")] = text(bookTime, "DOW Description");
    EXPECT_EQ(byDay.value("1"), QStringLiteral("Sunday"));
    EXPECT_EQ(byDay.value("4"), QStringLiteral("Wednesday"));
    EXPECT_EQ(byDay.value("7"), QStringLiteral("Saturday"));
    EXPECT_EQ(byDay.value("0"), QString());
    EXPECT_EQ(byDay.value("8"), QString());
    EXPECT_EQ(byDay.value(""), QString());
}

TEST_F(ConfigurationRulesTest, BookingSlotShowsTheFirstThreeLettersOfItsWeekday)
{
    // The weekday text comes from each row's Date, cut to three letters.
    const DateTime sunday = DateTime::fromDate(QDate(2025, 12, 7));
    const DateTime wednesday = DateTime::fromDate(QDate(2025, 12, 10));
    club->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\") VALUES (?, ?)"),
               {sunday.days(), sunday.addMinutes(8 * 60).days()});
    club->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\") VALUES (?, ?)"),
               {wednesday.days(), wednesday.addMinutes(8 * 60).days()});
    Dataset &bookFile = data->BookFileTable();
    bookFile.requery();
    QStringList days;
    for (bookFile.first(); !bookFile.eof(); bookFile.next())
        days << text(bookFile, "Day of Week");
    EXPECT_EQ(days, QStringList({"Sun", "Wed"}));
}

TEST_F(ConfigurationRulesTest, InternetLogShowsTheMembersNameWithoutMovingTheMemberCursor)
{
    // The lower-case 'john' shows as the initial j, and a NULL first name leaves the surname
    // alone.
    club->exec(
        QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Surname\", \"First\", \"Mem_No\") VALUES ('Smith', 'john', 1001)"));
    club->exec(
        QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Surname\", \"First\", \"Mem_No\") VALUES ('Brown', 'Ann', 1002)"));
    club->exec(
        QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Surname\", \"First\", \"Mem_No\") VALUES ('Lee', NULL, 1003)"));
    Dataset &members = data->ClublistTable();
    members.requery();
    // Both member datasets are requeried so each sees the rows just written.
    data->TempClubListTable().requery();
    // The member cursor is put on 1002 so the test can check that the name lookups leave it there.
    ASSERT_TRUE(members.locate(QStringLiteral("Mem_No"), 1002));

    // A member number with no member, or a null one, gives an empty name.
    const std::vector<std::pair<QVariant, QString>> cases = {{1001, "j Smith"},
                                                             {1003, "Lee"},
                                                             {4242, ""},
                                                             {QVariant(), ""}};
    // Each log row gets its own day, one after another in case order.
    double date = clock.now().days();
    for (const auto &[memberNo, name] : cases)
        club->exec(QStringLiteral("INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Activity\") VALUES (?, ?, 1)"),
                   {date++, memberNo});
    Dataset &log = data->InternetLogTable();
    ASSERT_TRUE(log.isActive());
    log.requery();
    std::size_t row = 0;
    for (log.first(); !log.eof(); log.next(), ++row) {
        ASSERT_LT(row, cases.size());
        EXPECT_EQ(text(log, "Name"), cases[row].second) << cases[row].first.toString().toStdString();
    }
    EXPECT_EQ(row, cases.size());
    EXPECT_EQ(members.fieldByName(QStringLiteral("Mem_No")).asInt(), 1002);
}

}  // namespace

// Opponent places below 0 or above 3 are refused with Abort as soon as the field is set.
TEST_F(ConfigurationRulesTest, OpponentPlacesOfACourtAreHeldToZeroToThree)
{
    Dataset &courts = data->CourtsTable();
    courts.first();
    for (int value : {-1, 4, 10}) {
        // Each refused try is cancelled so the next edit starts from the stored row.
        courts.edit();
        EXPECT_THROW(courts.fieldByName(QStringLiteral("No Of Opponents")).setAsInt(value), Abort) << value;
        courts.cancel();
    }
    courts.edit();
    courts.fieldByName(QStringLiteral("No Of Opponents")).setAsInt(3);
    courts.post();
    // The accepted 3 is read back from the file by the row's own Id.
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"No Of Opponents\" FROM \"COURTS\" WHERE \"Id\" = ?"),
                          {courts.fieldByName(QStringLiteral("Id")).asInt()})
                  .toInt(),
              3);
}
