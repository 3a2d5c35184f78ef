/*
 * Runs the station's configuration loader against a real club file. Each test writes Setup,
 * COURTS, PERIODS, PayType or InternetType rows through the plain connection, opens the data
 * module, runs one loader step, and checks the station's parameters, courts, periods and levy
 * fields, or the rows written back to the file. A QSignalSpy on a loader signal shows whether a
 * step ran and how often. DataInit's order is traced by swapping its hook steps for recorders.
 * Tests call SetupParameters before SetupCourts, because a court's default duration comes from the
 * loaded GameTime.
 */
#include "ConfigTestRig.h"

#include "station/ConfigurationLoader.h"
#include "platform/RoundDecimal.h"

#include <QSignalSpy>

namespace {

// Adds a loader bound to the opened station and its data module, plus helpers that read PayType
// straight from the file.
class ConfigurationLoaderTest : public ConfigTestBase {
protected:
    // The loader is built only after openStation, because it takes the data module by reference;
    // openAndLoad itself runs no loader step.
    void openAndLoad(bool master = true)
    {
        openStation(master);
        loader = std::make_unique<ConfigurationLoader>(station, *data);
    }
    // Changes Setup in the file and loads it again, as after a post or a moved stamp.
    void reloadSetup()
    {
        // Setup is requeried first because the data module's dataset still holds the rows it read
        // earlier, and the loader would otherwise see the old values.
        reread(data->SetupTable());
        loader->SetupParameters();
    }
    QString payTypeText(int code)
    {
        // Reads through the plain connection, so the result is what the file holds rather than
        // what a data module dataset has cached.
        return club->value(QStringLiteral("SELECT \"Description\" FROM \"PayType\" WHERE \"Code\" = ?"), {code})
            .toString();
    }
    int payTypeRows(int code)
    {
        // Counting rows catches a fixed text that is inserted a second time instead of updated.
        return club->value(QStringLiteral("SELECT COUNT(*) FROM \"PayType\" WHERE \"Code\" = ?"), {code}).toInt();
    }

