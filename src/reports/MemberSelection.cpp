/*
 * Implements the member selection that the member reports, invoices, e-mails and exports share,
 * plus the report date range. SetupSelectionForm builds the gender and category lists,
 * SetupMemberProfile reads the dialog's ticks back into their Selected flags and a profile text,
 * and MemberValid tests each row of a walk against these flags. SelectionRun puts these in order:
 * lock, criteria dialog, a walk with its own cursor placed at the start member, the report, and
 * unlock. ReportDateRange turns its two ends into a lower bound and an exclusive upper bound with
 * half a second of slack.
 */
#include "reports/MemberSelection.h"

#include "database/SchemaNames.h"
#include "platform/Money.h"
#include "reports/ReportCursor.h"

#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/FieldValue.h"
#include "database/SData.h"
#include "database/SchemaCatalogue.h"
#include "database/Station.h"
#include "platform/RoundDecimal.h"
#include "database/MemberName.h"

#include <QScopeGuard>
#include <cmath>

namespace {

QString text(const Dataset &ds, const char *field)
{
    // A field the dataset lacks reads as an empty string instead of failing.
    const Field *f = ds.findField(QString::fromLatin1(field));
    return f ? f->asString() : QString();
}

double number(const Dataset &ds, const char *field)
{
    // A missing field reads as 0, so a test such as Labelbit equal to 1 never passes on a dataset
    // without that field.
    const Field *f = ds.findField(QString::fromLatin1(field));
    return f ? f->asDouble() : 0;
}

// Selects the entries whose code is ticked; the profile part of a list that is not wholly ticked:
// `label`, the descriptions of the ticked entries each followed by a blank, and "] ".
template <typename Entries, typename Code>
QString selectTicked(Entries &entries, const QStringList &ticked, Code code, const QString &label)
{
    // With Female, Male and None and only F and M ticked, this returns "[Genders: Female Male ] ".
    // With every entry ticked, or an empty list, it returns nothing, so the profile names only
    // real restrictions.
    QString joined;
    bool all = true;
    for (auto &entry : entries) {
        entry.Selected = ticked.contains(code(entry));
        if (entry.Selected)
            joined += entry.Description + u' ';
        else
            all = false;
    }
    return all ? QString() : label + joined + QStringLiteral("] ");
}

}  // namespace

MemberSelection::MemberSelection(Station &station) : m_station(station) {}

std::shared_ptr<MemberSelection> MemberSelection::forWorker() const
{
    auto copy = std::make_shared<MemberSelection>(*this);
    // The minimum is fixed now, so if the station reloads its parameters later, the worker's
    // MemberValid still uses the value it started with.
    copy->m_minimumSubsAmount = SingleValue(m_station.parameters.MinimumSubsAmount);
    return copy;
}

bool MemberSelection::SetupSelectionForm(bool reset)
{
    // These three flags are reset on every call, even when the lists are kept.
    SelectAllBalances = true;
    SelectHardCopyOnly = false;
    SelectLabelsPending = false;
    // A non-empty Genders list counts as already built. Returning false tells the dialog to keep
    // its check lists and their ticks.
    if (!Genders.empty() && !reset)
        return false;

    Genders = {{QStringLiteral("Female"), QStringLiteral("F")},
               {QStringLiteral("Male"), QStringLiteral("M")},
               {QStringLiteral("None"), QStringLiteral("N")}};
    MemberTypes.clear();
    // The categories through a cursor of their own, in table order.
    Dataset categories(m_station.data().ADOConnection(), QStringLiteral("Categories"));
    if (const TableDef *def = SchemaCatalogue::table(QStringLiteral("Categories")))
        categories.setTableDef(*def);
    categories.open();
    // Codes are compared after trimming, and only the first row of a code is kept. A code with
    // rows for both genders therefore gives a single entry, carrying the first row's SexCode.
    for (categories.first(); !categories.eof(); categories.next()) {
        const QString code = text(categories, "TypeCode").trimmed();
        bool known = false;
        for (const TMemberType &t : MemberTypes)
            known = known || t.TypeCode == code;
        if (known)
            continue;
        TMemberType t;
        t.Id = int(number(categories, "Id"));
        t.TypeCode = code;
        t.SexCode = text(categories, "SexCode");
        t.Description = text(categories, "CodeDesc");
        MemberTypes.push_back(t);
    }
    return true;
}

