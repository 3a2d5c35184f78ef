/*
 * Enforces the rules of the category table and copies category settings onto members. Handlers
 * bound in the constructor check a category's code, gender and discount, and the member's
 * discount, by throwing through refuseValue. Single-member work finds the member's category on the
 * shared TempCategoryTable cursor and copies access fields and levies into the ClublistTable row
 * held in edit. It also raises subscriptions, with an audit entry for an existing member. The bulk
 * transfer walks ClublistTable under a routine guard and an interface lock, posting each member
 * and stopping at the first one refused; CategoriesFor fills the member form's list from the same
 * cursor.
 */
#include "office/CategoryRules.h"

#include "database/DatasetEdits.h"
#include "database/DeletedMember.h"
#include "database/MemberName.h"
#include "database/Levies.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/Station.h"
#include "database/StationRoutines.h"
#include "database/TariffPeriods.h"
#include "database/WriteTransaction.h"
#include "office/MemberRegister.h"
#include "office/OfficeState.h"
#include "office/SubsAudit.h"
#include "platform/RoundDecimal.h"
#include "station/Logbook.h"
#include "station/UserInterfaceLock.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <algorithm>

const QString CategoryRules::kCategoryExists =
    QStringLiteral("This membership category (and gender) already exists - please re-enter!");
const QString CategoryRules::kNoCategoryDefinition =
    QStringLiteral("Unable to find a category definition for this type of member - check TYPE and GENDER!");
const QString CategoryRules::kTransferAccessQuestion =
    QStringLiteral("Do you want to transfer the access settings for type of membership category to this member?");
const QString CategoryRules::kTransferFinancialQuestion = QStringLiteral(
    "Do you want to transfer the financial settings for this type of membership category to this member?");
const QString CategoryRules::kNewMemberSubsQuestion = QStringLiteral(
    "Do you want to update the subs for this NEW member? INVOICE Amounts for this category of member will be raised "
    "on this account. These amount will OVERWRITE any existing amount. All PAYMENT Amounts will be set to zero.");
const QString CategoryRules::kMemberSubsQuestion = QStringLiteral(
    "Do you want to update the subs for this member? INVOICE Amounts for this category of member will be raised on "
    "this account. These amount will OVERWRITE any existing amount. All PAYMENT Amounts will be set to zero.");
const QString CategoryRules::kNoSubsDefinition =
    QStringLiteral("Unable to find subs definition for this member - check TYPE and GENDER.");
const QString CategoryRules::kUpdateAllQuestion = QStringLiteral(
    "Are you sure you wish to update all members of all categories with the settings for each category? The current "
    "settings for each member will be overwritten by those settings contained in the category!");
const QString CategoryRules::kUpdateCategoryQuestion = QStringLiteral(
    "Are you sure you wish to update all members of this category with the settings for this category? The current "
    "settings for each member will be overwritten by those settings contained in the category!");
const QString CategoryRules::kUpdateAccessQuestion = QStringLiteral("Do you wish to update the access settings?");
const QString CategoryRules::kUpdateFinancialQuestion = QStringLiteral("Do you wish to update the financial settings?");
const QString CategoryRules::kBusyText = QStringLiteral("Busy transferring category settings .....");
const QString CategoryRules::kCategoryNotFoundEvent =
    QStringLiteral("Unable to find Category plus Gender during category update");
const QString CategoryRules::kDiscountRange = QStringLiteral("The discount must lie from 0 to 100 percent.");
const QString CategoryRules::kUpdateStopped =
    QStringLiteral("Category update stopped at member %1 (%2): %3 The members before him were updated.");
const QString CategoryRules::kFinishMemberEdit =
    QStringLiteral("Save or cancel the member being edited before the categories are updated.");