    std::unique_ptr<ConfigurationLoader> loader;
};

// --- Setup ---

TEST_F(ConfigurationLoaderTest, SetupColumnsReachTheirParameters)
{
    // These columns are written before the station opens, so the first read of Setup already sees
    // them.
    club->setSetup(QStringLiteral("NOOFCOURT"), 3);
    club->setSetup(QStringLiteral("DAYSBOOK1"), 5);
    club->setSetup(QStringLiteral("DAYSBOOK7"), 9);
    club->setSetup(QStringLiteral("MULTI_SOT"), 1);
    club->setSetup(QStringLiteral("MISCDESC3"), QStringLiteral("Bar"));
    club->setSetup(QStringLiteral("ANNUAL6"), 1);
    club->setSetup(QStringLiteral("Discount Date 2"), 46100.0);
    club->setSetup(QStringLiteral("CUSTOMER"), QStringLiteral("Hill Squash"));
    club->setSetup(QStringLiteral("Dial Up Network"), QStringLiteral("Office line"));
    club->setSetup(QStringLiteral("Max Address per Mail"), 33);
    // Any nonzero value makes the member key the Access Number column; the end of this test sets 0
    // to show that the choice is made again on each load.
    club->setSetup(QStringLiteral("Use Access Number"), 1);
    club->setSetup(QStringLiteral("PLAYERPORT"), 13000);
    openAndLoad();
    // SetupParameters is called explicitly because openAndLoad only builds the loader.
    loader->SetupParameters();

    const TParameters &p = station.parameters;
    EXPECT_EQ(p.NoOfCourts, 3);
    // The arrays are indexed by the column's suffix, so DAYSBOOK1 lands in DaysBook[1], not [0].
    EXPECT_EQ(p.DaysBook[1], 5);
    EXPECT_EQ(p.DaysBook[7], 9);
    EXPECT_TRUE(p.MultiSOT);
    EXPECT_EQ(p.MiscDesc[3], QStringLiteral("Bar"));
    EXPECT_TRUE(p.LevyAnnual[6]);
    // ANNUAL5 was never set, so its flag stays false next to the one that was set.
    EXPECT_FALSE(p.LevyAnnual[5]);
    EXPECT_EQ(p.DiscountDate[2], DateTime(46100.0));
    EXPECT_EQ(p.ClubDetails.Customer, QStringLiteral("Hill Squash"));
    EXPECT_EQ(p.ClubDetails.DialUpNetwork, QStringLiteral("Office line"));
    EXPECT_EQ(p.MaxAddressPerMail, 33);
    EXPECT_EQ(p.MemberKeyField, QStringLiteral("Access Number"));
    EXPECT_EQ(p.ExternalAppDate, DateTime(45000.0));

    club->setSetup(QStringLiteral("Use Access Number"), 0);
    reloadSetup();
    // With the flag cleared, the member key falls back to Mem_No.
    EXPECT_EQ(station.parameters.MemberKeyField, QStringLiteral("Mem_No"));
}

TEST_F(ConfigurationLoaderTest, SetupDoublesAreHeldAsSinglePrecision)
{
    // Neither 2.3 nor 12.7 has an exact binary form, so the float and the double nearest to each
    // differ.
    club->setSetup(QStringLiteral("MONCHARGE"), 2.3);
    club->setSetup(QStringLiteral("Discount Percentage 1"), 12.7);
    openAndLoad();
    loader->SetupParameters();
    // The value is the 32-bit number nearest to the stored one, not the stored double.
    EXPECT_EQ(station.parameters.MonCharge, 2.3f);
    // Widening 2.3f gives about 2.2999999523, which proves the field holds a float and not the
    // stored double.
    EXPECT_NE(double(station.parameters.MonCharge), 2.3);
    EXPECT_EQ(station.parameters.DiscountPercentage[1], 12.7f);
}

TEST_F(ConfigurationLoaderTest, MainLoopPeriodBelowOneGivesOneHundred)
{
    openAndLoad();
    // Each pair is a stored value and the expected period: zero, negatives and null fall back to
    // 100, while any value of 1 or more is kept as it is.
    const std::vector<std::pair<QVariant, int>> cases = {{0, 100}, {-5, 100}, {1, 1}, {250, 250}, {QVariant(), 100}};
    for (const auto &[stored, expected] : cases) {
        club->setSetup(QStringLiteral("Main Loop Period"), stored);
        reloadSetup();
        // The stored value is streamed so a failure names its case; a null prints as empty.
        EXPECT_EQ(station.parameters.MainLoopPeriod, expected) << stored.toString().toStdString();
    }
}

TEST_F(ConfigurationLoaderTest, ExternalApplicationRunsNotBeforeOneOClock)
{
    openAndLoad();
    // Only two-digit HH:MM text, after trimming spaces, with hours 00 to 23 and minutes 00 to 59,
    // is read; anything else, and any time before 01:00, gives minute 60. For example, "00:30" is
    // a valid time but comes out as 60, and "9:30" fails for its one-digit hour.
    const std::vector<std::pair<QVariant, int>> cases = {
        {QStringLiteral("00:30"), 60}, {QStringLiteral("23:15"), 23 * 60 + 15},
        {QStringLiteral("01:00"), 60}, {QStringLiteral(" 06:45 "), 6 * 60 + 45},
        {QStringLiteral(""), 60},      {QVariant(), 60},
        {QStringLiteral("25:00"), 60}, {QStringLiteral("9:30"), 60},
        {QStringLiteral("12:60"), 60}, {QStringLiteral("1:234"), 60},
        {QStringLiteral("ab:cd"), 60},
    };
    for (const auto &[text, minute] : cases) {
        club->setSetup(QStringLiteral("BACKPATH"), text);
        reloadSetup();
        EXPECT_EQ(station.parameters.ExternalAppTime.minuteOfDay(), minute) << text.toString().toStdString();
        // Day number 0 means the parameter is a time of day with no date part.
        EXPECT_EQ(station.parameters.ExternalAppTime.dayNumber(), 0);
    }
}

TEST_F(ConfigurationLoaderTest, EndOfDayDateKeepsTheDayAndEmptyMeansYesterday)
{
    openAndLoad();
    // The 14:30 time is set so the test can show it is dropped: only the date of the stored value
    // is kept.
    const DateTime march15 = DateTime::fromDateAndTime(QDate(2025, 3, 15), QTime(14, 30));
    const std::vector<std::pair<QVariant, DateTime>> cases = {
        {QVariant(), DateTime(45999.0)},  // the clock stands on day 46000
        {0.0, DateTime(45999.0)},
        {march15.days(), DateTime::fromDate(QDate(2025, 3, 15))},
    };
    for (const auto &[stored, expected] : cases) {
        club->setSetup(QStringLiteral("End of Day Date"), stored);
        reloadSetup();
        EXPECT_EQ(station.parameters.EndOfDayDate, expected) << stored.toString().toStdString();
    }
}

TEST_F(ConfigurationLoaderTest, OpponentLogonIsBitOneOfLightSense)
{
    openAndLoad();
    // Only bit value 1 sets OpponentLogon, so 2 gives false and 3 gives true, while LightSense
    // keeps the whole stored number.
    for (const auto &[lightSense, expected] :
         std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}, {3, true}}) {
        club->setSetup(QStringLiteral("LIGHTSENSE"), lightSense);
        reloadSetup();
        EXPECT_EQ(station.parameters.OpponentLogon, expected) << lightSense;
        EXPECT_EQ(station.parameters.LightSense, lightSense);
    }
}

