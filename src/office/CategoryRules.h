#pragma once

#include "platform/Hook.h"

#include <QString>
#include <QStringList>
#include <functional>

class Dataset;
class Field;
class Logbook;
class MemberRegister;
class SData;
class Station;
class SubsAudit;
struct OfficeState;

// The membership categories (table Categories through CategoryTable) and their transfer to the
// members: the defaults of a new category, the uniqueness of code and gender, the copy of a
// category's access and financial settings to one member or to all members of one or all
// categories, the raising of a member's subscriptions from the category's levies (pro rata for
// a new member), and the category list the member form offers for a gender.
//
// A member's category is looked up on a cursor of its own (TempCategoryTable), so the category a
// person looks at on the Categories page stays where it is.
class CategoryRules {
public:
    static const QString kCategoryExists;
    static const QString kNoCategoryDefinition;
    static const QString kTransferAccessQuestion;
    static const QString kTransferFinancialQuestion;
    static const QString kNewMemberSubsQuestion;
    static const QString kMemberSubsQuestion;
    static const QString kNoSubsDefinition;
    static const QString kUpdateAllQuestion;
    static const QString kUpdateCategoryQuestion;
    static const QString kUpdateAccessQuestion;
    static const QString kUpdateFinancialQuestion;
    static const QString kBusyText;
    static const QString kCategoryNotFoundEvent;
    static const QString kDiscountRange;
    // The bulk update stops at a member who may not be posted: %1 number, %2 name, %3 the reason.
    static const QString kUpdateStopped;
    static const QString kFinishMemberEdit;

    // What the main window and the member form do for these rules; each may be left empty.
    struct Hooks {
        // Holds the main window's menus and pages disabled (UserLevels::LockUserInterface).
        Hook<void(bool lock)> LockUserInterface{"LockUserInterface"};
        // The main window's busy panel with a progress bar.
        Hook<void(const QString &text, int progressMaximum)> ShowBusyPanel{"ShowBusyPanel"};
        Hook<void(int position)> SetBusyProgress{"SetBusyProgress"};
        Hook<void()> HideBusyPanel{"HideBusyPanel"};
        // Whether the member form exists, and its category list filled (items, selected row or -1).
        Hook<bool()> MemberFormExists{"MemberFormExists"};
        Hook<void(const QStringList &items, int selected)> SetTypeComboBox{"SetTypeComboBox"};
        // Detaches the application's exception handler before a refused value is raised.
        Hook<void()> RemoveExceptionHandler{"RemoveExceptionHandler"};
        auto all()
        {
            return listHooks(*this, LockUserInterface, ShowBusyPanel, SetBusyProgress, HideBusyPanel, MemberFormExists,
                             SetTypeComboBox, RemoveExceptionHandler);
        }
    };

    CategoryRules(Station &station, SData &data, OfficeState &state, SubsAudit &audit, Logbook &logbook);

    Hooks &hooks() { return m_hooks; }
    // The register whose post checks the bulk update applies to each member itself.
    void setRegister(MemberRegister *memberRegister) { m_register = memberRegister; }

    // --- the handlers, as attached to CategoryTable ---
    void CategoryTableAfterInsert(Dataset &dataSet);
    // The pair of code and gender is unique; a category keeps its own code.
    void CategoryTableTYPECODEValidate(Field &field);
    void CategoryTableSEXCODEValidate(Field &field);

    // --- one member (ClublistTable's current row) ---
    // The member's category ("Type" trimmed, "Sex") on TempCategoryTable; null when none.
    Dataset *FindCategory(const QString &type, const QString &sex);
    Dataset *MemberCategory();
    // The member's category settings to the member, after two questions when asked, and the row
    // posted. Nothing while the database check runs. False when nothing was done.
    bool UpdateMemberAccess(bool ask);
    // The access settings of a category row to the member row (no post); the discount held to
    // 0..100.
    void TransferAccess(const Dataset &category);
    // The six levies of a category row into "InvMisc1".."InvMisc6" (audited changes; no post).
    void TransferLevies(const Dataset &category);
    // Raises the member's subscriptions from the category's levies after the question (asked
    // unless `ask` is off): the old balance carried into "SubsOut" with its ledger row (a new
    // member carries 0, without a row), every
    // payment, invoice and the interest cleared, the levies invoiced again (a new member: those
    // raised on joining, pro rata where set; otherwise those raised yearly). The row stays in
    // edit, unposted. False when it was abandoned.
    bool UpdateMemberSubs(bool newMember, bool ask = true);
    // The pro-rata factor of a new member's levies, 0 to 1, after its questions.
    double ProrataSubs();

    // --- all members ---
    // The Categories page's buttons: Tag 0 "Update Category" (the category CategoryTable shows),
    // Tag 1 "Update All Categories". Returns the number of members updated, or -1 when it was
    // abandoned or stopped.
    int TransferBtnClick(int tag);

    // --- the member form's category list ---
    struct TypeList {
        QStringList items;
        int selected = -1;
    };
    // The categories of a gender: "TypeCode" + two blanks + "CodeDesc", the member's own selected.
    TypeList CategoriesFor(const QString &sex);
    // Fills the member form's list (only while the form exists, the interface is not locked and
    // the categories are open).
    void UpdateTypeComboBox(const QString &sex);

private:
    void attach();
    void refuseValue(const QString &message);
    void checkPairUnique(const Dataset &category, const QString &typeCode, const QString &sexCode);

    Station &m_station;
    SData &m_data;
    OfficeState &m_state;
    SubsAudit &m_audit;
    Logbook &m_logbook;
    MemberRegister *m_register = nullptr;
    Hooks m_hooks;
};