namespace {

// Category field -> member field of the access settings.
const std::vector<std::pair<QString, QString>> &accessFields()
{
    // Built once on first use and then shared; TransferAccess copies in this order. Every pair
    // maps a name to itself except the category's Discount, which goes to the member's S_Discount.
    static const std::vector<std::pair<QString, QString>> fields = [] {
        std::vector<std::pair<QString, QString>> f;
        for (const char *prefix : {"Access_", "Book_", "Week_", "ApplyVisitors"})
            for (int n = 1; n <= kTariffPeriods; ++n) {
                const QString name = QString::fromLatin1(prefix) + QString::number(n);
                f.push_back({name, name});
            }
        for (int n = 1; n <= 7; ++n)
            f.push_back({QStringLiteral("DaysBook%1").arg(n), QStringLiteral("DaysBook%1").arg(n)});
        for (const char *same : {"Min_Credit", "War_Credit", "Max_Subs"})
            f.push_back({QString::fromLatin1(same), QString::fromLatin1(same)});
        f.push_back({QStringLiteral("Discount"), Fld::S_Discount});
        for (const char *same : {"PayPerYear", "Crt_Access", "BlockBook", "AutoLights", "Rep_Inc", "Lab_Inc"})
            f.push_back({QString::fromLatin1(same), QString::fromLatin1(same)});
        return f;
    }();
    return fields;
}

// Sets the fields prefix + 1 through prefix + count, e.g. Access_1..Access_4 for a count of 4.
void setBoolFields(Dataset &ds, const QString &prefix, int count, bool value)
{
    for (int n = 1; n <= count; ++n)
        ds.fieldByName(prefix + QString::number(n)).setAsBool(value);
}

double clampPercent(double v)
{
    return std::clamp(v, 0.0, 100.0);
}

}  // namespace

CategoryRules::CategoryRules(Station &station, SData &data, OfficeState &state, SubsAudit &audit, Logbook &logbook)
    : m_station(station), m_data(data), m_state(state), m_audit(audit), m_logbook(logbook)
{
    // The handlers capture this, so the object must outlive CategoryTable's and ClublistTable's
    // use of them.
    attach();
}

void CategoryRules::attach()
{
    Dataset &categories = m_data.CategoryTable();
    categories.afterInsert = [this](Dataset &ds) { CategoryTableAfterInsert(ds); };
    categories.fieldByName(Fld::TypeCode).onValidate = [this](Field &f) { CategoryTableTYPECODEValidate(f); };
    categories.fieldByName(Fld::SexCode).onValidate = [this](Field &f) { CategoryTableSEXCODEValidate(f); };
    // A null discount passes; only a set value outside 0..100, such as -5 or 100.5, is refused.
    // The same check guards the category's Discount and the member's S_Discount.
    auto percent = [this](Field &f) {
        if (!f.isNull() && (f.asDouble() < 0 || f.asDouble() > 100))
            refuseValue(kDiscountRange);
    };
    categories.fieldByName(Fld::Discount).onValidate = percent;
    m_data.ClublistTable().fieldByName(Fld::S_Discount).onValidate = percent;
}

void CategoryRules::refuseValue(const QString &message)
{
    // Never returns, so a validate handler that calls it does no further work for that value.
    m_hooks.RemoveExceptionHandler();
    throw DatabaseError(message);
}

// --- the category table ---

void CategoryRules::CategoryTableAfterInsert(Dataset &ds)
{
    // Defaults of a new category: gender N, BlockBook and AutoLights off, Rep_Inc and Lab_Inc on,
    // and every tariff period's Access_ and ApplyVisitors flag off; the Book_ and Week_ flags are
    // not set here.
    ds.fieldByName(Fld::SexCode).setAsString(QStringLiteral("N"));
    ds.fieldByName(Fld::BlockBook).setAsBool(false);
    ds.fieldByName(Fld::AutoLights).setAsBool(false);
    ds.fieldByName(Fld::Rep_Inc).setAsBool(true);
    ds.fieldByName(Fld::Lab_Inc).setAsBool(true);
    setBoolFields(ds, QStringLiteral("Access_"), kTariffPeriods, false);
    setBoolFields(ds, QStringLiteral("ApplyVisitors"), kTariffPeriods, false);
}