TEST_F(ConfigurationLoaderTest, LoadKeepsTheStationValuesAndClearsTheOfficeLogon)
{
    openAndLoad();
    // Set before the load to show that SetupParameters keeps values the station holds itself, such
    // as its name and court lights, while it always clears OfficeLogon.
    station.parameters.CourtLights = QStringLiteral("1100");
    station.parameters.OfficeLogon = true;
    // The spy is made after openAndLoad, so it counts only the emissions of this one call.
    QSignalSpy loaded(loader.get(), &ConfigurationLoader::parametersLoaded);
    loader->SetupParameters();
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(station.parameters.StationName, QStringLiteral("OFFICE1"));
    EXPECT_EQ(station.parameters.CourtLights, QStringLiteral("1100"));
    EXPECT_FALSE(station.parameters.OfficeLogon);
}

// (A club without its Setup row is refused at the start; here the row goes while the station runs.)
TEST_F(ConfigurationLoaderTest, EmptySetupTableGivesTheRuleDefaults)
{
    openAndLoad();
    // The row is removed behind the data module's back; the requery in reloadSetup then finds no
    // row at all.
    club->exec(QStringLiteral("DELETE FROM \"Setup\""));
    // NoOfCourts is set to 4 first so that reading 0 afterwards proves the load overwrote it
    // rather than leaving it.
    station.parameters.NoOfCourts = 4;
    reloadSetup();
    EXPECT_EQ(station.parameters.NoOfCourts, 0);
    EXPECT_EQ(station.parameters.MainLoopPeriod, 100);
    EXPECT_EQ(station.parameters.ExternalAppTime.minuteOfDay(), 60);
    EXPECT_EQ(station.parameters.EndOfDayDate, DateTime(45999.0));
    EXPECT_EQ(station.parameters.MemberKeyField, QStringLiteral("Mem_No"));
}

// --- courts ---

TEST_F(ConfigurationLoaderTest, CourtsTakeTheirRowsWithDefaults)
{
    // GAMETIME is the fallback for a court whose Default Duration is 0.
    club->setSetup(QStringLiteral("GAMETIME"), 45);
    // Court 1 gets zero duration and zero opponents to bring out the defaults, while court 2 gets
    // explicit values for every mapped column.
    club->exec(
        QStringLiteral("UPDATE \"COURTS\" SET \"Default Duration\" = 0, \"No Of Opponents\" = 0 WHERE \"Id\" = 1"));
    club->exec(QStringLiteral("UPDATE \"COURTS\" SET \"Default Duration\" = 30, \"No Of Opponents\" = 3, "
                              "\"Computer Name\" = 'court-pc', \"Relay Output\" = 7, \"Override Input\" = 2, "
                              "\"COURTDESC\" = 'Glass', \"ICANCEL5\" = 4.5, \"VISITOR2\" = 0.2 WHERE \"Id\" = 2"));
    openAndLoad();
    loader->SetupParameters();
    // Made after SetupParameters, so the spy counts only the SetupCourts call.
    QSignalSpy loaded(loader.get(), &ConfigurationLoader::courtsLoaded);
    loader->SetupCourts();

    // station.courts is indexed from 0 while the rows' Id starts at 1, so courts[0] holds row Id
    // 1.
    ASSERT_EQ(station.courts.size(), 4u);  // a new club has four courts
    EXPECT_EQ(loaded.count(), 1);
    const TCourts &one = station.courts[0];
    EXPECT_EQ(one.DefaultDuration, 45);
    // Zero opponent places are read as 1.
    EXPECT_EQ(one.NoOfOpponents, 1);
    EXPECT_EQ(one.ComputerName, QStringLiteral("OFFICE1"));  // master: empty means this station
    const TCourts &two = station.courts[1];
    EXPECT_EQ(two.CourtDesc, QStringLiteral("Glass"));
    EXPECT_EQ(two.DefaultDuration, 30);
    EXPECT_EQ(two.NoOfOpponents, 3);
    // The stored 'court-pc' is upper-cased on load.
    EXPECT_EQ(two.ComputerName, QStringLiteral("COURT-PC"));
    EXPECT_EQ(two.RelayOutput, 7);
    EXPECT_EQ(two.OverrideInput, 2);
    // The column suffix is the array index here too, and the values are compared as floats.
    EXPECT_EQ(two.ICancel[5], 4.5f);
    EXPECT_EQ(two.Visitor[2], 0.2f);
    // The clock does not move during the load, so LoadTime equals now exactly.
    EXPECT_EQ(two.LoadTime, clock.now());
}