void MemberSelection::SetupMemberProfile(const QStringList &tickedTypeCodes, const QStringList &tickedGenderCodes)
{
    MemberProfile.clear();
    ExportTitle.clear();
    MemberProfile += selectTicked(
        MemberTypes, tickedTypeCodes, [](const TMemberType &t) { return t.TypeCode; }, QStringLiteral("[Types: "));
    MemberProfile += selectTicked(
        Genders, tickedGenderCodes, [](const TGender &g) { return g.Code; }, QStringLiteral("[Genders: "));
    // Cleared so that a new run is not cut short by the previous run's end member.
    EndMemberReached = false;
}

void MemberSelection::SetupMemberProfile(const std::vector<bool> &typesChecked, const std::vector<bool> &gendersChecked)
{
    QStringList types, genders;
    // Positions past the shorter of the two vectors get no code and so end up unselected.
    for (std::size_t i = 0; i < MemberTypes.size() && i < typesChecked.size(); ++i)
        if (typesChecked[i])
            types << MemberTypes[i].TypeCode;
    for (std::size_t i = 0; i < Genders.size() && i < gendersChecked.size(); ++i)
        if (gendersChecked[i])
            genders << Genders[i].Code;
    SetupMemberProfile(types, genders);
}

void MemberSelection::GetStartMember(Dataset &members)
{
    // The message appears only when a start member was set and is gone; with no start member the
    // walk simply starts at the first row.
    if (!PlaceAtStartMember(members))
        m_station.dialogs().information(StartMemberGoneText());
}

bool MemberSelection::PlaceAtStartMember(Dataset &members)
{
    EndMemberReached = false;
    if (StartMember.Mem_No != 0 && members.locate(Fld::Mem_No, StartMember.Mem_No))
        return true;
    members.first();
    // This is false only when a start member was set but not found; the cursor is then on the
    // first row.
    return StartMember.Mem_No == 0;
}

QString MemberSelection::StartMemberGoneText() const
{
    // With 'f' and 0 decimals, a Mem_No of 1234 prints as "1234".
    return QStringLiteral("The start member [") + QString::number(StartMember.Mem_No, 'f', 0)
           + QStringLiteral("] is no longer in the register - the report starts at the first member.");
}

bool MemberSelection::MemberValid(const Dataset &members, bool excludeDeleted)
{
    // The flag is set while the end member's own row is tested, so that row can still pass and
    // only the rows after it are rejected.
    if (EndMemberReached)
        return false;
    const QString sex = text(members, "Sex");
    bool gender = false;
    for (const TGender &g : Genders)
        gender = gender || (g.Selected && g.Code == sex);
    const QString type = text(members, "Type").trimmed();
    bool category = false;
    for (const TMemberType &t : MemberTypes)
        category = category || (t.Selected && t.TypeCode == type);

    // The end of the range, by number.
    if (EndMember.Mem_No != 0 && number(members, "Mem_No") == EndMember.Mem_No)
        EndMemberReached = true;

    // The end-member check above comes before these early returns, so an end member that fails a
    // filter still closes the range.
    if (SelectLabelsPending && number(members, "Labelbit") != 1)
        return false;
    if (excludeDeleted && DeletedMember(members))
        return false;
    if (!SelectAllBalances) {
        // Whole cents on both sides.
        const double minimum = m_minimumSubsAmount ? *m_minimumSubsAmount
                                                   : SingleValue(m_station.parameters.MinimumSubsAmount);
        // Only members below the minimum are kept; both sides go through AmountCents first. With a
        // minimum of 50.00, an amount of 49.99 passes and 50.00 is rejected.
        if (!(AmountCents(number(members, "Amount")) < AmountCents(minimum)))
            return false;
    }
    if (SelectHardCopyOnly) {
        const Field *f = members.findField(Fld::HardCopy);
        // A dataset without the HardCopy field rejects every row while this flag is set.
        if (!f || !f->asBool())
            return false;
    }
    // A row must match a selected entry in both lists, so a list with nothing selected rejects
    // every row.
    return gender && category;
}

