/*
 * Loads the station's configuration from the club database into the Station object and announces
 * each part with a signal. DataInit runs the fixed start-up order, mixing its own loaders
 * (parameters, periods, courts, levies, payment types) with hooks set by the layers above.
 * Parameters come first because the court, levy and booking-column code reads them: number of
 * courts, game time, levy descriptions and MultiSOT. Each loader returns early, keeping what is
 * loaded, when its table is inactive. Writes to the payment-type tables go through writeRow, so a
 * refused or locked row is logged or skipped and start-up goes on.
 */
#include "station/ConfigurationLoader.h"

#include "database/CourtNumbers.h"
#include "database/Levies.h"
#include "station/ConfigurationRules.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "station/ValidTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

const QString ConfigurationLoader::kKeypadDisabledLine = QStringLiteral("Keypad disabled - see config parameters !");

namespace {

// The external application runs at 01:00 unless Setup names a later time.
constexpr int kEarliestExternalAppMinute = 60;
// "PLAYERPORT" holds the day of the last external-application run less this.
constexpr int kPlayerPortOffset = 32000;

// The values of the current row of a table, converted as the records hold them.
class RowReader {
public:
    // Reads whatever row the table's cursor is on, so values follow table.next(); it keeps a
    // reference and must not outlive the table.
    explicit RowReader(const Dataset &table) : m_table(table) {}

    int integer(const QString &name) const { return field(name).asInt(); }
    // The field's double is narrowed to float, the precision the records keep.
    float single(const QString &name) const { return float(field(name).asDouble()); }
    bool boolean(const QString &name) const { return field(name).asBool(); }
    QString text(const QString &name) const { return field(name).asString(); }
    DateTime dateTime(const QString &name) const { return field(name).asDateTime(); }

    // Builds a numbered field name with nothing in between: numbered("DAYSBOOK", 3) gives
    // "DAYSBOOK3", and numbered("Discount Percentage ", 2) keeps the prefix's trailing space.
    QString numbered(const char *prefix, int n) const { return QString::fromLatin1(prefix) + QString::number(n); }

private:
    Field &field(const QString &name) const { return m_table.fieldByName(name); }
    const Dataset &m_table;
};

// The loaded fields of a court whose COURTS row is missing: no tariffs, no relay, no input.
void clearCourtConfiguration(TCourts &court)
{
    // Only the loaded fields are reset; run-time state such as LightsOn is left for the loop in
    // SetupCourts. Each tariff array becomes value-initialised.
    court.CourtDesc.clear();
    for (auto *tariff : {&court.RatePMin, &court.Booking, &court.Cancel, &court.Penalty, &court.MinCharge,
                         &court.Visitor, &court.IBooking, &court.ICancel})
        *tariff = {};
    court.RelayOutput = 0;
    court.OverrideInput = 0;
    court.ComputerName.clear();
    court.DefaultDuration = 0;
    court.NoOfOpponents = 0;
}

}  // namespace

ConfigurationLoader::ConfigurationLoader(Station &station, SData &data, QObject *parent)
    : QObject(parent), m_station(station), m_data(data)
{
}

// The order matters: periods and courts read parameters loaded just before them, and levies use
// MiscDesc. dataInitialised is set before the signal so its slots already see it.
void ConfigurationLoader::DataInit()
{
    m_hooks.SetUpTables();
    SetupParameters();
    SetupPeriods();
    m_hooks.SetupKeyPads();
    m_hooks.SetupComPorts();
    m_hooks.SetupCardFormats();
    SetupCourts();
    m_hooks.SetupDigitalIO();
    m_hooks.SetupTimers();
    SetupLevies();
    m_hooks.SetupWINKeys();
    m_hooks.SetupBookingGrid();
    CheckPaymentTypes();
    m_hooks.SelectReportDatabase();
    m_station.dataInitialised = true;
    Q_EMIT dataInitialised();
}