TEST_F(ConfigurationLoaderTest, TariffsAreSinglePrecisionAndCostsRoundFromThem)
{
    club->exec(QStringLiteral("UPDATE \"COURTS\" SET \"RATEPMIN1\" = 0.1, \"BOOKING3\" = 12.35 WHERE \"Id\" = 1"));
    openAndLoad();
    loader->SetupParameters();
    loader->SetupCourts();
    const TCourts &court = station.courts[0];
    EXPECT_EQ(court.RatePMin[1], 0.1f);
    EXPECT_NE(double(court.RatePMin[1]), 0.1);
    EXPECT_EQ(court.Booking[3], 12.35f);
    // 0.1f is a hair above 0.1: 45 minutes cost 4.50 after rounding, as from the double.
    EXPECT_DOUBLE_EQ(RoundDecimal(double(court.RatePMin[1]) * 45), 4.5);
    // 12.35f widens to about 12.3500003815, which RoundDecimal brings back to 12.35.
    EXPECT_DOUBLE_EQ(RoundDecimal(double(court.Booking[3])), 12.35);
}

TEST_F(ConfigurationLoaderTest, EmptyCourtStationStaysEmptyOnASlave)
{
    // On a slave, an empty computer name is not filled with this station's name, unlike on the
    // master.
    openAndLoad(false);
    loader->SetupParameters();
    loader->SetupCourts();
    EXPECT_TRUE(station.courts[0].ComputerName.isEmpty());
}

TEST_F(ConfigurationLoaderTest, ReloadResetsTheSessionFieldsButKeepsTheLights)
{
    openAndLoad();
    loader->SetupParameters();
    loader->SetupCourts();
    // The session fields are set by hand and the clock is moved 90 seconds, so a fresh LoadTime
    // can be told apart from the first one.
    TCourts &court = station.courts[2];
    court.LightsOn = true;
    court.UsageBookmark = 17;
    court.MemberNo = 1001;
    court.BookingMemberNo = 1002;
    court.SlotCode = 3;
    clock.advanceSeconds(90);
    loader->SetupCourts();
    EXPECT_TRUE(court.LightsOn);
    // UsageBookmark is cleared to no value, MemberNo and BookingMemberNo to 0, and SlotCode to -1
    // rather than 0.
    EXPECT_FALSE(court.UsageBookmark.has_value());
    EXPECT_EQ(court.MemberNo, 0);
    EXPECT_EQ(court.BookingMemberNo, 0);
    EXPECT_EQ(court.SlotCode, -1);
    EXPECT_EQ(court.LoadTime, clock.now());
}

TEST_F(ConfigurationLoaderTest, CourtsTableIsLeftFilteredToTheCourtsInUse)
{
    openAndLoad();
    loader->SetupParameters();
    loader->SetupCourts();
    // After the load, the courts dataset is filtered down to the NoOfCourts rows.
    EXPECT_TRUE(data->CourtsTable().filtered());
    EXPECT_EQ(data->CourtsTable().recordCount(), 4);
}