TSelectMember MemberSelection::memberOf(const Dataset &members)
{
    TSelectMember m;
    m.Mem_No = number(members, "Mem_No");
    m.Surname = text(members, "Surname");
    m.First = text(members, "First");
    m.Name = GetMemberName(members);
    return m;
}

std::unique_ptr<Dataset> MemberSelection::openWalk(SData &data)
{
    // The register's own cursor is read only for its order and filter; it is never moved.
    Dataset &reg = data.ClublistTable();
    std::unique_ptr<Dataset> walk = OwnReportCursor(data, Tbl::CLUBLIST);
    walk->setObjectName(QStringLiteral("MemberWalk"));
    // Index field names take precedence; the index name is used only when there are none.
    if (!reg.indexFieldNames().isEmpty())
        walk->setIndexFieldNames(reg.indexFieldNames());
    else if (!reg.indexName().isEmpty())
        walk->setIndexName(reg.indexName());
    walk->setFilter(reg.filter());
    walk->setFiltered(reg.filtered());
    walk->open();
    return walk;
}

bool MemberSelection::SelectionRun(const std::function<bool()> &criteriaDialog,
                                   const std::function<void(Dataset &walk)> &report,
                                   const std::function<void(bool lock)> &lockUserInterface)
{
    if (lockUserInterface)
        lockUserInterface(true);
    // The guard unlocks on every way out: a cancelled dialog, a normal return, or an exception
    // thrown by the report.
    const auto unlock = qScopeGuard([&lockUserInterface] {
        if (lockUserInterface)
            lockUserInterface(false);
    });
    // A cancelled dialog returns before any walk is opened.
    if (!criteriaDialog())
        return false;
    std::unique_ptr<Dataset> walk = openWalk(m_station.data());
    GetStartMember(*walk);
    report(*walk);
    return true;
}

// --- ReportDateRange ---

void ReportDateRange::setConfirmed(DateTime start, DateTime end)
{
    ReportStartDate = start;
    ReportEndDate = end;
}

void ReportDateRange::setCancelled(DateTime today)
{
    ReportStartDate = DateTime(0);
    ReportEndDate = today.date().addDays(365);
}

QString ReportDateRange::periodText() const
{
    return QStringLiteral("For period from ") + FieldValue::toText(ReportStartDate.days(), FieldKind::DateTime)
           + QStringLiteral(" to ") + FieldValue::toText(ReportEndDate.days(), FieldKind::DateTime);
}

// Stored times are days in floating point: a second's slack on each end keeps a row stamped at
// an end inside the range.
double ReportDateRange::lower() const
{
    // Half a second below the start keeps a row stamped exactly at the start inside the range
    // despite floating-point error.
    return ReportStartDate.days() - DateTime::kSecond / 2;
}

double ReportDateRange::upperExclusive() const
{
    // An end at midnight of day d, within half a second, gives d + 1 as the bound, so a row at
    // 23:59 on day d is included. Any other end time gives that time plus half a second.
    if (ReportEndDate.minuteOfDay() == 0
        && std::abs(ReportEndDate.days() - ReportEndDate.dayNumber()) < DateTime::kSecond / 2)
        return ReportEndDate.dayNumber() + 1.0;  // the whole of the end day
    return ReportEndDate.days() + DateTime::kSecond / 2;
}

bool ReportDateRange::contains(double date) const
{
    // The range is half-open, matching the bounds that bound-value filters use.
    return date >= lower() && date < upperExclusive();
}
