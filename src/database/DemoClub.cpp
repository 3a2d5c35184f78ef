/*
 * Seeds a demo club from fixed tables of categories and members, which are turned into rows and
 * handed to a RowWriter. Two hooks also adjust the plain club's Setup and COURTS rows. seedRows
 * writes the categories, then the members, then the weekly booking timetable. Each member row
 * copies the access and booking fields of its category through appendCategoryFields, and any
 * opening credit also gets a ledger row. Member numbers are handed out per initial letter within
 * one run, and each slot's code comes from its day, start minute and court.
 */
#include "database/DemoClub.h"

#include "database/Levies.h"
#include "database/TariffPeriods.h"

#include <QDate>

#include <array>
#include <map>

using namespace ClubSeed;

namespace {

const QString kClubName = QStringLiteral("Riverside Squash Club");
const std::array<const char *, 2> kLevyNames = {"Subscription", "Joining Fee"};
const std::array<const char *, 4> kCourtNames = {"Centre", "Glass", "East", "West"};

struct DemoCategory {
    const char *typeCode;
    const char *sexCode;
    const char *description;
    double subscription;  // levy 1
    double joiningFee;    // levy 2
    bool peakAccess;      // tariff period 2
    int bookingsPerDay;
    int bookingsPerWeek;
};

const std::array<DemoCategory, 4> kDemoCategories = {{
    {"SN", "M", "Senior Men", 600.0, 150.0, true, 2, 7},
    {"SN", "F", "Senior Women", 600.0, 150.0, true, 2, 7},
    {"JN", "M", "Junior Boys", 250.0, 50.0, false, 1, 4},
    {"JN", "F", "Junior Girls", 250.0, 50.0, false, 1, 4},
}};

struct DemoMember {
    const char *surname;
    const char *first;
    const char *sex;
    const char *type;
    int pin;
    double credit;
    bool monitor;
    bool autoLights;  // a booked slot lights itself (off: the member confirms at the terminal)
    int joinedYearsAgo;
    int born;  // year of birth
    const char *street;
    const char *suburb;
    const char *code;
    const char *cellPhone;
};

const std::array<DemoMember, 8> kDemoMembers = {{
    {"Adams", "Peter", "M", "SN", 4711, 120.00, false, true, 12, 1968, "14 Oak Avenue", "Riverside", "7700",
     "082 555 0101"},
    {"Brown", "Susan", "F", "SN", 5823, 85.50, false, true, 8, 1975, "3 Mill Lane", "Riverside", "7700",
     "082 555 0102"},
    {"Clarke", "James", "M", "JN", 6934, 40.00, false, true, 2, 2010, "27 Church Street", "Newlands", "7701",
     "083 555 0103"},
    {"Dlamini", "Thandi", "F", "SN", 7046, 60.00, false, true, 5, 1989, "9 Station Road", "Newlands", "7701",
     "083 555 0104"},
    {"Evans", "Mark", "M", "SN", 8157, 15.00, false, false, 3, 1992, "41 High Street", "Riverside", "7700",
     "084 555 0105"},
    {"Fischer", "Anna", "F", "JN", 9268, 25.00, false, true, 1, 2011, "5 Bridge Close", "Kenwood", "7702",
     "084 555 0106"},
    {"Green", "Robert", "M", "SN", 3579, 200.00, true, true, 20, 1961, "18 Park Drive", "Kenwood", "7702",
     "082 555 0107"},
    {"Hughes", "Claire", "F", "SN", 2468, 0.00, false, true, 6, 1984, "2 Willow Way", "Riverside", "7700",
     "083 555 0108"},
}};

// Matches on both the type code and the sex code; a member who matches no category falls back to
// the first one.
const DemoCategory &categoryOf(const DemoMember &m)
{
    for (const DemoCategory &cat : kDemoCategories)
        if (qstrcmp(cat.typeCode, m.type) == 0 && qstrcmp(cat.sexCode, m.sex) == 0)
            return cat;
    return kDemoCategories.front();
}

// The access, booking and limit fields that a category hands to its members.
void appendCategoryFields(Row &row, const DemoCategory &cat)
{
    row.insert(row.end(), {
                              {"Max_Subs", 0.0},
                              {"Min_Credit", 0.0},
                              {"War_Credit", 20.0},
                              {"BlockBook", flag(false)},
                              {"AutoLights", flag(true)},
                              {"Rep_Inc", flag(true)},
                              {"Lab_Inc", flag(true)},
                              {"PayPerYear", 0},
                              {"Crt_Access", courtAccess(kClubCourts)},
                          });
    // Access to period 2 follows the category's peak flag; every other period is open to all.
    for (int p = 1; p <= kTariffPeriods; ++p)
        row.emplace_back(numbered("Access_", p), flag(p != 2 || cat.peakAccess));
    for (int p = 1; p <= kTariffPeriods; ++p)
        row.emplace_back(numbered("Book_", p), cat.bookingsPerDay);
    for (int p = 1; p <= kTariffPeriods; ++p)
        row.emplace_back(numbered("Week_", p), cat.bookingsPerWeek);
    for (int d = 1; d <= 7; ++d)
        row.emplace_back(numbered("DaysBook", d), -1);  // the club's value for the weekday
    for (int p = 1; p <= kTariffPeriods; ++p)
        row.emplace_back(numbered("ApplyVisitors", p), flag(false));
}

void seedDemoCategories(RowWriter &w)
{
    for (const DemoCategory &cat : kDemoCategories) {
        Row row = {
            {"CodeDesc", QString::fromLatin1(cat.description)},
            {"TypeCode", QString::fromLatin1(cat.typeCode)},
            {"SexCode", QString::fromLatin1(cat.sexCode)},
            {"GenLevy1", cat.subscription},
            {"GenLevy2", cat.joiningFee},
        };
        // Levies above the demo's two are written as zero, so every levy column gets a value.
        for (int n = 3; n <= kLevies; ++n)
            row.emplace_back(numbered("GenLevy", n), 0.0);
        row.emplace_back(QStringLiteral("Discount"), 0.0);
        appendCategoryFields(row, cat);
        w.insert(QStringLiteral("Categories"), row);
    }
}

void seedDemoMembers(RowWriter &w, DateTime now, const QString &operatorName)
{
    // Member numbers as the automatic numbering gives them: a block of 10000 per first letter of
    // the surname, "A" from 10001.
    std::map<QChar, int> lastInBlock;
    for (const DemoMember &m : kDemoMembers) {
        const QString surname = QString::fromLatin1(m.surname);
        const QString first = QString::fromLatin1(m.first);
        const QChar letter = surname.at(0).toUpper();
        int &last = lastInBlock[letter];
        // The first member of a letter starts that letter's block: "A" gives 10000, so the first A
        // member is 10001, the first B member 20001 and the first H member 80001. A second surname
        // with the same letter takes the next number.
        if (last == 0)
            last = (letter.unicode() - u'A') * 10000 + 10000;
        const int memberNumber = ++last;
        // The first initial, a space, then the surname; it names the member on the ledger row.
        const QString shortName = (first.left(1) + QLatin1Char(' ') + surname).trimmed();
        const QString mail = QStringLiteral("%1.%2@example.org").arg(first.toLower(), surname.toLower());
        const DemoCategory &cat = categoryOf(m);

        // Birth month and day are derived from the member number: 10001 gives month 1 + 10001 % 12
        // = 6 and day 1 + 10001 % 28 = 6. The day never exceeds 28, so every month is valid. The
        // entry date is today moved back by the years since joining.
        Row row = {
            {"Surname", surname},
            {"First", first},
            {"Mem_No", double(memberNumber)},
            {"E_Mail_Adr", mail},
            {"Sex", QString::fromLatin1(m.sex)},
            {"Type", QString::fromLatin1(m.type)},
            {"MailList", QStringLiteral("Y")},
            // The name a letter or label greets the member by; the surname follows it there.
            {"MailName", first},
            {"EntryDate", DateTime::fromDate(now.toQDate().addYears(-m.joinedYearsAgo)).days()},
            {"BirthDate", DateTime::fromDate(QDate(m.born, 1 + memberNumber % 12, 1 + memberNumber % 28)).days()},
            {"Address1", QString::fromLatin1(m.street)},
            {"Suburb", QString::fromLatin1(m.suburb)},
            {"City", QStringLiteral("Riverside")},
            {"Code", QString::fromLatin1(m.code)},
            {"CellPhone", QString::fromLatin1(m.cellPhone)},
            {"Labelbit", 0},
            {"HardCopy", flag(true)},
            {"Operator", flag(false)},
            {"DebitOrder", flag(false)},
            {"PostDated", flag(false)},
            {"Blocked", flag(false)},
            {"Monitor", flag(m.monitor)},
            {"S_Code", double(m.pin)},
            {"S_Credit", m.credit},
            {"S_Discount", 0.0},
            {"YearPay", 0},
            {"Access Number", 0},
        };
        for (const char *field : {"SubsOut", "PayOut", "Interest", "Amount"})
            row.emplace_back(QString::fromLatin1(field), 0.0);
        for (int n = 1; n <= kLevies; ++n) {
            row.emplace_back(numbered("PayMisc", n), 0.0);
            row.emplace_back(numbered("InvMisc", n), 0.0);
        }
        // The category's fields are appended after the member's own, and AutoLights is then set to
        // the member's own choice.
        appendCategoryFields(row, cat);
        set(row, QStringLiteral("AutoLights"), flag(m.autoLights));
        w.insert(QStringLiteral("CLUBLIST"), row);

        // Every balance has its ledger row: the opening credit is an office lights payment.
        if (m.credit > 0.0)
            w.insert(QStringLiteral("LightsAccount"), {{"Date", now.days()},
                                                       {"Mem_No", double(memberNumber)},
                                                       {"Name", shortName},
                                                       {"Amount", m.credit},
                                                       {"Balance", m.credit},
                                                       {"Type", 7},
                                                       {"User", operatorName},
                                                       {"Court", 0},
                                                       {"Period", 0},
                                                       {"Reversed", flag(false)}});
    }
}

// The weekly pattern of 40-minute slots from 06:00 to 22:00: off-peak by day, peak on weekday
// evenings, weekend rates on Saturday and Sunday, league evenings on Wednesday on the two back
// courts and coaching on Saturday morning on the last court.
int demoSlotCode(int dayOfWeek, int startMinute, int court)
{
    // Days 1 and 7 count as the weekend. Courts beyond four repeat the pattern of courts 1 to 4,
    // so court 6 gives 2 and court 8 gives 4.
    const bool weekend = dayOfWeek == 1 || dayOfWeek == 7;
    const int courtOfFour = (court - 1) % 4 + 1;
    // The league and coaching slots are tested before the weekend and peak rules. Coaching on day
    // 7 therefore takes code 5 rather than the weekend's 3.
    if (dayOfWeek == 4 && courtOfFour >= 3 && (startMinute == 18 * 60 + 20 || startMinute == 19 * 60))
        return 4;
    if (dayOfWeek == 7 && courtOfFour == 4 && (startMinute == 8 * 60 || startMinute == 8 * 60 + 40))
        return 5;
    if (weekend)
        return 3;
    // Weekday slots starting from 17:00 up to 20:20 take code 2. On the 40-minute grid from 06:00,
    // those are the starts at 17:20, 18:00, 18:40, 19:20 and 20:00.
    if (startMinute >= 17 * 60 && startMinute < 20 * 60 + 20)
        return 2;
    return 1;
}

void seedDemoBookingTimes(RowWriter &w)
{
    constexpr int kFirstStart = 6 * 60;
    constexpr int kLastEnd = 22 * 60;
    constexpr int kSlotMinutes = 40;
    for (int day = 1; day <= 7; ++day) {
        // Slots start every 40 minutes from 06:00 for as long as a slot still ends by 22:00. The
        // last one starts at 21:20, which gives 24 rows per day.
        for (int start = kFirstStart; start + kSlotMinutes <= kLastEnd; start += kSlotMinutes) {
            Row row = {{"Day Of Week", day}};
            // All courts share the same start time in a row; only the code varies from court to
            // court.
            const double timeOfDay = DateTime::fromMinutes(start).days();
            for (int court = 1; court <= kCourtRows; ++court)
                row.emplace_back(numbered("StartTime", court), timeOfDay);
            for (int court = 1; court <= kCourtRows; ++court)
                row.emplace_back(numbered("CourtCode", court), demoSlotCode(day, start, court));
            w.insert(QStringLiteral("BOOKTIME"), row);
        }
    }
}

}  // namespace