void CategoryRules::checkPairUnique(const Dataset &category, const QString &typeCode, const QString &sexCode)
{
    const Field &id = category.fieldByName(Fld::Id);
    QSqlQuery q(m_data.ADOConnection());
    // Counts other categories with the same pair, ignoring case on both and treating a null gender
    // as empty: with SNR/M stored, entering snr with gender m counts 1 and is refused. The row's
    // own Id is excluded so a category re-saved with its pair unchanged passes; a row not yet
    // saved has no Id and passes -1 instead.
    WriteTransaction::exec(q,
                           QStringLiteral(
                               "SELECT COUNT(*) FROM \"Categories\" WHERE UPPER(\"TypeCode\") = UPPER(?) AND "
                               "UPPER(COALESCE(\"SexCode\", '')) = UPPER(?) AND \"Id\" <> ?"),
                           {typeCode, sexCode, id.isNull() ? qint64(-1) : id.value().toLongLong()});
    if (q.next() && q.value(0).toLongLong() > 0)
        refuseValue(kCategoryExists);
}

void CategoryRules::CategoryTableTYPECODEValidate(Field &field)
{
    if (field.isNull())
        return;
    // A null code is not checked; otherwise the new code is paired with the gender the row holds
    // now.
    checkPairUnique(field.dataset(), field.asString(), field.dataset().fieldByName(Fld::SexCode).asString());
}

void CategoryRules::CategoryTableSEXCODEValidate(Field &field)
{
    // Changing only the gender could make a pair that exists already: checked like the code.
    const Field &code = field.dataset().fieldByName(Fld::TypeCode);
    if (code.isNull())
        return;
    checkPairUnique(field.dataset(), code.asString(), field.asString());
}

// --- one member ---

Dataset *CategoryRules::FindCategory(const QString &type, const QString &sex)
{
    Dataset &categories = m_data.TempCategoryTable();
    if (!categories.isActive())
        return nullptr;
    // Refreshed on every call so categories added or changed since the cursor opened are found.
    // The returned pointer is this shared cursor sitting on the match, so a later FindCategory or
    // CategoriesFor moves it.
    categories.refreshTable();
    // Only the type is trimmed; the gender must match as stored.
    if (!categories.locate({Fld::TypeCode, Fld::SexCode}, {type.trimmed(), sex}))
        return nullptr;
    return &categories;
}

Dataset *CategoryRules::MemberCategory()
{
    const Dataset &members = m_data.ClublistTable();
    return FindCategory(members.fieldByName(Fld::Type).asString(), members.fieldByName(Fld::Sex).asString());
}

bool CategoryRules::UpdateMemberAccess(bool ask)
{
    // Returns before any lookup while the database check runs, so no question or warning appears
    // then.
    if (m_state.CheckingDatabase)
        return false;
    const Dataset *category = MemberCategory();
    if (!category) {
        // Without the questions a missing category fails silently.
        if (ask)
            m_station.dialogs().warning(kNoCategoryDefinition);
        return false;
    }
    Dataset &members = m_data.ClublistTable();
    // An edit already open is joined, so changes made on the form are posted together with the
    // copied settings.
    if (!isEditing(members))
        members.edit();
    if (ask) {
        if (m_station.dialogs().confirm(kTransferAccessQuestion))
            TransferAccess(*category);
        if (m_station.dialogs().confirm(kTransferFinancialQuestion))
            TransferLevies(*category);
    } else {
        TransferAccess(*category);
        TransferLevies(*category);
    }
    // Posted even when both questions were declined, so a pending edit of the row is still saved
    // and true is returned.
    members.post();
    return true;
}

void CategoryRules::TransferAccess(const Dataset &category)
{
    Dataset &members = m_data.ClublistTable();
    for (const auto &[from, to] : accessFields()) {
        const Field &source = category.fieldByName(from);
        Field &target = members.fieldByName(to);
        // Only a non-null discount is clamped; a null one falls through to the plain copy and sets
        // the member's discount null.
        if (to == QLatin1String("S_Discount") && !source.isNull())
            target.setAsDouble(clampPercent(source.asDouble()));
        else
            target.setValue(source.value(), TextFit::Cut);
    }
}