void ConfigurationLoader::SetupParameters()
{
    Dataset &table = m_data.SetupTable();
    if (!table.isActive())
        return;  // the connections are closed for an exclusive operation: keep what is loaded
    // A missing field name fails inside fieldByName, so every name below must exist in the Setup
    // table.
    const RowReader row(table);
    TParameters &p = m_station.parameters;

    p.NoOfCourts = row.integer(QStringLiteral("NOOFCOURT"));
    p.CancelTime = row.single(QStringLiteral("CANCELTIME"));
    // DaysBook is indexed by day 1..7; element 0 is not written.
    for (int day = 1; day <= 7; ++day)
        p.DaysBook[day] = row.integer(row.numbered("DAYSBOOK", day));
    p.BDate = row.dateTime(QStringLiteral("B_DATE"));
    p.EDate = row.dateTime(QStringLiteral("E_DATE"));
    p.PenalTime = row.single(QStringLiteral("PENALTIME"));
    p.Receipts = row.boolean(QStringLiteral("RECEIPTS"));
    p.OfficeBook = row.integer(QStringLiteral("OFFICEBOOK"));
    p.AutoNumber = row.boolean(QStringLiteral("AUTONUMBER"));
    p.KeyPad = row.boolean(QStringLiteral("KEYPAD"));
    p.Manual = row.boolean(QStringLiteral("MANUAL"));
    p.TempSave = row.boolean(QStringLiteral("TEMPSAVE"));
    p.EndMonth = row.integer(QStringLiteral("ENDMONTH"));
    p.GameTime = row.integer(QStringLiteral("GAMETIME"));
    p.MaxPeriod = row.integer(QStringLiteral("MAXPERIOD"));
    p.DeadTime = row.integer(QStringLiteral("DEADTIME"));
    p.AheadMin = row.integer(QStringLiteral("AHEADMIN"));
    p.FlashTime = row.single(QStringLiteral("FLASHTIME"));
    p.CodeLength = row.integer(QStringLiteral("CODELENGTH"));
    p.BackPath = row.text(QStringLiteral("BACKPATH"));
    p.Partner = row.boolean(QStringLiteral("PARTNER"));
    p.SplitCosts = row.boolean(QStringLiteral("SPLITCOSTS"));
    p.AccessTime = row.single(QStringLiteral("ACCESSTIME"));
    p.AutoPIN = row.boolean(QStringLiteral("AUTOPIN"));
    p.MultiSOT = row.boolean(QStringLiteral("MULTI_SOT"));
    p.PerCheck = row.integer(QStringLiteral("PERCHECK"));
    p.MonCharge = row.single(QStringLiteral("MONCHARGE"));
    p.ScanPCode = row.boolean(QStringLiteral("SCANPCODE"));
    p.RebootFlag = row.boolean(QStringLiteral("REBOOTFLAG"));
    p.NightLight = row.single(QStringLiteral("NIGHTLIGHT"));
    p.LightSense = row.integer(QStringLiteral("LIGHTSENSE"));
    p.KeyEntry = row.boolean(QStringLiteral("KEYENTRY"));
    for (int n = 1; n <= kLevies; ++n) {
        p.MiscDesc[n] = row.text(row.numbered("MISCDESC", n));
        p.LevyProrata[n] = row.boolean(row.numbered("PRORATA", n));
        p.LevyNew[n] = row.boolean(row.numbered("NEW", n));
        p.LevyAnnual[n] = row.boolean(row.numbered("ANNUAL", n));
        p.LevyDiscount[n] = row.boolean(row.numbered("DISCOUNT", n));
    }
    p.Remarks = row.text(QStringLiteral("REMARKS"));
    p.Remarks1 = row.text(QStringLiteral("REMARKS1"));
    p.Remarks2 = row.text(QStringLiteral("REMARKS2"));
    for (int n = 1; n <= 3; ++n) {
        // These field names include a space before the number, as in "Discount Date 3".
        p.DiscountPercentage[n] = row.single(row.numbered("Discount Percentage ", n));
        p.DiscountDate[n] = row.dateTime(row.numbered("Discount Date ", n));
    }
    p.MinimumSubsAmount = row.single(QStringLiteral("Minimum Subs Amount"));
    p.EndOfYearDate = row.dateTime(QStringLiteral("End of Year Date"));
    p.BackupDataPath = row.text(QStringLiteral("Backup Data Path"));
    p.BackupServerName = row.text(QStringLiteral("Backup Server Name"));
    p.YearsOfDeletedData = row.integer(QStringLiteral("Years of Deleted Data"));
    p.DefaultSaveDataPath = row.text(QStringLiteral("Default Save Data Path"));
    p.SaveCompactDatabase = row.boolean(QStringLiteral("Save Compact Database"));
    p.AvailableDaysOfData = row.integer(QStringLiteral("Available Days of Data"));
    p.MaxEMailsPerBatch = row.integer(QStringLiteral("Max eMails per Batch"));
    p.MaxAddressPerMail = row.integer(QStringLiteral("Max Address per Mail"));
    p.UserPin = row.boolean(QStringLiteral("UserPin"));

    TClubDetails &club = p.ClubDetails;
    club.Customer = row.text(QStringLiteral("CUSTOMER"));
    club.WebAddress = row.text(QStringLiteral("Web Address"));
    club.EMailAddress = row.text(QStringLiteral("EMail Address"));
    club.BankName = row.text(QStringLiteral("Bank Name"));
    club.BankBranch = row.text(QStringLiteral("Bank Branch"));
    club.BankBranchCode = row.text(QStringLiteral("Bank Branch Code"));
    club.BankAccountNumber = row.text(QStringLiteral("Bank Account Number"));
    club.Address1 = row.text(QStringLiteral("ADDRESS1"));
    club.Address2 = row.text(QStringLiteral("ADDRESS2"));
    club.Code = row.text(QStringLiteral("CODE"));
    club.TelNumber = row.text(QStringLiteral("TELNUMBER"));
    club.FaxNumber = row.text(QStringLiteral("FAXNUMBER"));
    club.CellNumber = row.text(QStringLiteral("CELLNUMBER"));
    club.POBox1 = row.text(QStringLiteral("POBOX1"));
    club.POBox2 = row.text(QStringLiteral("POBOX2"));
    club.POCode = row.text(QStringLiteral("POCODE"));
    club.POPServer = row.text(QStringLiteral("POP Server"));
    club.SMTPServer = row.text(QStringLiteral("SMTP Server"));
    club.EmailUserName = row.text(QStringLiteral("Email User Name"));
    club.EmailUserPassword = row.text(QStringLiteral("Email User Password"));
    club.DialUpNetwork = row.text(QStringLiteral("Dial Up Network"));
    // The mail connections; an empty port takes the protocol's own.
    club.SMTPPort = row.integer(QStringLiteral("SMTP Port"));
    // Example: an empty or 0 SMTP Port reads as 0 and becomes 25; POP falls back to 110 the same
    // way.
    if (club.SMTPPort <= 0)
        club.SMTPPort = 25;
    club.POPPort = row.integer(QStringLiteral("POP Port"));
    if (club.POPPort <= 0)
        club.POPPort = 110;
    // Values outside 0..2 take the nearest end: 5 becomes 2, -1 becomes 0.
    club.EMailSecurity = std::clamp(row.integer(QStringLiteral("EMail Security")), 0, 2);

    p.EMailTestAddress = row.text(QStringLiteral("EMail Test Address"));
    p.DaysOfBackup = row.integer(QStringLiteral("Days of Backup"));
    p.LogProgress = row.boolean(QStringLiteral("Log Progress"));
    p.AutoShareCosts = row.boolean(QStringLiteral("Auto Share Costs"));
    // No limit set (or none above 0) is the default limit, never "no limit".
    const float limit = row.single(QStringLiteral("Internet Payment Limit"));
    // A NaN, infinite, zero or negative limit all fall back to the default, so a zero stored limit
    // never lifts the check.
    p.InternetPaymentLimit = std::isfinite(limit) && limit > 0 ? limit : TParameters::kDefaultInternetPaymentLimit;

    // The external application runs once a day at the Setup time, never before 01:00.
    DateTime runTime;
    // The BACKPATH text is what ValidTime reads here. A time it accepts at or after minute 60 is
    // kept (02:15, minute 135, stays); anything earlier or rejected becomes 01:00.
    if (ValidTime(p.BackPath, &runTime) && runTime.minuteOfDay() >= kEarliestExternalAppMinute)
        p.ExternalAppTime = runTime;
    else
        p.ExternalAppTime = DateTime::fromMinutes(kEarliestExternalAppMinute);

    // The stored integer plus 32000 is a day number: PLAYERPORT 13000 gives day 45000 at midnight.
    p.ExternalAppDate = DateTime(double(row.integer(QStringLiteral("PLAYERPORT")) + kPlayerPortOffset));
    const int endOfDay = row.dateTime(QStringLiteral("End of Day Date")).dayNumber();
    // Day 0 means no end of day recorded yet, so yesterday is taken: today's day number less one.
    p.EndOfDayDate = endOfDay == 0 ? DateTime(double(m_station.clock().now().dayNumber() - 1))
                                   : DateTime(double(endOfDay));
    p.MemberKeyField = row.boolean(QStringLiteral("Use Access Number")) ? QStringLiteral("Access Number")
                                                                        : QStringLiteral("Mem_No");
    const int loopPeriod = row.integer(QStringLiteral("Main Loop Period"));
    // Example: 0 or a negative period gives 100; 250 stays 250.
    p.MainLoopPeriod = loopPeriod < 1 ? 100 : loopPeriod;
    // Only bit 0 of LightSense is read here: 5 turns opponent log-on on, 4 leaves it off.
    p.OpponentLogon = (p.LightSense & 1) != 0;
    p.OfficeLogon = false;

    // Listeners see the new parameters before any court change that follows.
    Q_EMIT parametersLoaded();

    // A changed number of courts: the court records follow at once.
    if (m_courtsLoaded && std::size_t(std::max(0, p.NoOfCourts)) != m_station.courts.size())
        SetupCourts();
}