TEST_F(ConfigurationLoaderTest, AMissingCourtRowGivesAnEmptyCourtAndMovesNoOther)
{
    // Row Id 2 is deleted so that court 2 has no row, while court 3 is given values that must stay
    // at index 2.
    club->exec(QStringLiteral("DELETE FROM \"COURTS\" WHERE \"Id\" = 2"));
    club->exec(QStringLiteral("UPDATE \"COURTS\" SET \"COURTDESC\" = 'Three', \"Relay Output\" = 3 WHERE \"Id\" = 3"));
    openAndLoad();
    loader->SetupParameters();
    loader->SetupCourts();
    ASSERT_EQ(station.courts.size(), 4u);
    EXPECT_TRUE(station.courts[1].CourtDesc.isEmpty());
    EXPECT_EQ(station.courts[1].RelayOutput, 0);  // no relay: its sessions switch nothing
    EXPECT_EQ(station.courts[1].RatePMin[1], 0.0f);
    // Even with no row, the default duration falls back to GameTime and opponent places to 1.
    EXPECT_EQ(station.courts[1].DefaultDuration, station.parameters.GameTime);
    EXPECT_EQ(station.courts[1].NoOfOpponents, 1);
    EXPECT_EQ(station.courts[2].CourtDesc, QStringLiteral("Three"));
    EXPECT_EQ(station.courts[2].RelayOutput, 3);
}

TEST_F(ConfigurationLoaderTest, ASetupReloadWithAnotherNumberOfCourtsReloadsTheCourts)
{
    openAndLoad();
    loader->SetupParameters();
    loader->SetupCourts();
    station.courts[0].LightsOn = true;
    QSignalSpy courtsLoaded(loader.get(), &ConfigurationLoader::courtsLoaded);

    // Growing to 6 and shrinking to 2 both reload the courts, and the dataset's filter follows the
    // new count.
    for (int courts : {6, 2}) {
        club->setSetup(QStringLiteral("NOOFCOURT"), courts);
        reloadSetup();
        EXPECT_EQ(station.parameters.NoOfCourts, courts);
        EXPECT_EQ(int(station.courts.size()), courts);
        EXPECT_EQ(data->CourtsTable().recordCount(), courts);
    }
    // One courtsLoaded per changed count; LightsOn on court 1 survives both reloads.
    EXPECT_EQ(courtsLoaded.count(), 2);
    EXPECT_TRUE(station.courts[0].LightsOn);
    // The expected text is the description the new club's row gives court 2.
    EXPECT_EQ(station.courts[1].CourtDesc, QStringLiteral("Court 2"));

    // The same number again leaves the courts alone.
    reloadSetup();
    EXPECT_EQ(courtsLoaded.count(), 2);
}

TEST_F(ConfigurationLoaderTest, SetupBeforeTheFirstCourtLoadDoesNotLoadTheCourts)
{
    openAndLoad();
    QSignalSpy courtsLoaded(loader.get(), &ConfigurationLoader::courtsLoaded);
    // Before any SetupCourts, a Setup load does not build the court list, even though NoOfCourts
    // has changed from empty to 4.
    loader->SetupParameters();
    EXPECT_EQ(courtsLoaded.count(), 0);
    EXPECT_TRUE(station.courts.empty());
}

// --- periods ---