void CategoryRules::TransferLevies(const Dataset &category)
{
    Dataset &members = m_data.ClublistTable();
    // Each levy is rounded to two decimals, e.g. 123.456 becomes 123.46.
    for (int n = 1; n <= kLevies; ++n)
        members.fieldByName(QStringLiteral("InvMisc%1").arg(n))
            .setAsDouble(RoundDecimal(category.fieldByName(QStringLiteral("GenLevy%1").arg(n)).asDouble(), 2));
}

bool CategoryRules::UpdateMemberSubs(bool newMember, bool ask)
{
    // The question comes before the lookup, so a declined question returns false without a
    // warning; a missing category then warns whether asked or not.
    if (ask && !m_station.dialogs().confirm(newMember ? kNewMemberSubsQuestion : kMemberSubsQuestion))
        return false;
    const Dataset *category = MemberCategory();
    if (!category) {
        m_station.dialogs().warning(kNoSubsDefinition);
        return false;
    }
    Dataset &members = m_data.ClublistTable();
    if (!isEditing(members))
        members.edit();
    // A new member brings no balance: the levies just copied to him are not carried over as a debt,
    // and nothing carried is nothing to tell in his ledger.
    const double carried = newMember ? 0.0 : RoundDecimal(members.fieldByName(Fld::Amount).asDouble(), 2);
    // An existing member's Amount rounded to two decimals becomes his carried balance and is
    // queued for the audit log under SUBSOUT with the current user and time.
    if (!newMember)
        m_audit.QueueAuditLog({QStringLiteral("SUBSOUT"), 0.0, carried, carried, 100, m_station.CurrentUser.Name,
                               m_station.clock().now()});
    members.fieldByName(Fld::SubsOut).setAsDouble(carried);
    m_audit.CalculateSubsBalance();

    for (const QString &name : SubsAudit::RaisingOrder())
        members.fieldByName(name).setAsDouble(0.0);
    m_audit.SaveEditValues(members);

    const TParameters &p = m_station.parameters;
    // ProrataSubs runs only for a new member, so an existing member is never asked about a
    // pro-rata adjustment.
    const double factor = newMember ? ProrataSubs() : 1.0;
    for (int n = 1; n <= kLevies; ++n) {
        const double levy = category->fieldByName(QStringLiteral("GenLevy%1").arg(n)).asDouble();
        double amount = 0;
        // A new member gets the levies flagged LevyNew, scaled when LevyProrata is also set; an
        // existing member gets those flagged LevyAnnual at full value. Any other levy is skipped
        // and its InvMisc field is left as it stands. Example: a levy of 1200 with factor 0.75
        // raises 900.00.
        if (newMember && p.LevyNew[n])
            amount = RoundDecimal(p.LevyProrata[n] ? levy * factor : levy, 2);
        else if (!newMember && p.LevyAnnual[n])
            amount = RoundDecimal(levy, 2);
        else
            continue;
        members.fieldByName(QStringLiteral("InvMisc%1").arg(n)).setAsDouble(amount);
    }
    return true;
}