void ConfigurationLoader::SetupCourts()
{
    Dataset &table = m_data.CourtsTable();
    if (!table.isActive())
        return;
    const TParameters &p = m_station.parameters;
    const int count = std::max(0, p.NoOfCourts);

    // Example: 4 courts give the filter "[Id] <= 4", so rows of removed courts are not read. The
    // filter stays on after this method.
    table.setFilterText(QStringLiteral("[Id] <= ") + QString::number(count));
    table.setFiltered(true);
    // Shrinking drops the highest-numbered courts; growing appends default-constructed records for
    // the new ones.
    m_station.courts.resize(std::size_t(count));  // courts that stay keep LightsOn
    std::vector<bool> found(std::size_t(count), false);

    const RowReader row(table);
    const DateTime now = m_station.clock().now();
    for (table.first(); !table.eof(); table.next()) {
        // Each row goes to the court its Id numbers, so a missing row moves no other court.
        const int id = row.integer(QStringLiteral("Id"));
        // A row whose Id is 0, negative or above the count is skipped, as the filter may not
        // exclude every such row.
        if (id < 1 || id > count)
            continue;
        TCourts &court = m_station.courts[std::size_t(id - 1)];
        found[std::size_t(id - 1)] = true;
        court.CourtDesc = row.text(QStringLiteral("CourtDesc"));
        for (int period = 1; period <= kTariffPeriods; ++period) {
            court.RatePMin[period] = row.single(row.numbered("RatePMin", period));
            court.Booking[period] = row.single(row.numbered("Booking", period));
            court.Cancel[period] = row.single(row.numbered("Cancel", period));
            court.Penalty[period] = row.single(row.numbered("Penalty", period));
            court.MinCharge[period] = row.single(row.numbered("MinCharge", period));
            court.Visitor[period] = row.single(row.numbered("Visitor", period));
            court.IBooking[period] = row.single(row.numbered("IBooking", period));
            court.ICancel[period] = row.single(row.numbered("ICancel", period));
        }
        court.DefaultDuration = row.integer(QStringLiteral("Default Duration"));
        // A value stored before the rule held it to 0..3 takes the nearest allowed.
        court.NoOfOpponents =
            std::clamp(row.integer(QStringLiteral("No Of Opponents")), 0, ConfigurationRules::kMaxOpponents);
        court.RelayOutput = row.integer(QStringLiteral("Relay Output"));
        court.OverrideInput = row.integer(QStringLiteral("Override Input"));
        // Upper-cased so later comparisons with station names do not depend on how the name was
        // typed.
        court.ComputerName = row.text(QStringLiteral("Computer Name")).toUpper();
    }

    // Runs over every court, found or not, so the defaults and the reset below reach courts that
    // have no row.
    for (int index = 0; index < count; ++index) {
        TCourts &court = m_station.courts[std::size_t(index)];
        if (!found[std::size_t(index)])
            clearCourtConfiguration(court);
        // A duration of 0 takes the game time, so a court with no row plays GameTime minutes.
        if (court.DefaultDuration == 0)
            court.DefaultDuration = p.GameTime;
        // Held to at least 1 after the clamp to 0..kMaxOpponents, so the loaded range is
        // 1..kMaxOpponents.
        court.NoOfOpponents = std::max(1, court.NoOfOpponents);
        // On the master station a court with no computer name takes the master's own station name.
        if (m_station.isMaster && court.ComputerName.isEmpty())
            court.ComputerName = p.StationName;
        // The session check finds the running sessions again (LightsOn keeps its value).
        court.UsageBookmark.reset();
        court.BookingMemberNo = 0;
        court.MemberNo = 0;
        // Slot codes are set to -1 and member numbers to 0 until the session check fills them
        // again.
        court.SlotCode = -1;
        court.NextSlotStart.reset();
        court.NextSlotCode = -1;
        court.LoadTime = now;
    }
    // Leaves the cursor on the first filtered row rather than past the end.
    table.first();
    m_courtsLoaded = true;
    Q_EMIT courtsLoaded();
}