TEST_F(ConfigurationLoaderTest, PeriodsFollowTheTableAndTheCursorReturns)
{
    club->exec(QStringLiteral("UPDATE \"PERIODS\" SET \"DESCRIPT\" = 'Evening', \"Color\" = 255 WHERE \"Id\" = 2"));
    openAndLoad();
    Dataset &periods = data->PeriodsTable();
    // The cursor is put on row Id 4 before the load so the test can check that SetupPeriods leaves
    // it there.
    ASSERT_TRUE(periods.locate(QStringLiteral("Id"), 4));
    QSignalSpy loaded(loader.get(), &ConfigurationLoader::periodsLoaded);
    loader->SetupPeriods();

    // Periods are indexed by row Id from 1; the other texts come from the new club's rows.
    EXPECT_EQ(station.periods[1].Descript, QStringLiteral("Off Peak"));
    EXPECT_EQ(station.periods[2].Descript, QStringLiteral("Evening"));
    EXPECT_EQ(station.periods[2].Color, 255);
    EXPECT_EQ(periods.fieldByName(QStringLiteral("Id")).asInt(), 4);
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(ConfigurationLoaderTest, FewerThanFivePeriodRowsAreMadeUpWithEmptyPeriods)
{
    // With rows 4 and 5 gone, the station still has slots 4 and 5, but they hold empty periods.
    club->exec(QStringLiteral("DELETE FROM \"PERIODS\" WHERE \"Id\" >= 4"));
    openAndLoad();
    loader->SetupPeriods();
    EXPECT_EQ(station.periods[3].Descript, QStringLiteral("Weekend"));
    EXPECT_TRUE(station.periods[4].Descript.isEmpty());
    EXPECT_TRUE(station.periods[5].Descript.isEmpty());
}

// --- levies and pay types ---

TEST_F(ConfigurationLoaderTest, LevyTextsFollowTheLevyNames)
{
    club->setSetup(QStringLiteral("MISCDESC3"), QStringLiteral("Bar"));
    // A second row with code 103 and no FieldName; since it names no member field, the loader must
    // leave its text alone.
    club->exec(QStringLiteral("INSERT INTO \"PayType\" (\"Code\", \"Description\", \"FieldName\") "
                              "VALUES (103, 'Kept text', NULL)"));
    // Code 113 names a member field but is no levy, so its changed text must survive.
    club->exec(QStringLiteral("UPDATE \"PayType\" SET \"Description\" = 'Old' WHERE \"Code\" = 113"));
    openAndLoad();
    loader->SetupParameters();
    loader->SetupLevies();

    // Two rows share code 103, so the query picks the levy row by its non-null FieldName.
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Description\" FROM \"PayType\" WHERE \"Code\" = 103 "
                                         "AND \"FieldName\" IS NOT NULL"))
                  .toString(),
              QStringLiteral("Credit payment - Bar"));
    // Another code tied to the same levy also takes the name Bar, with the debit wording.
    EXPECT_EQ(payTypeText(109), QStringLiteral("Debit invoice - Bar"));
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Description\" FROM \"PayType\" WHERE \"Code\" = 103 "
                                         "AND \"FieldName\" IS NULL"))
                  .toString(),
              QStringLiteral("Kept text"));
    EXPECT_EQ(payTypeText(113), QStringLiteral("Old"));  // names a field, but is no levy

    // One entry per row that names a member field, upper-cased, in table order.
    ASSERT_EQ(station.levyFields.size(), 14u);
    EXPECT_EQ(station.levyFields.front().FieldName, QStringLiteral("PAYMISC1"));
    EXPECT_EQ(station.levyFields.front().Code, 101);
    // The interest row has no fixed place in the list, so the whole list is searched for it.
    bool hasInterest = false;
    for (const TLevyFieldDetails &levy : station.levyFields)
        hasInterest |= levy.FieldName == QStringLiteral("INTEREST") && levy.Code == 113;
    EXPECT_TRUE(hasInterest);
}

TEST_F(ConfigurationLoaderTest, ALevyRowThatCannotBeWrittenIsLeftAndTheWalkGoesOn)
{
    club->setSetup(QStringLiteral("MISCDESC1"), QStringLiteral("Bar"));
    club->setSetup(QStringLiteral("MISCDESC3"), QStringLiteral("Squash balls"));
    club->setSetup(QStringLiteral("MISCDESC4"), QStringLiteral("Lockers"));
    // The row of code 103 refuses every write, as a row held by another station.
    club->refuseWrites(QStringLiteral("hold103"), QStringLiteral("UPDATE"), QStringLiteral("PayType"),
                       RawConnection::Fault::Locked, QStringLiteral("OLD.\"Code\" = 103"));
    // Read before the station opens, so the check compares against the text the refused row keeps.
    const QString before = payTypeText(103);
    openAndLoad();
    loader->SetupParameters();
    loader->SetupLevies();

    EXPECT_EQ(payTypeText(101), QStringLiteral("Credit payment - Bar"));
    EXPECT_EQ(payTypeText(103), before);
    // Code 104 comes after the refused 103 and is still updated, so one failure does not stop the
    // walk.
    EXPECT_EQ(payTypeText(104), QStringLiteral("Credit payment - Lockers"));
    // The refused row still counts in levyFields, which keeps all 14 entries.
    EXPECT_EQ(station.levyFields.size(), 14u);
    // The failed edit is undone, leaving PayType in Browse rather than stuck in Edit for the next
    // row.
    EXPECT_EQ(data->PayTypeTable().state(), Dataset::State::Browse);
    // Exactly one logbook line, naming the code and the table of the refused row.
    ASSERT_EQ(logbook.size(), 1);
    EXPECT_TRUE(logbook.front().startsWith(QStringLiteral("Pay type [103] of table PayType not updated")))
        << logbook.front().toStdString();
}