double CategoryRules::ProrataSubs()
{
    const TParameters &p = m_station.parameters;
    // EndMonth 0 means no pro-rata: the full levy, with no question.
    if (p.EndMonth == 0)
        return 1.0;
    const QDate today = m_station.clock().now().toQDate();
    const QDate end = p.EndOfYearDate.toQDate();
    // Months since the month one year before the end-of-year date. Example: end date in month 2 of
    // next year, today in month 5 of this year gives (12Y+5) - (12Y+2) = 3 and a factor of 1 -
    // 3/12 = 0.75, shown as 75.00. Past the end month the factor drops below 0; more than a year
    // ahead of it, it rises above 1.
    const int months = (today.year() * 12 + today.month()) - ((end.year() - 1) * 12 + end.month());
    const double factor = 1.0 - months / 12.0;
    const QString date = p.EndOfYearDate.toShortDate();
    const QString percent = QString::number(factor * 100.0, 'f', 2);
    Dialogs &dialogs = m_station.dialogs();
    // Only the answer No refuses and any other answer accepts; a refusal at any of the questions
    // returns 1, the full levy.
    if (dialogs.ask(QStringLiteral("The pro-rata adjustment is ") + percent
                    + QStringLiteral("% - do you accept this adjustment? [End of year date: ") + date + u']')
        == Dialogs::Answer::No)
        return 1.0;
    // A factor under one month's worth, such as 0.05 or a negative one, and a factor above 1 each
    // need a second confirmation, which shows the unclamped percent.
    if (factor < 1.0 / 12.0) {
        if (dialogs.ask(QStringLiteral("The pro-rata adjustment is less than 1 month - do you accept this adjustment? "
                                       "[End of year date: ")
                        + date + QStringLiteral("][Factor: ") + percent + QStringLiteral("%]"))
            == Dialogs::Answer::No)
            return 1.0;
    } else if (factor > 1.0) {
        if (dialogs.ask(QStringLiteral("The pro-rata adjustment is greater than 12 months - do you accept this "
                                       "adjustment? [End of year date: ")
                        + date + QStringLiteral("][Factor: ") + percent + QStringLiteral("%]"))
            == Dialogs::Answer::No)
            return 1.0;
    }
    // A stale end-of-year date must neither raise more than a year's levy nor a negative one.
    return std::clamp(factor, 0.0, 1.0);
}

// --- all members ---

