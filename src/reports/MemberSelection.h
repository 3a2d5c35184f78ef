#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Dataset;
class SData;
class Station;

// A member chosen as the start or end of a range (Mem_No 0: none).
struct TSelectMember {
    double Mem_No = 0;
    QString Surname;
    QString First;
    QString Name;  // GetMemberName
};

struct TGender {
    QString Description;
    QString Code;  // CLUBLIST "Sex"
    bool Selected = true;
    int Count = 0, New = 0, Deleted = 0;
};

struct TMemberType {
    int Id = 0;
    QString TypeCode;  // trimmed
    QString SexCode;
    QString Description;
    bool Selected = true;
    int Count = 0, New = 0, Deleted = 0;
};

// The member selection of the reports, invoices, e-mails and exports: which genders and
// categories, deleted members or not, a range of members, and the reports' own flags; and the
// row test every member walk applies (MemberValid). One per running office; the choices live
// from the first report to the end of the program.
//
// The walks read the register through cursors of their own, in the register's current order; a
// range ends at a member found by number (two members of one name do not end it early).
class MemberSelection {
public:
    explicit MemberSelection(Station &station);

    std::vector<TGender> Genders;
    std::vector<TMemberType> MemberTypes;
    TSelectMember StartMember;
    TSelectMember EndMember;
    bool ExcludeDeleted = true;
    bool SelectAllBalances = true;
    bool SelectHardCopyOnly = false;
    bool SelectLabelsPending = false;
    bool EndMemberReached = false;
    QString MemberProfile;
    // The title the Excel export builds from the selection; emptied with the profile.
    QString ExportTitle;

    // Prepares the criteria before the dialog shows them: resets the three report flags, and
    // (on the first call, or with `reset`) rebuilds the genders and the categories from table
    // Categories, all selected (the range of members stays). True when the lists were rebuilt
    // (the dialog then fills its check lists again).
    bool SetupSelectionForm(bool reset);
    // Reads the dialog's ticks back, matched by code: an entry of MemberTypes (Genders) is
    // selected when its TypeCode (Code) is among the ticked ones. Builds MemberProfile.
    void SetupMemberProfile(const QStringList &tickedTypeCodes, const QStringList &tickedGenderCodes);
    // The same from check states in the order of MemberTypes and Genders.
    void SetupMemberProfile(const std::vector<bool> &typesChecked, const std::vector<bool> &gendersChecked);
    // Places a walk's cursor at the start of the range: the start member when one is set and
    // still in the register, else the first row (with a message when the start member has gone).
    // Clears EndMemberReached.
    void GetStartMember(Dataset &members);
    // The same without the message (a report laid out off the window thread tells it there):
    // false when the start member has gone.
    bool PlaceAtStartMember(Dataset &members);
    // The message of a start member that has gone.
    QString StartMemberGoneText() const;
    // Whether the cursor's current member row belongs to the selection.
    bool MemberValid(const Dataset &members) { return MemberValid(members, ExcludeDeleted); }
    // The same with deleted members left out as `excludeDeleted` says (a run that keeps its own
    // switch, such as each sheet of a composite export).
    bool MemberValid(const Dataset &members, bool excludeDeleted);

    // A copy for a report's worker, which reads only it: the criteria as they stand now, with the
    // station's "Minimum Subs Amount" taken along (the window thread may load the setup again,
    // and take up another selection, while the worker lays out). Made on the window thread.
    std::shared_ptr<MemberSelection> forWorker() const;

    // The member on a register row, as a range end.
    static TSelectMember memberOf(const Dataset &members);

    // A cursor of a walk's own over the member register, in the register's current order and
    // with its filter (a member form's restriction stays), open on its first row. The register's
    // cursor does not move.
    static std::unique_ptr<Dataset> openWalk(SData &data);

    // The selection run of the member reports, invoices, e-mails and exports: locks the user
    // interface, shows the criteria (`criteriaDialog`: sets up, shows and reads back the dialog;
    // true for OK), and only on OK places a walk of its own at the start member and runs `report`
    // on it; unlocks. Returns whether the report ran.
    bool SelectionRun(const std::function<bool()> &criteriaDialog, const std::function<void(Dataset &walk)> &report,
                      const std::function<void(bool lock)> &lockUserInterface = {});

private:
    Station &m_station;
    std::optional<double> m_minimumSubsAmount;  // a worker's copy: the minimum it was made with
};

// The time range of the period reports and the period text that they print.
class ReportDateRange {
public:
    DateTime ReportStartDate;
    DateTime ReportEndDate;
    // What the dialog confirmed: both ends as date and time. An end at midnight means the whole
    // of that day (rows up to the next midnight belong to it).
    void setConfirmed(DateTime start, DateTime end);
    // A cancelled dialog: from 1899-12-30 to a year from today.
    void setCancelled(DateTime today);
    // "For period from " + start + " to " + end.
    QString periodText() const;
    // Whether a row's date lies in the range, both ends included.
    bool contains(double date) const;
    // The range as bounds for a bound-value filter: Date >= lower and Date < upperExclusive.
    double lower() const;
    double upperExclusive() const;

    // The dialog's values on its first showing and after Reset.
    static DateTime defaultStart(DateTime today) { return today.date().addDays(-7); }
    static DateTime defaultEnd(DateTime today) { return today.date(); }
    static DateTime resetStart(DateTime today) { return today.date().addDays(-1).addMinutes(6 * 60); }
    static DateTime resetEnd(DateTime today) { return today.date().addMinutes(6 * 60); }
};