TEST_F(ConfigurationLoaderTest, FixedPayTypeTextsAreRestored)
{
    // Code 40 carries one of the program's fixed texts and code 7 does not; 121 is deleted so it
    // has to be added again.
    club->exec(QStringLiteral("UPDATE \"PayType\" SET \"Description\" = 'Changed' WHERE \"Code\" IN (40, 7)"));
    club->exec(QStringLiteral("DELETE FROM \"PayType\" WHERE \"Code\" = 121"));
    // InternetType texts are restored the same way: one is changed and one deleted.
    club->exec(QStringLiteral("UPDATE \"InternetType\" SET \"Description\" = 'x' WHERE \"Code\" = 502"));
    club->exec(QStringLiteral("DELETE FROM \"InternetType\" WHERE \"Code\" = 503"));
    openAndLoad();
    loader->CheckPaymentTypes();

    EXPECT_EQ(payTypeText(40), QStringLiteral("Monthly Account Balance"));
    EXPECT_EQ(payTypeText(7), QStringLiteral("Changed"));  // not one of the program's own texts
    EXPECT_EQ(payTypeText(121), QStringLiteral("Internet Subs Payment"));
    EXPECT_EQ(payTypeRows(121), 1);
    EXPECT_EQ(payTypeRows(40), 1);
    // Code 33 was not touched by the test, yet it holds its fixed text after the check.
    EXPECT_EQ(payTypeText(33), QStringLiteral("Reversal of Internet Lights Payment"));
    const auto internetText = [this](int code) {
        return club->value(QStringLiteral("SELECT \"Description\" FROM \"InternetType\" WHERE \"Code\" = ?"), {code})
            .toString();
    };
    EXPECT_EQ(internetText(502), QStringLiteral("Booking rejected - Invalid court number"));
    EXPECT_EQ(internetText(503), QStringLiteral("Booking rejected - Booking date&time expired"));

    // Running it again adds nothing.
    loader->CheckPaymentTypes();
    // The second run finds code 121 present and adds no duplicate.
    EXPECT_EQ(payTypeRows(121), 1);
}

TEST_F(ConfigurationLoaderTest, PaymentTypesGoOnPastARowThatCannotBeWritten)
{
    club->exec(QStringLiteral("UPDATE \"PayType\" SET \"Description\" = 'Changed' WHERE \"Code\" IN (40, 41)"));
    // Only code 40 is locked, so code 41 is still restored and a single logbook line is written.
    club->refuseWrites(QStringLiteral("hold40"), QStringLiteral("UPDATE"), QStringLiteral("PayType"),
                       RawConnection::Fault::Locked, QStringLiteral("OLD.\"Code\" = 40"));
    openAndLoad();
    loader->CheckPaymentTypes();
    EXPECT_EQ(payTypeText(40), QStringLiteral("Changed"));
    EXPECT_EQ(payTypeText(41), QStringLiteral("Weekly Account Balance"));
    EXPECT_EQ(logbook.size(), 1);
}

// --- start-up order ---

TEST_F(ConfigurationLoaderTest, DataInitRunsEveryStepInItsOrder)
{
    openAndLoad();
    QStringList steps;
    ConfigurationLoader::Hooks &h = loader->hooks();
    // Each hook records its name and checks that dataInitialised is still false, which shows the
    // flag is set only after every step has run.
    const auto step = [&steps, this](const char *name) {
        return [&steps, name, this] {
            steps << QString::fromLatin1(name);
            EXPECT_FALSE(station.dataInitialised) << name;
        };
    };
    h.SetUpTables = step("SetUpTables");
    h.SetupKeyPads = step("SetupKeyPads");
    h.SetupComPorts = step("SetupComPorts");
    h.SetupCardFormats = step("SetupCardFormats");
    h.SetupDigitalIO = step("SetupDigitalIO");
    h.SetupTimers = step("SetupTimers");
    h.SetupWINKeys = step("SetupWINKeys");
    // The steps that keep their own code are traced through the signals they emit.
    QObject::connect(loader.get(), &ConfigurationLoader::parametersLoaded, [&] { steps << "SetupParameters"; });
    QObject::connect(loader.get(), &ConfigurationLoader::periodsLoaded, [&] { steps << "SetupPeriods"; });
    QObject::connect(loader.get(), &ConfigurationLoader::courtsLoaded, [&] { steps << "SetupCourts"; });
    QObject::connect(loader.get(), &ConfigurationLoader::leviesLoaded, [&] { steps << "SetupLevies"; });
    // The pay type texts are seeded between the booking grid and the report source.
    club->exec(QStringLiteral("UPDATE \"PayType\" SET \"Description\" = 'x' WHERE \"Code\" = 42"));
    // PayType 42 still holds the test's 'x' here, so the payment types have not been checked yet;
    // the report step then finds the fixed text restored.
    h.SetupBookingGrid = [&] {
        steps << "SetupBookingGrid";
        EXPECT_EQ(payTypeText(42), QStringLiteral("x"));
    };
    h.SelectReportDatabase = [&] {
        steps << "SelectReportDatabase";
        EXPECT_EQ(payTypeText(42), QStringLiteral("Daily Account Balance"));
        EXPECT_FALSE(station.dataInitialised);
    };

    loader->DataInit();

    // The expected order puts periods before the key pads, courts after the card formats, and
    // levies after the timers.
    EXPECT_EQ(steps, QStringList({"SetUpTables", "SetupParameters", "SetupPeriods", "SetupKeyPads", "SetupComPorts",
                                  "SetupCardFormats", "SetupCourts", "SetupDigitalIO", "SetupTimers", "SetupLevies",
                                  "SetupWINKeys", "SetupBookingGrid", "SelectReportDatabase"}));
    EXPECT_TRUE(station.dataInitialised);
    EXPECT_EQ(station.courts.size(), 4u);
    // Periods, like the courts, are loaded from the club's real rows.
    EXPECT_EQ(station.periods[5].Descript, QStringLiteral("Coaching"));
}

