/*
 * Builds the table definitions of the club's databases in one static list and answers lookups on
 * them by name, ignoring case. Each table function creates a TableBuilder, appends fields in
 * order, and adds indexes, value ranges, display widths or a column order. It then moves the
 * finished TableDef out with take(). buildTables runs these functions once, the first time
 * SchemaCatalogue::tables is called, and "Deleted" is copied from the member register, so it must
 * be built after it. Every pointer the lookup methods return points into that static vector, which
 * is never changed afterwards, so the pointers stay valid for the rest of the program.
 */
#include "database/SchemaCatalogue.h"

#include "database/CourtNumbers.h"
#include "database/Levies.h"
#include "database/TariffPeriods.h"

namespace {

using Db = SchemaManager::Database;

// Mask and format strings shared by many fields; kMoney shows two decimal places, kRate four, and
// the masks go to every date, time and court-access field alike.
const QString kDateMask = QStringLiteral("!99/99/0000;1;_");
const QString kTimeMask = QStringLiteral("!90:00;1;_");
const QString kCourtAccessMask = QStringLiteral("!9:9:9:9:9:9:9:9:9:99:;1;_");
const QString kMoney = QStringLiteral("#0.00");
const QString kRate = QStringLiteral("#0.0000");
const QString kShortTime = QStringLiteral("t");

// Builds one table's definition field by field, in order.
class TableBuilder {
public:
    // The database defaults to Courts; only status() passes another one.
    explicit TableBuilder(const QString &name, Db database = Db::Courts)
    {
        m_table.name = name;
        m_table.database = database;
    }

    // Returns a reference to the vector's last element so calls like withLabel can be chained. The
    // next push_back may reallocate and leave that reference dangling, so a chain must end before
    // another field is added.
    FieldDef &field(const QString &name, FieldKind kind, int size = 0)
    {
        // FieldDef::data makes a plain stored field; size 0 is passed for kinds whose width the
        // kind itself fixes.
        m_table.fields.push_back(FieldDef::data(name, kind, size));
        return m_table.fields.back();
    }
    FieldDef &autoInc(const QString &name) { return field(name, FieldKind::AutoInc); }
    // Text fields left without a size get FieldDef::kDefaultTextSize rather than 0.
    FieldDef &text(const QString &name, int size = FieldDef::kDefaultTextSize)
    {
        return field(name, FieldKind::Text, size);
    }
    // Calculated fields are kept apart from stored ones by their role, so columns() leaves them
    // out when no column order is set.
    FieldDef &calculated(const QString &name, FieldKind kind, int size = 0)
    {
        m_table.fields.push_back(FieldDef::calculated(name, kind, size));
        return m_table.fields.back();
    }
    // A lookup: `result` of the row of `table` whose `key` equals this table's `source`.
    FieldDef &lookup(const QString &name, int size, const QString &source, const QString &table, const QString &key,
                     const QString &result, FieldKind kind = FieldKind::Text)
    {
        // lookupOf takes no kind, so the kind is set afterwards. Text is the default, and the
        // "Database Fields" lookups in reportFields pass Long with size 0.
        m_table.fields.push_back(FieldDef::lookupOf(name, source, table, key, result, size));
        m_table.fields.back().kind = kind;
        return m_table.fields.back();
    }

    // Fields prefix + first .. prefix + last; `label` and `format` apply to each, with %1 in the
    // label standing for the number.
    void series(const QString &prefix, int first, int last, FieldKind kind, int size = 0, const QString &label = {},
                const QString &format = {}, const QString &mask = {})
    {
        // Both bounds are inclusive, so series("CODE_", 0, 9, …) adds the ten fields CODE_0 to
        // CODE_9, and a first greater than last adds nothing.
        for (int n = first; n <= last; ++n) {
            // The number is appended straight after the prefix. A prefix ending in a space, such
            // as "Discount Percentage ", gives names like "Discount Percentage 1".
            FieldDef &def = field(prefix + QString::number(n), kind, size);
            // The label is set only when one is given. With "Subs - CR Amount %1" and n = 2 it
            // reads "Subs - CR Amount 2".
            if (!label.isEmpty())
                def.label = label.arg(n);
            // Format and mask are assigned on every field of the series, even when empty, so an
            // empty argument leaves the field with an empty format or mask.
            def.format = format;
            def.mask = mask;
        }
    }

    // Indexes keep the order they are added in, and index() on the table returns the first one
    // whose name matches.
    void index(const QString &name, const QStringList &fields) { m_table.indexes.push_back({name, fields}); }
    // The bounds are whole numbers; courts() passes FieldRange::kNoMaximum where there is no upper
    // limit.
    void range(const QString &field, int minValue, int maxValue)
    {
        m_table.ranges.push_back({field, minValue, maxValue});
    }
    // Widths are kept as name and width pairs, and TableDef::displayWidth answers 0 for a field
    // without one.
    void displayWidth(const QString &field, int width) { m_table.displayWidths.emplace_back(field, width); }
    // Replaces any earlier order. When set, columns() returns exactly these names in this order.
    void columnOrder(const QStringList &names) { m_table.columnOrder = names; }

