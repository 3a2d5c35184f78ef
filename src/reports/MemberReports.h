#pragma once

#include "platform/Hook.h"
#include "reports/ReportLayout.h"

#include <QString>
#include <functional>
#include <memory>

class Dataset;
class MemberSelection;
class ProgressDisplay;
class ReportDateRange;
class ReportViews;
class Station;

// The member reports of the Reports menu: the listings (contact details, addresses, PIN codes,
// lights balances), the deleted, new and active members of a period, the membership card labels
// and envelope labels with their label flags, and the categories with their fees.
//
// Every walk reads the register through a cursor of its own (MemberSelection::openWalk) in the
// register's current order, so the member form and the members grid never move. A period's
// members are chosen with bound values, both ends of the range included.
class MemberReports {
public:
    // Told instead of an empty run of card labels.
    static const QString kNoCardLabelsDue;

    // The Tags of the menu entries that run through MemberReportsClick.
    enum Tag { LightsBalances = 8, ContactDetails = 10, Addresses = 11, PinNumbers = 12, CardLabels = 13 };

    struct Hooks {
        // The criteria step of a selection run: SetupSelectionForm(False), the dialog, and
        // SetupMemberProfile. True when closed with OK.
        Hook<bool()> criteriaDialog{"criteriaDialog"};
        // Locks (true) and unlocks the user interface around a run; empty: nothing.
        Hook<void(bool lock)> lockUserInterface{"lockUserInterface"};
        // Stamps a table for the other stations (the register after the label flags).
        Hook<void(int tableId)> SetModifiedDate{"SetModifiedDate"};
        // The busy panel with its gauge (not owned); null: none.
        Hook<ProgressDisplay *> busy{"busy"};
        // The progress window while a listing is laid out (not owned); null: none.
        Hook<ProgressDisplay *> progress{"progress"};
        auto all() { return listHooks(*this, criteriaDialog, lockUserInterface, SetModifiedDate, busy, progress); }
    };

    MemberReports(Station &station, MemberSelection &selection, ReportDateRange &range, ReportViews &views);

    Hooks &hooks() { return m_hooks; }

    // An extra title for the next listing (the deleted, new and active members), with its "/"
    // written as "-"; empty otherwise.
    QString ReportTitle;

    // --- the menu entries ---
    // The member entries by Tag: the selection run around the listing of the Tag.
    void MemberReportsClick(int tag);
    void EnvelopeAddressLabels1Click() { PrintAddressLabels(false); }
    void MembershipStructure1Click();
    void ActiveMembers1Click();
    void DeletedMembers1Click();
    void NewMembers1Click();
    // "Member PIN Codes" is for the Superuser and above (levels 0 and 1).
    bool pinCodesAllowed() const;

    // --- the listings, laid out over a walk placed at its start member ---
    // Mode 0: contact details; 1: active members ("Activity" in place of the fax).
    LaidOutReport MemberShipReport(Dataset &walk, int mode);
    LaidOutReport MemberAddressReport(Dataset &walk);
    LaidOutReport MemberPINReport(Dataset &walk);
    LaidOutReport MemberLightsBalanceReport(Dataset &walk);
    LaidOutReport DeletedNewReport(Dataset &walk, bool isNew);
    LaidOutReport CardLabelsReport(Dataset &walk);
    LaidOutReport AddressLabelsReport(Dataset &walk);
    LaidOutReport CategoriesReport();

    // --- the labels ---
    // The card labels of the selected members whose label is due, then the questions: printed
    // correctly, the address labels of these members, and the label flags. With no member due a
    // label, only that is said.
    void MemberCardLabels();
    // The envelope labels: after the card labels for the same members (no criteria dialog),
    // otherwise with the criteria dialog and the hard-copy question.
    void PrintAddressLabels(bool afterCardLabels);
    // Marks the card labels of the selected members as printed today ("Labelbit" 1 becomes 2,
    // "LabelDate" today), deleted members skipped. Returns the number of members marked.
    int UpdateLabelBit();

    // A walk of the register with only the rows whose date field lies in the report range
    // (whole days, both ends included), in the register's order and with its filter.
    std::unique_ptr<Dataset> periodWalk(const QString &dateField) const;

private:
    enum class Period { Deleted, New, Active };
    void runPeriodReport(Period period);
    void DeleteNewReport(bool isNew);
    void startPeriodWalk(Dataset &walk);
    bool selectionRun(const std::function<void(Dataset &walk)> &report);
    void show(LaidOutReport report);
    LaidOutReport run(class Report &report, Dataset &rows);
    QString titleOr(const QString &fallback) const;

    Station &m_station;
    MemberSelection &m_selection;
    ReportDateRange &m_range;
    ReportViews &m_views;
    Hooks m_hooks;
    bool m_criteriaOk = false;  // the criteria dialog's last result
};