namespace DemoClub {

void adjustSetup(Row &row)
{
    // The demo prints a receipt for every office payment (saved as a PDF without a printer).
    set(row, QStringLiteral("RECEIPTS"), flag(true));
    set(row, QStringLiteral("ADDRESS1"), QStringLiteral("1 Riverside Drive"));
    set(row, QStringLiteral("CUSTOMER"), kClubName);
    // Names the first two levies; the other levy descriptions are left as the row has them.
    for (int n = 1; n <= int(kLevyNames.size()); ++n)
        set(row, numbered("MISCDESC", n), QString::fromLatin1(kLevyNames[n - 1]));
    // The demo raises its subscription (levy 1) when a member joins and at every yearly update,
    // and its joining fee (levy 2) when a member joins.
    for (const char *levy : {"NEW1", "NEW2", "ANNUAL1"})
        set(row, QString::fromLatin1(levy), flag(true));
    set(row, QStringLiteral("Player Information"),
        QStringLiteral("Welcome to %1. Log on with your member number and PIN to play, "
                       "book a court or check your account.")
            .arg(kClubName));
    // The demo posts its balance markers monthly, on the 1st.
    set(row, QStringLiteral("End of Month Day"), 1);
}

void adjustCourt(Row &row, int id)
{
    // Only ids 1 to 4 get a name; a higher id keeps whatever description the row already holds.
    // The penalty is set for periods 1 to 3.
    if (id <= int(kCourtNames.size()))
        set(row, QStringLiteral("COURTDESC"), QString::fromLatin1(kCourtNames[id - 1]));
    // The demo charges a booked slot left unused: 10.00 (league and coaching nights aside).
    for (int p = 1; p <= 3; ++p)
        set(row, numbered("PENALTY", p), 10.0);
}

// Categories are written before members, and members before the booking times.
void seedRows(RowWriter &w, DateTime now, const QString &operatorName)
{
    seedDemoCategories(w);
    seedDemoMembers(w, now, operatorName);
    seedDemoBookingTimes(w);
}

}  // namespace DemoClub