int CategoryRules::TransferBtnClick(int tag)
{
    // Any tag other than 1 updates only the category shown on the Categories page.
    Dialogs &dialogs = m_station.dialogs();
    QString code;
    QString gender;
    if (tag == 1) {
        if (!dialogs.confirm(kUpdateAllQuestion))
            return -1;
    } else {
        if (!dialogs.confirm(kUpdateCategoryQuestion))
            return -1;
        const Dataset &shown = m_data.CategoryTable();
        // Checked only after the confirmation, so with no category shown the user is asked and
        // then nothing happens.
        if (!shown.isActive() || shown.isEmpty())
            return -1;
        code = shown.fieldByName(Fld::TypeCode).asString();
        gender = shown.fieldByName(Fld::SexCode).asString();
    }
    // Both settings questions are asked even if both are declined; the walk then still edits,
    // posts and counts each matching member without changes.
    const bool access = dialogs.confirm(kUpdateAccessQuestion);
    const bool financial = dialogs.confirm(kUpdateFinancialQuestion);

    Dataset &members = m_data.ClublistTable();
    // The walk moves ClublistTable's cursor and calls edit and post on each row, so it refuses to
    // start while a row is in edit.
    if (isEditing(members)) {
        dialogs.warning(kFinishMemberEdit);
        return -1;
    }
    int count = 0;
    QString stopped;
    {
        const RoutineAtWork work(m_station, QStringLiteral("Category transfer"));
        // With another long routine already holding the menus, begun() is false and the run
        // returns -1.
        if (!work.begun())
            return -1;
        UserInterfaceLock lock(m_hooks.LockUserInterface, m_station);
        // The bookmark brings back the row shown before, whether the walk ends or stops; when it
        // no longer resolves, the first row is shown.
        const Dataset::Bookmark where = members.bookmark();
        // The bar's maximum is the full record count, while the position counts only members not
        // deleted.
        m_hooks.ShowBusyPanel(kBusyText, members.recordCount());
        // The scope guards hide the panel and re-enable the grids even when an exception leaves
        // the walk, releasing the grids in the reverse of their setup order.
        const auto busyBack = qScopeGuard([this] { m_hooks.HideBusyPanel(); });
        {
            // The grids' display updates are held back while the walk runs.
            members.disableControls();
            m_data.CategoryTable().disableControls();
            const auto released = qScopeGuard([this, &members] {
                m_data.CategoryTable().enableControls();
                members.enableControls();
            });
            int position = 0;
            for (members.first(); !members.eof(); members.next()) {
                if (DeletedMember(members))
                    continue;
                m_hooks.SetBusyProgress(++position);
                if (m_station.waitMilliSec)
                    m_station.waitMilliSec(0);
                const QString type = members.fieldByName(Fld::Type).asString().trimmed();
                const QString sex = members.fieldByName(Fld::Sex).asString();
                const Dataset *category = nullptr;
                if (tag == 1) {
                    // Update All: a member whose type and gender match no category gets an event
                    // in his log and is skipped; the run goes on.
                    category = FindCategory(type, sex);
                    if (!category) {
                        m_logbook.MemberEventLog(members.fieldByName(Fld::Mem_No).asInt(), GetMemberName(members),
                                                 kCategoryNotFoundEvent, 0);
                        continue;
                    }
                } else {
                    // One category: a member's trimmed type is matched against the shown code as
                    // stored, and his gender exactly. The lookup after it can still return null;
                    // the member is then posted unchanged and counted.
                    if (type != code || sex != gender)
                        continue;
                    category = FindCategory(type, sex);
                }
                const int memberNo = members.fieldByName(Fld::Mem_No).asInt();
                const QString name = GetMemberName(members);
                // The post checks are off while the interface is locked: each member is checked here.
                QString refusal = m_register ? m_register->PostCheckText(members) : QString();
                // A refusal from the post checks stops the walk at this member without editing
                // him.
                if (refusal.isEmpty()) {
                    try {
                        members.edit();
                        if (category && access)
                            TransferAccess(*category);
                        if (category && financial)
                            TransferLevies(*category);
                        members.post();
                        ++count;
                        continue;
                    } catch (const Abort &) {
                        refusal = QStringLiteral("The member could not be saved.");
                    } catch (const DatabaseError &e) {
                        refusal = e.message();
                    }
                    cancelQuietly(members);
                }
                stopped = kUpdateStopped.arg(memberNo).arg(name, refusal);
                break;
            }
            if (!members.gotoBookmark(where))
                members.first();
        }
    }
    // Reached after the routine, the lock, the busy panel and the grids have been released by
    // their scopes, so the dialog appears with the interface free.
    if (!stopped.isEmpty()) {
        dialogs.warning(stopped);
        return -1;
    }
    dialogs.information(QStringLiteral("Category update complete - ") + QString::number(count)
                        + QStringLiteral(" Members settings updated!"));
    return count;
}

// --- the member form's category list ---

CategoryRules::TypeList CategoryRules::CategoriesFor(const QString &sex)
{
    TypeList list;
    Dataset &categories = m_data.TempCategoryTable();
    if (!categories.isActive())
        return list;
    categories.refreshTable();
    const QString memberType = m_data.ClublistTable().fieldByName(Fld::Type).asString().trimmed();
    // Walks TempCategoryTable to its end, so a category pointer taken earlier from FindCategory no
    // longer sits on its row after this call.
    for (categories.first(); !categories.eof(); categories.next()) {
        if (categories.fieldByName(Fld::SexCode).asString() != sex)
            continue;
        const QString code = categories.fieldByName(Fld::TypeCode).asString();
        // Only the first category whose trimmed code equals the member's trimmed type is selected;
        // its gender must already match exactly.
        if (list.selected < 0 && code.trimmed() == memberType)
            list.selected = int(list.items.size());
        list.items << code + QStringLiteral("  ") + categories.fieldByName(Fld::CodeDesc).asString();
    }
    return list;
}

void CategoryRules::UpdateTypeComboBox(const QString &sex)
{
    if (!m_hooks.MemberFormExists() || m_station.UserInterfaceLocked || !m_data.CategoryTable().isActive())
        return;
    const TypeList list = CategoriesFor(sex);
    m_hooks.SetTypeComboBox(list.items, list.selected);
}
