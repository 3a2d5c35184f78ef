#pragma once

#include "office/OfficeRoutine.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QString>
#include <QStringList>

class MemberRegister;
class SData;
class Station;
struct OfficeState;

// The five member routines of the Maintenance menu: the duplicate member numbers, the check of
// genders, categories and PINs with the "Fix Member Details" dialog, the card-label flags, new
// PINs for every member, and the removal of long-deleted members into table Deleted.
//
// The members are walked on queries of their own (the register's cursor stays where it is and
// reads its rows again at the end); each member's change is one write transaction. A member that
// cannot be written stops the routine with a message naming him. The routines that change many
// members make a local backup first.
class MemberMaintenance {
public:
    // Its routines as a routine at work (StationRoutines).
    static const QString kRoutineName;      // "Member maintenance"
    static const QString kDuplicateNumber;  // + the number
    static const QString kNumbersBusy;
    static const QString kCheckQuestion;
    static const QString kCheckBusy;
    static const QString kCheckBusyMember;  // + "[" number "] " name
    static const QString kUndefinedCategory;
    static const QString kNoCategoryAssigned;
    static const QString kSelectCategory;
    static const QString kLabelQuestion;
    static const QString kLabelBusy;
    static const QString kLabelComplete;
    static const QString kPinQuestion;
    static const QString kPinBusy;
    static const QString kPinComplete;     // %1 the number of members given a PIN
    static const QString kPinStopped;      // %1 the same
    static const QString kRemoveQuestion;  // %1 the cut-off as date and time
    static const QString kRemoveConfirm;
    static const QString kRemoveStart;
    static const QString kRemoveEnd;
    static const QString kRemoveMember;  // + "[" number "] " name
    static const QString kRemoveBusy;
    static const QString kRemoveComplete;       // %1 the number of members moved
    static const QString kRemoveNone;           // %1 the cut-off date
    static const QString kNoProblems;           // a check that found nothing to report or repair
    static const QString kCheckRepaired;        // %1 the number of members repaired
    static const QString kRemoveMissingFields;  // %1 the member fields table Deleted lacks
    static const QString kStopped;              // %1 the member, %2 the reason
    static const QString kFinishMemberEdit;

    // One member whose category and gender make no category, as the fix dialog shows him. The
    // dialog sets Sex ("M", "F" or "N") and Type (the first two characters of the chosen item,
    // trimmed).
    struct FixRequest {
        QString Member;  // "[" number "] " name
        QString Error;
        QStringList Items;  // every category: "TypeCode" + two blanks + "CodeDesc"
        int Selected = -1;  // the member's own category in Items; -1: "Select category ...."
        QString Sex;
        QString Type;
    };

    MemberMaintenance(Station &station, SData &data, OfficeState &state, MemberRegister &memberRegister);

    OfficeRoutineHooks &hooks() { return m_hooks; }
    // What the maintenance asks of its own windows.
    struct MaintenanceHooks {
        // The "Fix Member Details" dialog, modal: true for OK (the request's Sex and Type as
        // chosen), false for Abort; unwired, every such member is an Abort.
        Hook<bool(FixRequest &request)> FixMemberDetails{"FixMemberDetails"};
        auto all() { return listHooks(*this, FixMemberDetails); }
    };
    MaintenanceHooks &maintenanceHooks() { return m_maintenanceHooks; }

    // "Check Member &Numbers": the member grid sorted by number and one message for every
    // repetition of a number. Returns the number of messages, -1 when not run.
    int CheckMemberNumbers1Click();
    // "&Check Member Details for Errors". True when every member was checked.
    bool CheckDatabase1Click();
    // "&Update Membership Label Flags". True when the flags were written.
    bool UpdateMembershipLabelFlags1Click();
    // "Create &PIN Codes": a new PIN for every member not deleted. Returns how many were given,
    // -1 when not run or stopped.
    int CreatePINCodes1Click();
    // "&Archive Deleted Members". Returns how many were moved, -1 when not run or stopped.
    int RemoveDeletedMembers1Click();

    // A gender as the check repairs it: "M", "F" and "N" stay, "m" and "f" become "M" and "F",
    // anything else "N".
    static QString RepairedGender(const QString &sex);
    // The removal's cut-off: "Years of Deleted Data" years before now.
    DateTime RemovalCutOff() const;
    // The member fields that table Deleted lacks (none once the schema is current).
    QStringList FieldsDeletedLacks() const;

private:
    bool beginRoutine() const;
    void finishWalk(bool categoriesChanged);
    void updateMember(qint64 id, const QString &field, const QVariant &value);

    Station &m_station;
    SData &m_data;
    OfficeState &m_state;
    MemberRegister &m_register;
    OfficeRoutineHooks m_hooks;
    MaintenanceHooks m_maintenanceHooks;
};