void ConfigurationLoader::SetupPeriods()
{
    Dataset &table = m_data.PeriodsTable();
    if (!table.isActive())
        return;
    // The cursor position is kept and bound controls are held still so reading every row does not
    // move views on the periods table.
    const Dataset::Bookmark remembered = table.bookmark();
    table.disableControls();
    // The rows in table order are the periods 1, 2, ...; a period without a row stays empty.
    PeriodArray<TPeriods> periods;
    const RowReader row(table);
    int period = 1;
    // Stops at the table's end or after the last tariff period, whichever comes first; extra rows
    // are ignored.
    for (table.first(); !table.eof() && IsTariffPeriod(period); table.next())
        periods[period++] = {row.text(QStringLiteral("Descript")), row.integer(QStringLiteral("Color"))};
    // The whole array is replaced, so a period with no row ends up empty instead of keeping an
    // older description.
    m_station.periods = periods;
    if (remembered.valid)
        table.gotoBookmark(remembered);
    table.enableControls();
    Q_EMIT periodsLoaded();
}

// Runs one edit and posts it, returning true on success. A silent Abort is dropped and a
// DatabaseError is logged in category 0; any other exception leaves this method. After a failure,
// a row still being edited or inserted is cancelled, and an error from that cancel is swallowed.
bool ConfigurationLoader::writeRow(Dataset &table, int code, const std::function<void()> &assign)
{
    try {
        assign();
        table.post();
        return true;
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        m_station.AddLogbookEntry(
            QStringLiteral("Pay type [%1] of table %2 not updated - %3").arg(code).arg(table.tableName(), e.message()),
            0);
    }
    if (table.state() == Dataset::State::Edit || table.state() == Dataset::State::Insert) {
        try {
            table.cancel();
        } catch (const std::exception &) {
        }
    }
    return false;
}