TEST_F(ConfigurationLoaderTest, DataInitWithoutHooksLoadsEverything)
{
    openAndLoad();
    // With no hook replaced, every default step runs, and dataInitialised is emitted once at the
    // end.
    QSignalSpy done(loader.get(), &ConfigurationLoader::dataInitialised);
    loader->DataInit();
    EXPECT_EQ(done.count(), 1);
    EXPECT_TRUE(station.dataInitialised);
    EXPECT_EQ(station.parameters.NoOfCourts, 4);
    EXPECT_EQ(station.courts.size(), 4u);
    EXPECT_FALSE(station.levyFields.empty());
}

// --- configuration page helpers ---

TEST_F(ConfigurationLoaderTest, BookingGridShowsTheColumnsOfTheCourtsInUse)
{
    openAndLoad();
    // NoOfCourts is set by hand so visibility depends on it and not on Setup.
    station.parameters.NoOfCourts = 4;
    struct Case {
        bool multiSOT;
        const char *column;
        bool visible;
    };
    // CourtCode columns show up to NoOfCourts whatever MultiSOT says; StartTime columns beyond the
    // first show only with MultiSOT on; the two weekday columns always show.
    const Case cases[] = {
        {false, "CourtCode1", true},      {false, "CourtCode4", true}, {false, "CourtCode5", false},
        {false, "CourtCode10", false},    {false, "StartTime1", true}, {false, "StartTime2", false},
        {false, "StartTime4", false},     {true, "StartTime4", true},  {true, "StartTime5", false},
        {true, "StartTime10", false},     {true, "CourtCode3", true},  {false, "Day Of Week", true},
        {false, "DOW Description", true},
    };
    for (const Case &c : cases) {
        station.parameters.MultiSOT = c.multiSOT;
        EXPECT_EQ(loader->BookingColumnVisible(QString::fromLatin1(c.column)), c.visible)
            << c.column << " MultiSOT " << c.multiSOT;
    }
    // With ten courts, the two-digit suffix counts as 10, so the columns for court 10 show.
    station.parameters.NoOfCourts = 10;
    station.parameters.MultiSOT = true;
    EXPECT_TRUE(loader->BookingColumnVisible(QStringLiteral("StartTime10")));
    EXPECT_TRUE(loader->BookingColumnVisible(QStringLiteral("CourtCode10")));
}

TEST_F(ConfigurationLoaderTest, PeriodColourChangeEditsTheRowOnlyWhenItDiffers)
{
    openAndLoad();
    Dataset &periods = data->PeriodsTable();
    ASSERT_TRUE(periods.locate(QStringLiteral("Id"), 2));
    const int current = periods.fieldByName(QStringLiteral("Color")).asInt();
    // The same colour as the stored one leaves the row in Browse, with no edit opened.
    loader->PeriodColorChange(current);
    EXPECT_EQ(periods.state(), Dataset::State::Browse);

    // A different colour opens an edit holding the new value but does not post it; the test posts
    // it itself to see it reach the file.
    loader->PeriodColorChange(0x123456);
    EXPECT_EQ(periods.state(), Dataset::State::Edit);
    EXPECT_EQ(periods.fieldByName(QStringLiteral("Color")).asInt(), 0x123456);
    periods.post();
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Color\" FROM \"PERIODS\" WHERE \"Id\" = 2")).toInt(), 0x123456);
}

}  // namespace