    // Mutable access for callers that push ready-made FieldDefs, as deleted() does with its
    // copies.
    TableDef &table() { return m_table; }
    // Moves the definition out, so the builder is spent after take(); each table function calls it
    // last, as its return value.
    TableDef take() { return std::move(m_table); }

private:
    TableDef m_table;
};

// Member register -------------------------------------------------------------------------------

TableDef clublist()
{
    // The member register; buildTables relies on it being first, because deleted() copies it from
    // all.front().
    TableBuilder t(QStringLiteral("CLUBLIST"));
    t.autoInc("Id");
    t.text("Surname", 30);
    t.text("First", 30).withLabel("First Name");
    t.field("Mem_No", FieldKind::Double).withLabel("Mem No");
    t.text("Address1", 30).withLabel("Address 1");
    t.text("Address2", 30).withLabel("Address 2");
    t.text("Suburb", 30);
    t.text("City", 20);
    // Schema version 11: a postal code of 10 characters (real ones do not fit in 4).
    t.text("Code", 10).withLabel("Postal Code");
    t.text("POAddress", 60).withLabel("P O Box");
    t.text("Tel_Work", 14).withLabel("Tel Work");
    t.text("Tel_Home", 14).withLabel("Tel Home");
    t.text("Facsimile", 14);
    t.text("CellPhone", 14).withLabel("Cell Phone");
    t.text("E_Mail_Adr", 200).withLabel("eMail Address");
    t.field("BirthDate", FieldKind::DateTime).withLabel("Birthdate").withMask(kDateMask);
    t.text("Sex", 1).withLabel("Gender");
    t.text("Type", 2).withLabel("Category");
    t.text("MailList", 1).withLabel("Include in maillist?");
    t.text("MailName", 30).withLabel("Mail Name");
    t.field("EntryDate", FieldKind::DateTime).withLabel("Date of Entry").withMask(kDateMask);
    t.field("AcceptDate", FieldKind::DateTime).withLabel("Date of Last Activity").withMask(kDateMask);
    t.field("DelDate", FieldKind::DateTime).withLabel("Date Deleted").withMask(kDateMask);
    t.text("Occupation", 60);
    t.text("Comments", 60).withLabel("Comments 1");
    t.text("Comments2", 60).withLabel("Comments 2");
    t.field("Labelbit", FieldKind::Long).withLabel("Label Flag");
    t.field("LabelDate", FieldKind::DateTime).withLabel("Date of Label");
    t.field("HardCopy", FieldKind::Bool).withLabel("Hardcopy?");
    t.field("Operator", FieldKind::Bool).withLabel("Operator?");
    t.field("SubsOut", FieldKind::Double).withLabel("Subs - Last Year Balance").withFormat(kMoney);
    t.field("PayOut", FieldKind::Double).withLabel("Subs - CR Last Year Balance").withFormat(kMoney);
    // One credit and one debit amount per levy, kLevies of each, labelled by levy number.
    t.series("PayMisc", 1, kLevies, FieldKind::Double, 0, "Subs - CR Amount %1", kMoney);
    t.series("InvMisc", 1, kLevies, FieldKind::Double, 0, "Subs - DT Amount %1", kMoney);
    t.field("Interest", FieldKind::Double).withLabel("Subs - Interest").withFormat(kMoney);
    t.field("Amount", FieldKind::Double).withLabel("Subs - Balance").withFormat(kMoney);
    t.field("DebitOrder", FieldKind::Bool).withLabel("Debitorder?");
    t.field("PostDated", FieldKind::Bool).withLabel("Postdated?");
    t.field("S_Code", FieldKind::Double).withLabel("PIN Code");
    t.text("RizoveCode", 6).withLabel("Rizove Code");
    t.field("S_Credit", FieldKind::Double).withLabel("Lights - Balance").withFormat(kMoney);
    t.field("S_Discount", FieldKind::Double).withLabel("Lights - % Discount").withFormat(kMoney);
    t.field("Max_Subs", FieldKind::Double).withLabel("Subs - Exclude Limit");
    t.field("War_Credit", FieldKind::Double).withLabel("Lights - Warning Limit");
    t.field("Min_Credit", FieldKind::Double).withLabel("Lights - Exclude Limit");
    t.text("Crt_Access", 30).withLabel("Access to Courts").withMask(kCourtAccessMask);
    t.field("Blocked", FieldKind::Bool).withLabel("Blocked?");
    t.field("AutoLights", FieldKind::Bool).withLabel("Automatic Lights?");
    t.field("BlockBook", FieldKind::Bool).withLabel("Allow Block Bookings?");
    t.field("Monitor", FieldKind::Bool).withLabel("Court Monitor?");
    t.field("Rep_Inc", FieldKind::Bool).withLabel("Include in Reports?");
    t.field("Lab_Inc", FieldKind::Bool).withLabel("Include in Labels?");
    t.field("PayPerYear", FieldKind::Short).withLabel("Lights - Payments per Year");
    t.field("LastPay", FieldKind::DateTime).withLabel("Lights - Date of Last Payment");
    t.field("YearPay", FieldKind::Short).withLabel("Lights - Payments to Date");
    // Three series per tariff period, so their count follows kTariffPeriods; each label carries
    // the period number.
    t.series("Access_", 1, kTariffPeriods, FieldKind::Bool, 0, "Access - Period Type %1?");
    t.series("Book_", 1, kTariffPeriods, FieldKind::Short, 0, "Bookings per day - Period Type %1");
    t.series("Week_", 1, kTariffPeriods, FieldKind::Short, 0, "Bookings per week - Period Type %1");
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // Day fields are numbered 1 to 7 while the name table is indexed from 0, hence days[d - 1].
    // DaysBook1 gets the "Sun" label and DaysBook7 "Sat".
    for (int d = 1; d <= 7; ++d)
        t.field(QStringLiteral("DaysBook%1").arg(d), FieldKind::Short)
            .withLabel(QStringLiteral("Days of bookings - ") + QLatin1String(days[d - 1]));
    // The name holds a space, unlike the other member fields, and lookups must use it as written,
    // though case is ignored.
    t.field("Access Number", FieldKind::Long);
    t.series("ApplyVisitors", 1, kTariffPeriods, FieldKind::Bool, 0, "Restrict Visitors - Period Type %1?");
    // The only index of the member register, on the member number alone.
    t.index("Member Number", {"Mem_No"});
    // A discount is kept between 0 and 100.
    t.range("S_Discount", 0, 100);
    return t.take();
}

// The member register's fields without labels and masks: a removed member keeps every value
// (schema version 6 added the visitor restrictions and widened the e-mail address to 200).
TableDef deleted(const TableDef &members)
{
    // Built from the fields alone. The ranges and indexes of the member register, such as the
    // S_Discount range and "Member Number", are not carried over.
    TableBuilder t(QStringLiteral("Deleted"));
    for (const FieldDef &def : members.fields) {
        // Each copy keeps the name, kind, size, role and format of its source; only the label and
        // mask are cleared.
        FieldDef copy = def;
        copy.label.clear();
        copy.mask.clear();
        // The builder has no call that appends a prepared FieldDef, so the copy goes straight into
        // the table's fields.
        t.table().fields.push_back(copy);
    }
    // Id is the last key, so removed members who share a surname and first name still sort in a
    // fixed order.
    t.index("Surname First", {"Surname", "First", "Id"});
    return t.take();
}

TableDef categories()
{
    // A category's defaults for the member fields of the same names (Max_Subs, Crt_Access,
    // Access_, Book_ and the like), without labels.
    TableBuilder t(QStringLiteral("Categories"));
    t.autoInc("Id");
    t.text("CodeDesc", 30);
    t.text("TypeCode", 2);
    t.text("SexCode", 1);
    // The levy amounts use the money format with no label, so the empty label argument keeps them
    // unlabelled.
    t.series("GenLevy", 1, kLevies, FieldKind::Double, 0, {}, kMoney);
    t.field("Max_Subs", FieldKind::Double).withFormat(kMoney);
    t.field("Min_Credit", FieldKind::Double).withFormat(kMoney);
    t.field("War_Credit", FieldKind::Double).withFormat(kMoney);
    t.field("Discount", FieldKind::Double).withFormat(kMoney);
    t.field("BlockBook", FieldKind::Bool);
    t.field("AutoLights", FieldKind::Bool);
    t.field("Rep_Inc", FieldKind::Bool);
    t.field("Lab_Inc", FieldKind::Bool);
    t.field("PayPerYear", FieldKind::Short);
    t.text("Crt_Access", 30).withMask(kCourtAccessMask);
    t.series("Access_", 1, kTariffPeriods, FieldKind::Bool);
    t.series("Book_", 1, kTariffPeriods, FieldKind::Short);
    t.series("Week_", 1, kTariffPeriods, FieldKind::Short);
    // Unlike clublist's loop, these seven day fields get no labels.
    t.series("DaysBook", 1, 7, FieldKind::Short);
    t.series("ApplyVisitors", 1, kTariffPeriods, FieldKind::Bool);
    // The same 0 to 100 bound as the member register's S_Discount.
    t.range("Discount", 0, 100);
    return t.take();
}

// Accounts, sessions, bookings and logs -----------------------------------------------------------

TableDef lightsAccount()
{
    // One row per lights transaction of a member; Balance holds the figure shown beside each
    // Amount.
    TableBuilder t(QStringLiteral("LightsAccount"));
    t.autoInc("Id");
    t.field("Date", FieldKind::DateTime);
    t.field("Mem_No", FieldKind::Double).withLabel("Mem No");
    t.text("Name", 30);
    t.field("Amount", FieldKind::Double).withFormat(kMoney);
    t.field("Balance", FieldKind::Double).withFormat(kMoney);
    t.field("Type", FieldKind::Short).withLabel("Transaction Code");
    // Shows PayType.Description for the row's Type code; the lookup field itself is not a stored
    // column.
    t.lookup("PayTypeDescription", 100, "Type", "PayType", "Code", "Description").withLabel("Transaction Description");
    t.text("User", 10).withLabel("Operator Name");
    t.field("Court", FieldKind::Short).withLabel("Court No");
    t.field("Period", FieldKind::Short).withLabel("Period Code");
    // The tariff period's name: the PERIODS row whose Id equals this row's Period, and its
    // DESCRIPT.
    t.lookup("PeriodDescription", 100, "Period", "PERIODS", "Id", "DESCRIPT").withLabel("Period Description");
    t.field("Reversed", FieldKind::Bool).withLabel("Reversed?");
    t.index("Id", {"Id"});
    t.index("Date Order", {"Date"});
    // A member's rows in date order (the member form, the member reports).
    t.index("Member Date", {"Mem_No", "Date"});
    return t.take();
}

TableDef subsAccount()
{
    // The subscription transactions of each member, with the balance before and after each one.
    TableBuilder t(QStringLiteral("SubsAccount"));
    t.autoInc("Id");
    t.field("Date", FieldKind::DateTime);
    t.field("Mem_No", FieldKind::Double).withLabel("Mem No");
    t.text("Name", 20);
    t.field("PreAmount", FieldKind::Double).withLabel("Prior Balance").withFormat(kMoney);
    t.field("PostAmount", FieldKind::Double).withLabel("Post Balance").withFormat(kMoney);
    t.field("NettAmount", FieldKind::Double).withLabel("Transaction Amount").withFormat(kMoney);
    t.field("Difference", FieldKind::Double).withFormat(kMoney);
    t.field("Type", FieldKind::Short).withLabel("Transaction Code");
    // The same PayType lookup as in LightsAccount, under a name with a space and a width of 80.
    t.lookup("Type Description", 80, "Type", "PayType", "Code", "Description").withLabel("Transaction Description");
    t.text("FieldName", 50).withLabel("Field Name");
    t.text("Operator", 20).withLabel("Operator Name");
    t.index("Date Order", {"Date"});
    t.index("Member Date", {"Mem_No", "Date"});
    return t.take();
}

TableDef payType()
{
    TableBuilder t(QStringLiteral("PayType"));
    // The code is supplied, not generated, so this table has no AutoInc field.
    t.field("Code", FieldKind::Long);
    t.text("Description", 100);
    t.text("FieldName", 20);
    // The table has no "Id" column; its index of that name orders by the code.
    t.index("Id", {"Code"});
    return t.take();
}

TableDef courtUsage()
{
    // One row per court session. Charge and Minutes hold money and time used, and the three
    // Visitor fields hold opponents' member numbers.
    TableBuilder t(QStringLiteral("CourtUsage"));
    t.autoInc("Id");
    t.field("Date", FieldKind::DateTime).withLabel("Start Time");
    t.field("End Date", FieldKind::DateTime).withLabel("End Time");
    t.field("Mem_No", FieldKind::Double).withLabel("Mem No");
    t.text("Name", 30);
    t.field("Court", FieldKind::Short).withLabel("Court No");
    t.field("Charge", FieldKind::Double).withLabel("Amount").withFormat(kMoney);
    t.field("Minutes", FieldKind::Double).withLabel("Minutes Used").withFormat("#0.0");
    t.field("Active", FieldKind::Short).withLabel("Active Code");
    // Status is calculated, so it is left out of the stored columns; the column order below does
    // not name it.
    t.calculated("Status", FieldKind::Text, 20).withLabel("Status Code");
    t.field("Auto", FieldKind::Bool).withLabel("Auto lights?");
    t.field("Split", FieldKind::Bool).withLabel("Amount Split?");
    t.field("Period", FieldKind::Short).withLabel("Period Code");
    // The period description is looked up as in LightsAccount, and like Status it is absent from
    // the column order.
    t.lookup("PeriodDescription", 100, "Period", "PERIODS", "Id", "DESCRIPT").withLabel("Period Description");
    t.field("Visitor", FieldKind::Double).withLabel("Opponent No 1");
    t.field("Visitor2", FieldKind::Double).withLabel("Opponent No 2");
    t.field("Visitor3", FieldKind::Double).withLabel("Opponent No 3");
    // The file keeps its columns in an older order ("select * from CourtUsage" reads them so).
    t.columnOrder({"Id", "Date", "Mem_No", "Court", "Charge", "Minutes", "Active", "Name", "Auto", "Visitor", "Split",
                   "End Date", "Period", "Visitor2", "Visitor3"});
    t.index("Id", {"Id"});
    t.index("Date Order", {"Date"});
    // The running and waiting sessions, found without reading the history: the index holds those
    // rows alone (its order: by state, then start).
    t.index("Running and Waiting", {"Active", "Date"});
    // A member's sessions in date order (the member form, the terminal, the penalty check).
    t.index("Member Date", {"Mem_No", "Date"});
    return t.take();
}

TableDef bookFile()
{
    // One row per booking day. Each of the five series has one field per court, kMaxCourts in all,
    // so a row holds every court's slot at once.
    TableBuilder t(QStringLiteral("BOOKFILE"));
    t.autoInc("Id");
    t.field("Date", FieldKind::DateTime);
    t.field("BookMade", FieldKind::DateTime);
    // The start times use the short time format, and the player number, name and two codes follow
    // per court.
    t.series("StartTime", 1, kMaxCourts, FieldKind::DateTime, 0, {}, kShortTime);
    t.series("PlayerNo_", 1, kMaxCourts, FieldKind::Double);
    t.series("PlayName_", 1, kMaxCourts, FieldKind::Text, 20);
    t.series("BookCode", 1, kMaxCourts, FieldKind::Short);
    t.series("AutoCode", 1, kMaxCourts, FieldKind::Short);
    // Calculated, so not a stored column of the table.
    t.calculated("Day of Week", FieldKind::Text, 10);
    // Slots in time order (the tariff-period search seeks on it); "Date Order" on the date alone
    // serves the daily slot check and the yearly archive.
    t.index("StartTime Order", {"StartTime1"});
    t.index("Date Order", {"Date"});
    return t.take();
}

TableDef bookTime()
{
    // The weekly slot template: each row is one start time on one weekday, with a per-court code.
    TableBuilder t(QStringLiteral("BOOKTIME"));
    t.autoInc("Id");
    t.field("Day Of Week", FieldKind::Short);
    t.calculated("DOW Description", FieldKind::Text, 20);
    // StartTime1 is defined apart from the series: it carries its own mask string instead of
    // kTimeMask, and the series below starts at 2.
    t.field("StartTime1", FieldKind::DateTime).withFormat(kShortTime).withMask("!99:99;1;_");
    t.series("StartTime", 2, kMaxCourts, FieldKind::DateTime, 0, {}, kShortTime, kTimeMask);
    t.series("CourtCode", 1, kMaxCourts, FieldKind::Short);
    // A court code may range from -1 to kTariffPeriods; the loop adds one range per court field.
    for (int n = 1; n <= kMaxCourts; ++n)
        t.range(QStringLiteral("CourtCode%1").arg(n), -1, kTariffPeriods);
    // A weekday's slots in time order.
    t.index("DayOfWeek", {"Day Of Week", "StartTime1"});
    return t.take();
}

TableDef events()
{
    // Dated member events with a free description, indexed as LightsAccount is.
    TableBuilder t(QStringLiteral("Events"));
    t.autoInc("Id");
    t.field("Date", FieldKind::DateTime);
    t.field("Mem_No", FieldKind::Double).withLabel("Mem No");
    t.text("Name", 20);
    t.text("Description", 100);
    t.index("Id", {"Id"});
    t.index("Date Order", {"Date"});
    t.index("Member Date", {"Mem_No", "Date"});
    return t.take();
}

TableDef logbook()
{
    // A dated free-text log, indexed by Id and by date.
    TableBuilder t(QStringLiteral("Logbook"));
    t.autoInc("Id");
    t.field("Date", FieldKind::DateTime);
    t.text("Description", 200);
    t.index("Id", {"Id"});
    t.index("Date Order", {"Date"});
    return t.take();
}

TableDef cardErr()
{
    // Rows for card reads, holding the raw string, its port and length, the start and end markers
    // and a reason. The table has no index.
    TableBuilder t(QStringLiteral("CARDERR"));
    t.autoInc("Id");
    t.field("Date", FieldKind::DateTime);
    t.text("CardString", 60);
    t.field("Port", FieldKind::Short);
    t.field("Length", FieldKind::Short);
    t.field("SOT", FieldKind::Short);
    t.field("EOT", FieldKind::Short);
    t.field("Prior_EOT", FieldKind::Short);
    t.field("Number", FieldKind::Double);
    t.text("Reason", 20);
    return t.take();
}

TableDef downTime()
{
    // Time spans given by a start and an end; the index puts the end first, so a search on the end
    // time can seek to it.
    TableBuilder t(QStringLiteral("DownTime"));
    t.autoInc("Id");
    t.field("Start Time", FieldKind::DateTime);
    t.field("End Time", FieldKind::DateTime);
    // The down times ending after a given time.
    t.index("End Order", {"End Time", "Start Time"});
    return t.take();
}

TableDef internetLog()
{
    // Mem_No is Long here, where the member register holds it as Double.
    TableBuilder t(QStringLiteral("InternetLog"));
    t.autoInc("Id");
    t.field("Date", FieldKind::DateTime).withLabel("Date Logged");
    t.field("Process_Date", FieldKind::DateTime).withLabel("Date Processed");
    t.field("Mem_No", FieldKind::Long).withLabel("Mem No");
    t.field("Court", FieldKind::Short);
    t.field("Court_Date", FieldKind::DateTime).withLabel("Start Time");
    t.field("Activity", FieldKind::Short).withLabel("Activity Type");
    // The activity text comes from InternetType, whose Code matches this row's Activity.
    t.lookup("Activity Description", 100, "Activity", "InternetType", "Code", "Description");
    t.field("Amount", FieldKind::Double).withFormat(kMoney);
    t.text("Description", 100);
    t.field("Process_Id", FieldKind::Long).withLabel("Charge Id");
    // The name is calculated, not stored.
    t.calculated("Name", FieldKind::Text, 30);
    t.index("Date Order", {"Date"});
    t.index("Member Date", {"Mem_No", "Date"});
    // The rows not processed yet (no "Process_Date") in the order they came.
    t.index("Process Order", {"Process_Date", "Date"});
    return t.take();
}

TableDef internetType()
{
    // Holds the activity codes that InternetLog's lookup reads.
    TableBuilder t(QStringLiteral("InternetType"));
    t.field("Code", FieldKind::Long);
    t.text("Description", 100);
    // No "Id" column: the index of that name orders by the activity code.
    t.index("Id", {"Code"});
    return t.take();
}

// Configuration ---------------------------------------------------------------------------------

TableDef setup()
{
    // Configuration settings held in the fields of one table; the fields are in the order the
    // later schema versions appended them.
    TableBuilder t(QStringLiteral("Setup"));
    t.autoInc("Id");
    t.field("NOOFCOURT", FieldKind::Short);
    // The court count runs from 1 to kMaxCourts; the range may be added at any point, since ranges
    // are kept apart from the fields.
    t.range("NOOFCOURT", 1, kMaxCourts);
    t.field("CANCELTIME", FieldKind::Double);
    t.series("DAYSBOOK", 1, 7, FieldKind::Short);
    t.field("B_DATE", FieldKind::DateTime).withMask(kDateMask);
    t.field("E_DATE", FieldKind::DateTime).withMask(kDateMask);
    t.field("PENALTIME", FieldKind::Double);
    t.field("RECEIPTS", FieldKind::Bool);
    t.field("OFFICEBOOK", FieldKind::Short);
    t.field("AUTONUMBER", FieldKind::Bool);
    t.field("KEYPAD", FieldKind::Bool);
    t.field("MANUAL", FieldKind::Bool);
    t.field("TEMPSAVE", FieldKind::Bool);
    t.field("ENDMONTH", FieldKind::Short);
    t.text("ADDRESS1", 20);
    t.text("ADDRESS2", 20);
    t.text("CODE", 10);
    t.text("TELNUMBER", 14);
    t.text("FAXNUMBER", 14);
    t.text("CUSTOMER", 80);
    t.text("POBOX1", 30);
    t.text("POBOX2", 30);
    t.text("POCODE", 10);
    t.field("GAMETIME", FieldKind::Short);
    t.field("MAXPERIOD", FieldKind::Short);
    t.field("DEADTIME", FieldKind::Short);
    t.field("AHEADMIN", FieldKind::Short);
    t.field("FLASHTIME", FieldKind::Double);
    t.field("CODELENGTH", FieldKind::Short);
    // A text of 15 characters under the time mask, shown 5 wide.
    t.text("BACKPATH", 15).withMask(kTimeMask);
    t.displayWidth("BACKPATH", 5);
    t.field("PARTNER", FieldKind::Bool);
    t.field("SPLITCOSTS", FieldKind::Bool);
    t.field("ACCESSTIME", FieldKind::Double);
    t.field("AUTOPIN", FieldKind::Bool);
    t.field("MULTI_SOT", FieldKind::Bool);
    t.field("PLAYERPORT", FieldKind::Short);
    t.field("PERCHECK", FieldKind::Short);
    t.field("MONCHARGE", FieldKind::Double);
    t.field("SCANPCODE", FieldKind::Bool);
    t.field("REBOOTFLAG", FieldKind::Bool);
    t.field("NIGHTLIGHT", FieldKind::Double);
    t.field("LIGHTSENSE", FieldKind::Short);
    t.field("KEYENTRY", FieldKind::Bool);
    // Five series follow kLevies: a description and four flags for each levy.
    t.series("MISCDESC", 1, kLevies, FieldKind::Text, 30);
    t.text("REMARKS", 100);
    t.text("REMARKS1", 100);
    t.text("REMARKS2", 100);
    t.series("PRORATA", 1, kLevies, FieldKind::Bool);
    t.series("NEW", 1, kLevies, FieldKind::Bool);
    t.series("ANNUAL", 1, kLevies, FieldKind::Bool);
    t.series("DISCOUNT", 1, kLevies, FieldKind::Bool);
    // Three discount percentages and three discount dates, named with a space before the number.
    t.series("Discount Percentage ", 1, 3, FieldKind::Double);
    t.series("Discount Date ", 1, 3, FieldKind::DateTime, 0, {}, {}, kDateMask);
    t.field("Minimum Subs Amount", FieldKind::Double);
    t.field("End of Year Date", FieldKind::DateTime).withMask(kDateMask);
    t.text("Backup Data Path", 100);
    t.text("Backup Server Name", 100);
    t.field("Years of Deleted Data", FieldKind::Short);
    t.text("Default Save Data Path", 100);
    t.field("Save Compact Database", FieldKind::Bool);
    t.field("Available Days of Data", FieldKind::Short);
    t.text("EMail Address", 80);
    t.text("Bank Name", 50);
    t.text("Bank Branch", 50);
    t.text("Bank Branch Code", 50);
    t.text("Bank Account Number", 50);
    t.text("Web Address", 50);
    t.text("POP Server", 80);
    t.text("SMTP Server", 80);
    t.text("Email User Name", 80);
    t.text("Email User Password", 80);
    t.text("Dial Up Network", 80);
    t.field("Max eMails per Batch", FieldKind::Long);
    t.field("UserPin", FieldKind::Bool);
    t.field("Saved Date Time", FieldKind::DateTime);
    t.field("Player Information", FieldKind::Memo);
    t.field("Player Information Color", FieldKind::Long);
    t.field("End of Day Date", FieldKind::DateTime).withMask(kDateMask);
    t.field("End of Month Day", FieldKind::Short);
    t.field("WinLock Active", FieldKind::Bool);
    t.field("Front Application", FieldKind::Bool);
    t.field("Margin Top", FieldKind::Short);
    t.field("Margin Left", FieldKind::Short);
    t.field("Column Space", FieldKind::Double);
    t.field("Columns", FieldKind::Short);
    t.field("Label Height", FieldKind::Double);
    t.text("EMail Test Address", 50);
    t.field("EMail Footer", FieldKind::Memo);
    t.text("CELLNUMBER", 50);
    t.field("Use Access Number", FieldKind::Bool);
    t.field("Days of Backup", FieldKind::Short);
    // One weekly booking limit per tariff period, named "Bookings per Week 1" and onwards.
    t.series("Bookings per Week ", 1, kTariffPeriods, FieldKind::Long);
    t.field("Main Loop Period", FieldKind::Short);
    t.field("Max Address per Mail", FieldKind::Long);
    t.field("Log Progress", FieldKind::Bool);
    t.text("External Application", 50);
    t.field("Auto Share Costs", FieldKind::Bool);
    // The font of "Player Information" (schema version 3).
    t.text("Player Information Font", 200);
    // Schema version 5: the mail connections.
    t.field("SMTP Port", FieldKind::Long);
    t.field("POP Port", FieldKind::Long);
    t.field("EMail Security", FieldKind::Short);
    // Schema version 9: the largest payment the internet booking service may book.
    t.field("Internet Payment Limit", FieldKind::Double);
    return t.take();
}

TableDef shutdown()
{
    // A table holding one flag.
    TableBuilder t(QStringLiteral("Shutdown"));
    t.autoInc("Id");
    t.field("Remote Shutdown", FieldKind::Bool);
    return t.take();
}

TableDef courts()
{
    // One row per court. Each tariff series has one field per period, and the rates use the
    // four-decimal format while the fees use money.
    TableBuilder t(QStringLiteral("COURTS"));
    t.autoInc("Id");
    t.text("COURTDESC", 8);
    t.series("RATEPMIN", 1, kTariffPeriods, FieldKind::Double, 0, {}, kRate);
    t.series("BOOKING", 1, kTariffPeriods, FieldKind::Double, 0, {}, kMoney);
    t.series("CANCEL", 1, kTariffPeriods, FieldKind::Double, 0, {}, kMoney);
    t.series("PENALTY", 1, kTariffPeriods, FieldKind::Double, 0, {}, kMoney);
    t.series("MINCHARGE", 1, kTariffPeriods, FieldKind::Double, 0, {}, kMoney);
    t.series("VISITOR", 1, kTariffPeriods, FieldKind::Double, 0, {}, kRate);
    // The court's relay output, override input and computer name, its default duration and its
    // number of opponents.
    t.field("Relay Output", FieldKind::Short);
    t.field("Override Input", FieldKind::Short);
    t.text("Computer Name", 50);
    t.field("Default Duration", FieldKind::Long);
    t.field("No Of Opponents", FieldKind::Short);
    t.series("IBOOKING", 1, kTariffPeriods, FieldKind::Double, 0, {}, kMoney);
    t.series("ICANCEL", 1, kTariffPeriods, FieldKind::Double, 0, {}, kMoney);
    // Tariffs and fees are 0 or more: a negative one would credit what it charges.
    for (const char *prefix :
         {"RATEPMIN", "BOOKING", "CANCEL", "PENALTY", "MINCHARGE", "VISITOR", "IBOOKING", "ICANCEL"})
        for (int n = 1; n <= kTariffPeriods; ++n)
            t.range(QLatin1String(prefix) + QString::number(n), 0, FieldRange::kNoMaximum);
    return t.take();
}

TableDef periods()
{
    // Tariff periods by Id, with a short description and a colour. LightsAccount and CourtUsage
    // look up DESCRIPT here.
    TableBuilder t(QStringLiteral("PERIODS"));
    t.autoInc("Id");
    t.text("DESCRIPT", 10);
    t.field("Color", FieldKind::Long);
    return t.take();
}

TableDef timers()
{
    // TIME_1_ON to TIME_4_OFF, then the ON and OFF pairs of ACCESS, BELL and NIGHT: fourteen text
    // fields of 5 characters under the time mask.
    TableBuilder t(QStringLiteral("TIMERS"));
    t.autoInc("Id");
    for (int n = 1; n <= 4; ++n) {
        t.text(QStringLiteral("TIME_%1_ON").arg(n), 5).withMask(kTimeMask);
        t.text(QStringLiteral("TIME_%1_OFF").arg(n), 5).withMask(kTimeMask);
    }
    for (const char *name : {"ACCESS", "BELL", "NIGHT"}) {
        t.text(QLatin1String(name) + QLatin1String("_ON"), 5).withMask(kTimeMask);
        t.text(QLatin1String(name) + QLatin1String("_OFF"), 5).withMask(kTimeMask);
    }
    // The weekday name is calculated, not stored.
    t.calculated("Day of Week", FieldKind::Text, 20);
    return t.take();
}

// INPUTS and OUTPUTS share their fields; they differ in the range of "BIT" and the code table.
TableDef digitalIO(const QString &name, int bits, const QString &typeTable)
{
    TableBuilder t(name);
    t.autoInc("Id");
    t.field("BIT", FieldKind::Short);
    // The bit may be negative: INPUTS gets -8 to 8 and OUTPUTS -16 to 16.
    t.range("BIT", -bits, bits);
    t.text("User Description", 50);
    t.text("Computer Name", 50);
    t.field("Assigned", FieldKind::Short);
    // The description of the assigned type comes from the table named by typeTable, which
    // typeTexts defines.
    t.lookup("Assigned Description", 50, "Assigned", typeTable, "Id", "Description");
    return t.take();
}

TableDef keypads()
{
    // CODE_0 to CODE_9 come first, then the six named keys, each holding a Short.
    TableBuilder t(QStringLiteral("KEYPADS"));
    t.autoInc("Id");
    t.series("CODE_", 0, 9, FieldKind::Short);
    for (const char *key : {"DOT", "ENT", "CLR", "A", "B", "C"})
        t.field(QLatin1String("CODE_") + QLatin1String(key), FieldKind::Short);
    t.text("Computer Name", 50);
    t.field("Assigned", FieldKind::Short);
    // The lookup reads the "Keypad Types" table, which rs232 uses as well.
    t.lookup("Assigned Description", 50, "Assigned", "Keypad Types", "Id", "Description");
    return t.take();
}

TableDef rs232()
{
    TableBuilder t(QStringLiteral("RS232"));
    t.autoInc("Id");
    t.field("BAUD", FieldKind::Double);
    t.text("PARITY", 1);
    t.field("DATABITS", FieldKind::Short);
    t.field("STOPBITS", FieldKind::Short);
    t.field("COMM NUMBER", FieldKind::Short);
    t.field("Assigned", FieldKind::Short);
    // Assigned is kept between 0 and 4.
    t.range("Assigned", 0, 4);
    t.text("Computer Name", 50);
    t.lookup("Assigned Description", 50, "Assigned", "Keypad Types", "Id", "Description");
    return t.take();
}

TableDef cardSet()
{
    // Eleven Short settings, then MEMOFFSET as a Double.
    TableBuilder t(QStringLiteral("CARDSET"));
    t.autoInc("Id");
    for (const char *name : {"CODEBAR", "EXPECTLEN", "NUMSTART", "NUMLENGTH", "NAMESTART", "NAMELENGTH", "TYPESTART",
                             "TYPELENGTH", "SOT", "EOT", "EOT_ONE"})
        t.field(QLatin1String(name), FieldKind::Short);
    t.field("MEMOFFSET", FieldKind::Double);
    return t.take();
}

TableDef operators()
{
    TableBuilder t(QStringLiteral("OPERATOR"));
    t.autoInc("Id");
    // A salted hash of the password, not the password (schema version 2 widened it from 10).
    t.text("PASSWORD", 200);
    t.text("NAME", 10);
    // The level and timeout are kept beside each operator's name.
    t.field("LEVEL", FieldKind::Short);
    t.field("TIMEOUT", FieldKind::Short);
    t.field("WinLocked", FieldKind::Bool);
    return t.take();
}

TableDef typeTexts(const QString &name)
{
    // The Id is a Short that is supplied, not generated. These tables answer the INPUTS, OUTPUTS,
    // KEYPADS and RS232 lookups.
    TableBuilder t(name);
    t.field("Id", FieldKind::Short);
    t.text("Description", 50);
    return t.take();
}

TableDef tablesTable()
{
    TableBuilder t(QStringLiteral("Tables"));
    // Reports.Database looks up Description here by this Id.
    t.field("Id", FieldKind::Long);
    t.text("Description", 100);
    t.field("Last Modified", FieldKind::DateTime);
    return t.take();
}

// User-defined reports and mail -------------------------------------------------------------------

TableDef reports()
{
    // A user-defined report; its Database code names the table it reads, through the Tables
    // lookup.
    TableBuilder t(QStringLiteral("Reports"));
    t.autoInc("Id");
    t.text("Description", 100);
    t.text("Comments", 200);
    t.field("Include Deleted", FieldKind::Bool);
    t.text("Orientation", 50);
    t.field("Columns", FieldKind::Long);
    t.field("Database", FieldKind::Short);
    t.lookup("Database Description", 100, "Database", "Tables", "Id", "Description");
    t.field("Include Counter", FieldKind::Bool);
    t.field("Row Height", FieldKind::Short);
    t.field("Column Spacing", FieldKind::Short);
    t.field("Row Seperator", FieldKind::Bool);
    t.field("Composite Export", FieldKind::Bool);
    return t.take();
}

TableDef reportFields()
{
    // One row per column of a report: Report Id ties it to Reports, and Field Id to "Database
    // Fields".
    TableBuilder t(QStringLiteral("Report Fields"));
    t.autoInc("Id");
    t.field("Report Id", FieldKind::Long);
    t.field("Field Id", FieldKind::Long);
    t.field("Left", FieldKind::Long);
    t.field("Width", FieldKind::Short);
    t.field("Total", FieldKind::Bool);
    t.field("Sorted", FieldKind::Bool);
    t.text("Alignment", 50);
    t.field("Precision", FieldKind::Short);
    t.lookup("Field Description", 50, "Field Id", "Database Fields", "Id", "Field Description");
    t.lookup("Field Name", 50, "Field Id", "Database Fields", "Id", "Field Name");
    // Both Long lookups pass size 0 and set the kind explicitly, since lookup() defaults to Text.
    t.lookup("Table Field Id", 0, "Field Id", "Database Fields", "Id", "Field Id", FieldKind::Long);
    t.lookup("Field Type", 0, "Field Id", "Database Fields", "Id", "Field Type", FieldKind::Long);
    return t.take();
}

TableDef reportCriteria()
{
    // Filter rows of a report. Field Id is Short here, where "Report Fields" holds it as Long.
    TableBuilder t(QStringLiteral("Report Criteria"));
    t.autoInc("Id");
    t.field("Report Id", FieldKind::Long);
    t.field("Field Id", FieldKind::Short);
    t.text("Operator", 50);
    t.text("Value", 50);
    t.text("Logic", 50);
    t.lookup("Field Description", 50, "Field Id", "Database Fields", "Id", "Field Description");
    t.lookup("Field Name", 50, "Field Id", "Database Fields", "Id", "Field Name");
    return t.take();
}

TableDef databaseFields()
{
    // The fields reports may use, with their default width, alignment and precision.
    TableBuilder t(QStringLiteral("Database Fields"));
    t.autoInc("Id");
    t.text("Field Name", 50);
    t.text("Field Description", 50);
    t.field("Default Width", FieldKind::Long);
    t.text("Default Alignment", 10);
    t.field("Export", FieldKind::Bool);
    t.field("Checked", FieldKind::Bool);
    t.field("Database", FieldKind::Short);
    t.field("Default Precision", FieldKind::Short);
    t.field("Field Type", FieldKind::Short);
    t.field("Field Id", FieldKind::Short);
    return t.take();
}

TableDef emails()
{
    // Mails to and from members, with the addresses, attachments and progress held as memos.
    TableBuilder t(QStringLiteral("EMails"));
    t.autoInc("Id");
    t.field("Mem_No", FieldKind::Long);
    t.field("Contents", FieldKind::Memo);
    t.field("Created", FieldKind::DateTime);
    t.field("Sent", FieldKind::DateTime);
    t.field("Progress", FieldKind::Memo);
    t.field("Outgoing", FieldKind::Bool);
    // The direction text is calculated from Outgoing rather than stored.
    t.calculated("OutGoing Description", FieldKind::Text, 20);
    t.field("Attachments", FieldKind::Memo);
    t.field("From Address", FieldKind::Memo);
    t.field("To Address", FieldKind::Memo);
    // Schema version 11: a memo (a received mail's subject may be of any length).
    t.field("Subject", FieldKind::Memo);
    // Schema version 5: the Message-ID of a received mail (stored once).
    t.text("Message ID", 250);
    // Schema version 7: the send run's claim on a mail, and the digest of a received message.
    t.text("Sending Station", 50);
    t.field("Sending Since", FieldKind::DateTime);
    t.text("Message Digest", 64);
    t.index("Id", {"Id"});
    t.index("Member", {"Mem_No"});
    // Schema version 12: a received message is stored once (unique; empty for outgoing mails).
    t.index("Message Digest", {"Message Digest"});
    return t.take();
}

TableDef generalEmails()
{
    // Mails sent to a selection of members rather than one member, so there is no Mem_No.
    TableBuilder t(QStringLiteral("GeneralEMails"));
    t.autoInc("Id");
    t.text("Subject", 200);
    t.field("Contents", FieldKind::Memo);
    t.field("Sent", FieldKind::DateTime);
    // Schema version 11: a memo (the selection names every category chosen).
    t.field("Send Criteria", FieldKind::Memo);
    t.field("Attachments", FieldKind::Memo);
    return t.take();
}

// Station database --------------------------------------------------------------------------------

TableDef status()
{
    // The only table of the Status database, the one whose version() answers 1.
    TableBuilder t(QStringLiteral("Status"), Db::Status);
    t.autoInc("Id");
    t.text("Computer Name", 50);
    t.field("Digital Out 1", FieldKind::Short);
    t.field("Digital Out 2", FieldKind::Short);
    t.field("Digital In 0", FieldKind::Short);
    t.field("Digital In 1", FieldKind::Short);
    t.field("Digital In 2", FieldKind::Short);
    t.text("Master", 10);
    t.field("Date", FieldKind::DateTime);
    t.text("Status", 20);
    t.text("Court Lights", 20);
    return t.take();
}

std::vector<TableDef> buildTables()
{
    // The order here is the order of tables(); SchemaCatalogue::table scans it and returns the
    // first name that matches.
    std::vector<TableDef> all;
    all.push_back(clublist());
    // deleted() finishes and returns its copy before push_back runs, so a reallocation of all
    // cannot leave it reading a moved element.
    all.push_back(deleted(all.front()));
    all.push_back(categories());
    all.push_back(lightsAccount());
    all.push_back(subsAccount());
    all.push_back(payType());
    all.push_back(courtUsage());
    all.push_back(bookFile());
    all.push_back(bookTime());
    all.push_back(events());
    all.push_back(logbook());
    all.push_back(cardErr());
    all.push_back(downTime());
    all.push_back(internetLog());
    all.push_back(internetType());
    all.push_back(setup());
    all.push_back(shutdown());
    all.push_back(courts());
    all.push_back(periods());
    all.push_back(timers());
    // The two tables share digitalIO and differ only in the bit bound and in the type table that
    // their descriptions come from.
    all.push_back(digitalIO(QStringLiteral("INPUTS"), 8, QStringLiteral("Input Types")));
    all.push_back(digitalIO(QStringLiteral("OUTPUTS"), 16, QStringLiteral("Output Types")));
    all.push_back(keypads());
    all.push_back(rs232());
    all.push_back(cardSet());
    all.push_back(operators());
    all.push_back(typeTexts(QStringLiteral("Output Types")));
    all.push_back(typeTexts(QStringLiteral("Input Types")));
    all.push_back(typeTexts(QStringLiteral("Keypad Types")));
    all.push_back(tablesTable());
    all.push_back(reports());
    all.push_back(reportFields());
    all.push_back(reportCriteria());
    all.push_back(databaseFields());
    all.push_back(emails());
    all.push_back(generalEmails());
    all.push_back(status());
    return all;
}

}  // namespace

