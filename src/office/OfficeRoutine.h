#pragma once

#include "database/Levies.h"
#include "platform/Hook.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <vector>

class Station;

// What the main window lends the office's long routines (year end, member maintenance); each may
// be left empty.
struct OfficeRoutineHooks {
    // Holds the main window's menus and pages disabled (UserLevels::LockUserInterface).
    Hook<void(bool lock)> LockUserInterface{"LockUserInterface"};
    // A backup of the club database (BackupService::BackupDataBase); empty: the routine is refused,
    // since these routines never change data without a backup first.
    Hook<bool(int kind, const QString &reason, bool showMessages)> BackupDataBase{"BackupDataBase"};
    // The main window's busy panel: shown with a text and a progress maximum, its bar moved, its
    // text changed, hidden.
    Hook<void(const QString &text, int progressMaximum)> ShowBusyPanel{"ShowBusyPanel"};
    Hook<void(int position)> SetBusyProgress{"SetBusyProgress"};
    Hook<void(const QString &text)> SetBusyText{"SetBusyText"};
    Hook<void()> HideBusyPanel{"HideBusyPanel"};
    // Orders the members grid by a field list and shades its sort columns
    // (MembersPage::SetIndexFieldNames).
    Hook<void(const QString &fields)> SetIndexFieldNames{"SetIndexFieldNames"};
    auto all()
    {
        return listHooks(*this, LockUserInterface, BackupDataBase, ShowBusyPanel, SetBusyProgress, SetBusyText,
                         HideBusyPanel, SetIndexFieldNames);
    }
};

// The busy panel of a long routine, hidden again however the routine ends.
class OfficeBusyPanel {
public:
    OfficeBusyPanel(const OfficeRoutineHooks &hooks, const QString &text, int maximum) : m_hooks(hooks)
    {
        m_hooks.ShowBusyPanel(text, maximum);
    }
    ~OfficeBusyPanel() { m_hooks.HideBusyPanel(); }
    OfficeBusyPanel(const OfficeBusyPanel &) = delete;
    OfficeBusyPanel &operator=(const OfficeBusyPanel &) = delete;

    void progress(int position, const QString &text = {}) const
    {
        if (!text.isEmpty())
            m_hooks.SetBusyText(text);
        m_hooks.SetBusyProgress(position);
    }

private:
    const OfficeRoutineHooks &m_hooks;
};

// How long a batch of an office walk (the year end, the PIN codes, the penalty checks) holds the
// write lock before it commits; the court loop has its turn between batches.
constexpr int kOfficeBatchMs = 80;

// The year end and the member maintenance belong to the master station and to operators of
// levels 0 and 1 (the menus that show them follow the same rule); each routine asks here itself.
// Shows kOfficeRoutineNotPermitted and returns false for anyone else.
extern const QString kOfficeRoutineNotPermitted;
bool OfficeRoutinePermitted(Station &station);

// The local backup a routine makes before it changes anything (kind 2, with its messages). False,
// after saying so, when none was made: the routine then stops.
extern const QString kOfficeRoutineNoBackup;
bool OfficeRoutineBackup(Station &station, const OfficeRoutineHooks &hooks, const QString &reason);

// The "Id"s of every member row in the order of "Id", read on a query of their own.
std::vector<qint64> MemberIds(const QSqlDatabase &db);

// One membership category, read on a query of its own.
struct CategoryRow {
    QString TypeCode;
    QString SexCode;
    QString CodeDesc;
    LevyArray<double> GenLevy;
};
// Every category in table order ("Id").
std::vector<CategoryRow> ReadCategories(const QSqlDatabase &db);
// The category of a member: "TypeCode" equal to the trimmed "Type", "SexCode" equal to "Sex"
// (compared as the data sets locate: trimmed codes, without regard to case); nullptr for none.
const CategoryRow *FindCategoryRow(const std::vector<CategoryRow> &categories, const QString &type, const QString &sex);