void ConfigurationLoader::SetupLevies()
{
    // Cleared first, so an inactive table leaves no levy fields; unlike the other loaders this one
    // still emits its signal in that case.
    m_station.levyFields.clear();
    Dataset &table = m_data.PayTypeTable();
    if (!table.isActive()) {
        Q_EMIT leviesLoaded();
        return;
    }
    const TParameters &p = m_station.parameters;
    const RowReader row(table);
    for (table.first(); !table.eof(); table.next()) {
        const QString fieldName = row.text(QStringLiteral("FieldName"));
        if (fieldName.isEmpty())
            continue;
        const int code = row.integer(QStringLiteral("Code"));
        // Recorded before the write, so a row whose description could not be updated still counts
        // as a levy field.
        m_station.levyFields.push_back({fieldName.toUpper(), code});
        // A row another station holds locked keeps its text this time; the start goes on.
        writeRow(table, code, [&] {
            table.edit();
            Field &description = table.fieldByName(QStringLiteral("Description"));
            // Codes 101..106 take MiscDesc[1..6] and 107..112 take the same six (107 gives
            // MiscDesc[1]). Any other code is put into edit and posted with no change.
            if (code >= 101 && code <= 106)
                description.setAsString(QStringLiteral("Credit payment - ") + p.MiscDesc[code - 100]);
            else if (code >= 107 && code <= 112)
                description.setAsString(QStringLiteral("Debit invoice - ") + p.MiscDesc[code - 106]);
        });
    }
    Q_EMIT leviesLoaded();
}