// A linear scan that ignores case, so "mem_no" finds Mem_No. The first match wins, and null means
// no such field.
const FieldDef *TableDef::field(const QString &fieldName) const
{
    for (const FieldDef &def : fields)
        if (def.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &def;
    return nullptr;
}

// Returns pointers into fields, which stay valid as long as the TableDef does.
std::vector<const FieldDef *> TableDef::columns() const
{
    std::vector<const FieldDef *> result;
    // With no column order set, only Data-role fields are returned, in definition order, so
    // calculated and lookup fields never appear.
    if (columnOrder.isEmpty()) {
        for (const FieldDef &def : fields)
            if (def.role == FieldRole::Data)
                result.push_back(&def);
    } else {
        // With a column order, each name is found through field(); a name that matches no field is
        // skipped, and any field left off the list is not returned.
        for (const QString &column : columnOrder)
            if (const FieldDef *def = field(column))
                result.push_back(def);
    }
    return result;
}

// The same case-insensitive first-match scan, over the indexes.
const IndexDef *TableDef::index(const QString &indexName) const
{
    for (const IndexDef &def : indexes)
        if (def.name.compare(indexName, Qt::CaseInsensitive) == 0)
            return &def;
    return nullptr;
}

// Finds the bound of one field; a field with no range gives null, so callers must treat null as
// unbounded.
const FieldRange *TableDef::range(const QString &fieldName) const
{
    for (const FieldRange &def : ranges)
        if (def.field.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &def;
    return nullptr;
}

// 0 means no width was set, as for every field of Setup except BACKPATH.
int TableDef::displayWidth(const QString &fieldName) const
{
    for (const auto &[name, width] : displayWidths)
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return width;
    return 0;
}

const std::vector<TableDef> &SchemaCatalogue::tables()
{
    // The function-local static is built once, on the first call, and C++ makes that first build
    // thread-safe. All later calls return the same vector.
    static const std::vector<TableDef> all = buildTables();
    return all;
}

// Matches the table name ignoring case; for an unknown name it returns null.
const TableDef *SchemaCatalogue::table(const QString &name)
{
    for (const TableDef &def : tables())
        if (def.name.compare(name, Qt::CaseInsensitive) == 0)
            return &def;
    return nullptr;
}

// Courts gives 14 and every other database gives 1.
int SchemaCatalogue::version(SchemaManager::Database which)
{
    // Raise with every schema step that changes what these definitions say.
    return which == SchemaManager::Database::Courts ? 14 : 1;
}