void ConfigurationLoader::CheckPaymentTypes()
{
    using Texts = std::vector<std::pair<int, const char *>>;
    // Each code is found by Code and edited, or appended when absent, so running this at every
    // start never duplicates a code.
    const auto seed = [this](Dataset &table, const Texts &texts) {
        if (!table.isActive())
            return;  // the internet tables may be missing from an older database
        for (const auto &[code, text] : texts) {
            // Code and text are copied into the inner lambda under their own names, so it does not
            // capture the structured bindings.
            writeRow(table, code, [&, code = code, text = text] {
                if (table.locate(QStringLiteral("Code"), code))
                    table.edit();
                else
                    table.append();
                table.fieldByName(QStringLiteral("Code")).setAsInt(code);
                table.fieldByName(QStringLiteral("Description")).setAsString(QString::fromLatin1(text));
            });
        }
    };
    seed(m_data.PayTypeTable(), {
                                    {40, "Monthly Account Balance"},
                                    {41, "Weekly Account Balance"},
                                    {42, "Daily Account Balance"},
                                    {43, "Manual Account Balance"},
                                    {11, "Internet Booking Fee"},
                                    {12, "Internet Cancellation Fee"},
                                    {13, "Internet Lights Payment"},
                                    {121, "Internet Subs Payment"},
                                    {31, "Reversal of Internet Booking Fee"},
                                    {32, "Reversal of Internet Cancellation Fee"},
                                    {33, "Reversal of Internet Lights Payment"},
                                });
    seed(m_data.InternetTypeTable(), {
                                         {501, "Booking rejected - Booking date&time not found"},
                                         {502, "Booking rejected - Invalid court number"},
                                         {503, "Booking rejected - Booking date&time expired"},
                                     });
}

// Decides whether a booking-grid column is shown. Example: with 8 courts "CourtCode10" is hidden;
// "StartTime2" shows only with MultiSOT and at least 2 courts; "CourtCode1" and a name whose
// number does not parse ("CourtCodeX") give 0 and are always shown.
bool ConfigurationLoader::BookingColumnVisible(const QString &fieldName) const
{
    const TParameters &p = m_station.parameters;
    // The court number stands from the tenth character on ("CourtCode10", "StartTime2").
    const auto courtOf = [&fieldName](const QLatin1String &prefix) {
        // A name that is only the prefix, or starts with something else, gives 0, which the range
        // checks below pass over.
        if (!fieldName.startsWith(prefix, Qt::CaseInsensitive) || fieldName.size() <= prefix.size())
            return 0;
        bool ok = false;
        const int court = fieldName.mid(prefix.size()).toInt(&ok);
        return ok ? court : 0;
    };
    const int codeCourt = courtOf(QLatin1String("CourtCode"));
    if (codeCourt >= 2 && codeCourt <= kMaxCourts)
        return codeCourt <= p.NoOfCourts;
    const int startCourt = courtOf(QLatin1String("StartTime"));
    if (startCourt >= 2 && startCourt <= kMaxCourts)
        return p.MultiSOT && startCourt <= p.NoOfCourts;
    return true;
}

// Sets the colour of the current period row. Nothing happens on an inactive or empty table or when
// the colour is already stored. The row is left in edit without posting, so the change is saved
// only when the table is posted.
void ConfigurationLoader::PeriodColorChange(int color)
{
    Dataset &table = m_data.PeriodsTable();
    if (!table.isActive() || table.isEmpty())
        return;
    Field &field = table.fieldByName(QStringLiteral("Color"));
    if (!field.isNull() && field.asInt() == color)
        return;
    if (table.state() != Dataset::State::Edit && table.state() != Dataset::State::Insert)
        table.edit();
    field.setAsInt(color);
}
