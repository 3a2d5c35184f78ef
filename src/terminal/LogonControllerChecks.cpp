// The log-on controller: how a log-on starts (keypad, card, courts button) and the checks of member and PIN.

#include "terminal/LogonController.h"

#include "courts/ClubMember.h"
#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/SchemaCatalogue.h"
#include "database/SData.h"
#include "database/Station.h"
#include "platform/Money.h"
#include "station/Logbook.h"

#include <QSqlQuery>

namespace {

const QString kPinPrompt = QStringLiteral("Enter PIN code to gain access");
const QString kMenuPrompt = QStringLiteral("Select an option below");
const QString kNumberPrompt = QStringLiteral("Enter member number or scan access device to gain access to system");
const QString kCardOnlyPrompt = QStringLiteral("Keypad access disabled - scan access device to gain access to system");

// The level from which the log-on button opens the terminal.
constexpr int kLogonButtonLevel = 3;

}  // namespace

// --- how a log-on starts -----------------------------------------------------------------------

bool LogonController::DisplayLogonForm(bool FromOffice)
{
    // With no window nothing can be prepared or brought forward, and the caller gets false just as
    // when the window was already showing.
    if (!m_view)
        return false;
    bool prepared = false;
    // Only a hidden window is reset: a log-on already on screen keeps its inputs, flags and office
    // setting.
    if (!m_view->windowVisible()) {
        // Only a new log-on takes the office's booking days: one in progress keeps its own.
        m_station.parameters.OfficeLogon = FromOffice;
        // Disarming first means no input left armed by the previous log-on is checked while the
        // reset clears texts and moves the focus.
        disarmAll();
        LogonReset(true);
        // Cleared after the reset so the checks of the new log-on run instead of succeeding at
        // once.
        LogonCancelled = false;
        SetupOtherEdits();
        offerMemberNumber();
        // The PIN is asked once the number is known.
        DisarmChange(LogonItem::MemberPINEdit);
        setText(LogonItem::MemberPINEdit, QString());
        ArmChange(LogonItem::MemberPINEdit);
        m_view->setEnabled(LogonItem::MemberPINEdit, true);
        setVisible(LogonItem::MemberPINEdit, false);
        // The option list is disarmed so leaving it cannot run ServiceMemberOption before any menu
        // has been built.
        DisarmExit(LogonItem::MemberOptionsList);
        m_view->setEnabled(LogonItem::MemberOptionsList, true);
        setText(LogonItem::OptionLabel, QString());
        for (LogonItem item : {LogonItem::DetailPanel, LogonItem::OptionsPanel, LogonItem::OpponentCountLabel,
                               LogonItem::NewPINCodePanel, LogonItem::DummyEdit})
            setVisible(item, false);
        for (LogonItem fee : {LogonItem::MemberFeeLabel, LogonItem::VisitorFeeLabel, LogonItem::TotalFeeLabel}) {
            setText(fee, QString());
            setVisible(fee, false);
        }
        m_view->moveErrorPanel(kMessageLeft, kMessageTop, kErrorPanelHeight);
        setVisible(LogonItem::ErrorPanel, false);
        m_view->setLines(LogonItem::MemberStatusListBox, {});
        setText(LogonItem::StatusLabel, QString());
        setVisible(LogonItem::StatusLabel, false);
        setVisible(LogonItem::LogonLabel, true);
        m_view->setLines(LogonItem::FutureStatusListBox, {});
        setVisible(LogonItem::FutureStatusListBox, false);
        setVisible(LogonItem::RichEdit, true);
        // KeyEntry chooses between inviting a typed number and telling the person that only a
        // scanned device is accepted.
        setText(LogonItem::LogonLabel, m_station.parameters.KeyEntry ? kNumberPrompt : kCardOnlyPrompt);
        // Both timers are stopped so a message or a close still pending from the previous log-on
        // can neither hide the new panel nor close the new window.
        m_errorTimer->stop();
        m_closeTimer->stop();
        m_view->showWindow();
        prepared = true;
    }
    // Reached whether or not the window was prepared, so a second start of any kind still brings
    // the window forward.
    if (!m_view->isActiveForm())
        m_view->bringToFront();
    return prepared;
}

// Each step is needed for a clean number entry: both checks disarmed, text cleared, change
// re-armed, input enabled and shown, then focused; exit is armed last, once the input holds the
// focus, so its check runs the next time the person leaves it.
void LogonController::offerMemberNumber()
{
    DisarmExit(LogonItem::MemberNumberEdit);
    DisarmChange(LogonItem::MemberNumberEdit);
    setText(LogonItem::MemberNumberEdit, QString());
    ArmChange(LogonItem::MemberNumberEdit);
    m_view->setEnabled(LogonItem::MemberNumberEdit, true);
    setVisible(LogonItem::MemberNumberEdit, true);
    Offer(LogonItem::MemberNumberEdit);
    ArmExit(LogonItem::MemberNumberEdit);
}

bool LogonController::KeypadLogon()
{
    // A keypad key on a showing window belongs to the log-on already there, so nothing is opened
    // and the key is typed into the window.
    if (windowShowing())
        return false;
    DisplayLogonForm(false);
    // The method is stored for the log-on's event line, which ValidateMemberPIN writes once on an
    // unrestricted, unwarned log-on and then clears.
    m_flags.LogonMethod = kMethodKeypad;
    if (m_flags.OptionMode == -1)
        hideMessage();
    // False also when there is no view, because DisplayLogonForm then returns without showing
    // anything.
    return windowShowing();
}

void LogonController::NoteTerminalInput()
{
    // CheckLogonTimeout measures the idle time from this value.
    m_flags.LogonActivity = m_station.clock().now();
}

int LogonController::memberOfCard(const QString &field, const QString &number) const
{
    // Example: " 00123 " trims to "00123", which parses, and is bound as the text "00123" with its
    // zeros kept; "12A4" does not parse, so 0 comes back without any query.
    bool numeric = false;
    number.trimmed().toLongLong(&numeric);
    if (!numeric)
        return 0;
    // The key field comes from the setup: only a field of the register is looked in.
    const TableDef *table = SchemaCatalogue::table(QStringLiteral("CLUBLIST"));
    const FieldDef *def = table ? table->field(field) : nullptr;
    if (!def)
        return 0;
    QSqlQuery q(m_data.ADOConnection());
    // When several rows share the card number, the one with the lowest Id decides the member.
    q.prepare(
        QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" WHERE \"%1\" = ? ORDER BY \"Id\" LIMIT 1").arg(def->name));
    q.addBindValue(number.trimmed());
    // A failed query and an unmatched card both give 0, so the caller ignores the card.
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

void LogonController::PlayerCardRead(const QString &cardNumber)
{
    NoteTerminalInput();
    // The card still counts as terminal input, but it opens nothing in configuration mode or while
    // member details are open.
    if (m_station.configurationMode || m_station.memberDetailsOpen)
        return;
    m_hooks.ScreenSaver(false);
    // With no key field in the setup, the card number is matched against the member number itself.
    const QString keyField = m_station.parameters.MemberKeyField.isEmpty() ? QStringLiteral("Mem_No")
                                                                           : m_station.parameters.MemberKeyField;
    // The card's member is looked up by the card, without moving the register's cursor.
    const int cardMember = memberOfCard(keyField, cardNumber);
    // An unknown card does nothing at all: no window, no message, no event.
    if (cardMember <= 0)
        return;
    if (!windowShowing())
        DisplayLogonForm(false);
    // DisplayLogonForm does nothing without a view, so the card cannot be shown anywhere.
    if (!m_view)
        return;
    const std::optional<QSqlRecord> row = MemberRecord(cardMember);
    // The card's stored PIN; it stays empty when the row has gone since the lookup, and the PIN
    // check then refuses it.
    const QString pin = row ? row->value(QStringLiteral("S_Code")).toString() : QString();

    // Only at the number step does the card log someone on; at any other step it changes nothing
    // here.
    if (m_active == LogonItem::MemberNumberEdit) {
        m_flags.LogonMethod = kMethodReader;
        m_flags.EnteredMemberNo = cardMember;
        // The card stands in for the typed number: the number is not checked again.
        DisarmExit(LogonItem::MemberNumberEdit);
        setText(LogonItem::MemberNumberEdit, QString::number(cardMember));
        setVisible(LogonItem::MemberPINEdit, true);
        // With ScanPCode the card only replaces the number and the PIN is still asked; without it
        // the stored PIN is written in and checked at once, so the log-on completes without
        // typing.
        if (m_station.parameters.ScanPCode) {
            ArmExit(LogonItem::MemberPINEdit);
            Offer(LogonItem::MemberPINEdit);
            setText(LogonItem::LogonLabel, kPinPrompt);
        } else {
            // Disarmed because the check runs right here; leaving the PIN input later must not run
            // it a second time.
            DisarmExit(LogonItem::MemberPINEdit);
            setText(LogonItem::MemberPINEdit, pin);
            if (ValidateMemberPIN())
                ShowMemberOptions();
        }
    }
    // While the opponent's PIN is asked, the card's stored PIN is written in its place and the
    // opponent check is handed to the hook.
    if (m_active == LogonItem::OpponentPINEdit) {
        setText(LogonItem::OpponentPINEdit, pin);
        m_hooks.ValidateOpponentPIN();
    }
    // Puts the focus back on the input last offered, whichever branch ran.
    CheckFocus();
}

void LogonController::CourtsButtonClick(bool fromMemberForm)
{
    DisplayLogonForm(true);
    // When the window was already showing and past the number step, the office click leaves that
    // log-on untouched.
    if (!m_view || m_active != LogonItem::MemberNumberEdit)
        return;  // a log-on in progress is left as it is
    Dataset &clublist = m_data.ClublistTable();
    // Without a current register row the window just stays at the number prompt.
    if (!clublist.isActive() || clublist.isEmpty())
        return;
    // Both inputs are disarmed before their texts are written, so neither check runs when the
    // focus later leaves them.
    DisarmExit(LogonItem::MemberNumberEdit);
    DisarmExit(LogonItem::MemberPINEdit);
    // The office logs on the member it has chosen in the register.
    m_flags.EnteredMemberNo = clublist.fieldByName(QStringLiteral("Mem_No")).asInt();
    setText(LogonItem::MemberNumberEdit, QString::number(clublist.fieldByName(QStringLiteral("Mem_No")).asLong()));
    setText(LogonItem::MemberPINEdit, clublist.fieldByName(QStringLiteral("S_Code")).asString());
    setVisible(LogonItem::MemberPINEdit, true);
    m_flags.LogonMethod = fromMemberForm ? kMethodMemberForm : kMethodOperator;
    // The office has identified the member: his PIN is not asked, so a PIN of 0 logs on too.
    m_officeIdentified = true;
    bool valid = false;
    // The office flag is cleared on every path, including an exception, so a later typed PIN is
    // compared normally again.
    try {
        valid = ValidateMemberPIN();
    } catch (...) {
        m_officeIdentified = false;
        throw;
    }
    m_officeIdentified = false;
    if (valid)
        ShowMemberOptions();
}

bool LogonController::LogonPanelDblClick(bool courtsPageCurrent)
{
    if (!courtsPageCurrent || windowShowing())
        return false;
    DisplayLogonForm(false);
    m_flags.LogonMethod = kMethodMouse;
    return windowShowing();
}

bool LogonController::LogonBtnKeyUp(bool courtsPageCurrent)
{
    // Below level 3, off the Courts page, or with the window showing, the key does nothing.
    if (m_station.CurrentUser.Level < kLogonButtonLevel || !courtsPageCurrent || windowShowing())
        return false;
    DisplayLogonForm(false);
    m_flags.LogonMethod = kMethodKeyboard;
    return windowShowing();
}

// --- the log-on checks -------------------------------------------------------------------------

bool LogonController::ValidateMemberNo()
{
    // After Esc or CLR the leave of the number input must not show messages or count errors.
    if (LogonCancelled)
        return true;
    // Disarmed first so that its own focus moves and messages cannot start the check again.
    DisarmExit(LogonItem::MemberNumberEdit);
    const QString typed = text(LogonItem::MemberNumberEdit).trimmed();
    // Example: "007" is looked up as 7; an empty entry becomes "-1", which never reaches a lookup
    // because only numbers above 0 are searched.
    QString number = StripLeadingZeros(typed);
    if (number.isEmpty())
        number = QStringLiteral("-1");

    bool numeric = false;
    const int wanted = number.toInt(&numeric);
    const std::optional<ClubMember> found = numeric && wanted > 0 ? ClubMember::Find(m_data.ADOConnection(), wanted)
                                                                  : std::nullopt;
    if (found) {
        const QString name = found->MemberName();
        m_flags.EnteredMemberNo = found->MemNo;
        setText(LogonItem::NameLabel, name);
        ArmExit(LogonItem::MemberPINEdit);
        setVisible(LogonItem::MemberPINEdit, true);
        Offer(LogonItem::MemberPINEdit);
        setText(LogonItem::LogonLabel, kPinPrompt);
        // The number cannot be edited any more while its PIN is asked.
        if (m_view)
            m_view->setEnabled(LogonItem::MemberNumberEdit, false);
        // Wrong numbers and wrong PINs count together: a right number does not clear the count.
        MemberEvent(found->MemNo, name, QStringLiteral("Member no valid: ") + number, kProgressLevel);
        return true;
    }

    showMessage(QStringLiteral("Member number NOT found"), true);
    // The logged text is the entry as typed (trimmed), before its zeros are stripped.
    MemberEvent(0, QStringLiteral("System"), QStringLiteral("Logon - Undefined member no [") + typed + u']', 0);
    setText(LogonItem::MemberNumberEdit, QString());
    setVisible(LogonItem::MemberNumberEdit, true);
    Offer(LogonItem::MemberNumberEdit);
    ArmExit(LogonItem::MemberNumberEdit);
    // ErrorSource is 1 for a wrong number and 2 for a wrong PIN.
    m_flags.ErrorSource = 1;
    ++m_flags.InvalidCount;
    MemberEvent(0, QStringLiteral("Unknown"), QStringLiteral("Member no invalid: ") + number, kProgressLevel);
    // Example: a wrong number followed by two wrong PINs brings InvalidCount to 3 and ends the
    // log-on after the short delay.
    if (m_flags.InvalidCount >= kMaxInvalidEntries) {
        Progress(QStringLiteral("Terminate invalid count out"));
        TerminateLogon(true, kTerminateDelay);
    }
    return false;
}

void LogonController::loadBalances(const QSqlRecord &member)
{
    auto value = [&member](const QString &field) { return member.value(field); };
    m_flags.LightBalance = value(QStringLiteral("S_Credit")).toDouble();
    m_flags.WarnCredit = value(QStringLiteral("War_Credit")).toDouble();
    m_flags.MinCredit = value(QStringLiteral("Min_Credit")).toDouble();
    m_flags.SubsBalance = value(QStringLiteral("Amount")).toDouble();
    m_flags.MaxSubs = value(QStringLiteral("Max_Subs")).toDouble();
    m_flags.Postdated = value(QStringLiteral("PostDated")).toBool();
    m_flags.Blocked = value(QStringLiteral("Blocked")).toBool();
    // Tariff periods are numbered from 1, so ApplyVisitors is filled at indexes 1 to
    // kTariffPeriods.
    for (int p = 1; p <= kTariffPeriods; ++p)
        m_flags.ApplyVisitors[p] = value(QStringLiteral("ApplyVisitors") + QString::number(p)).toBool();
    m_flags.Deleted = DeletedMember(value(QStringLiteral("DelDate")));
}

void LogonController::showBalances()
{
    // Example: Amount 40.00 against Max_Subs 50.00 with PostDated off turns the subs balance red;
    // with PostDated on, the same amounts show no alert.
    const bool subsOutstanding = AmountCents(m_flags.SubsBalance) < AmountCents(m_flags.MaxSubs) && !m_flags.Postdated;
    if (m_view) {
        m_view->setAlert(LogonItem::SubsBalanceLabel, subsOutstanding);
        m_view->setAlert(LogonItem::LightBalanceLabel,
                         AmountCents(m_flags.LightBalance) < AmountCents(m_flags.WarnCredit));
    }
    setText(LogonItem::SubsBalanceLabel, CurrencyText(m_flags.SubsBalance));
    setText(LogonItem::LightBalanceLabel, CurrencyText(m_flags.LightBalance));
}

// The balances are reloaded, but RestrictedAccess is shown as it was last decided, not worked out
// again.
void LogonController::RefreshMemberPanels(const QSqlRecord &member)
{
    loadBalances(member);
    showBalances();
    setText(LogonItem::StatusLabel, m_flags.RestrictedAccess ? kRestrictedAccess : QString());
    setVisible(LogonItem::StatusLabel, m_flags.RestrictedAccess);
    setText(LogonItem::LogonLabel, kMenuPrompt);
}

std::optional<QSqlRecord> LogonController::MemberRecord(int memberNo) const
{
    // A number of 0 or below runs no query, so a PIN check before any number was accepted finds no
    // row.
    if (memberNo <= 0)
        return std::nullopt;
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(QStringLiteral("SELECT * FROM \"CLUBLIST\" WHERE \"Mem_No\" = ? ORDER BY \"Id\" LIMIT 1"));
    q.addBindValue(memberNo);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.record();
}

bool LogonController::ValidateMemberPIN()
{
    if (LogonCancelled)
        return true;
    DisarmExit(LogonItem::MemberPINEdit);
    // The member whose number was accepted, read by his number: neither another card at this
    // step nor the office's register grid decides whose PIN this is.
    const std::optional<QSqlRecord> row = MemberRecord(m_flags.EnteredMemberNo);
    // Leading zeros are stripped from the typed PIN only; the stored code is compared exactly as
    // read.
    const QString typed = StripLeadingZeros(text(LogonItem::MemberPINEdit).trimmed());
    const bool haveRow = row.has_value();
    const QString stored = haveRow ? row->value(QStringLiteral("S_Code")).toString() : QString();
    const int rowNumber = haveRow ? row->value(QStringLiteral("Mem_No")).toInt() : 0;
    ClubMember person;
    if (haveRow) {
        person.First = row->value(QStringLiteral("First")).toString();
        person.Surname = row->value(QStringLiteral("Surname")).toString();
    }
    const QString name = haveRow ? person.MemberName() : QStringLiteral("?");

    // A missing row refuses the PIN even for the office: the office only skips the comparison, not
    // the lookup.
    if (!haveRow || (typed != stored && !m_officeIdentified)) {
        showMessage(QStringLiteral("Invalid PIN code"), false);
        // The typed PIN is never written in the clear.
        MemberEvent(rowNumber, name, QStringLiteral("Logon - Invalid PIN [") + Logbook::MaskDigits(typed) + u']', 0);
        setText(LogonItem::MemberPINEdit, QString());
        setVisible(LogonItem::MemberPINEdit, true);
        ArmExit(LogonItem::MemberPINEdit);
        Offer(LogonItem::MemberPINEdit);
        setText(LogonItem::LogonLabel, kPinPrompt);
        m_flags.ErrorSource = 2;
        ++m_flags.InvalidCount;
        if (m_flags.InvalidCount >= kMaxInvalidEntries) {
            Progress(QStringLiteral("PIN invalid count out"));
            TerminateLogon(true, kTerminateDelay);
        }
        return false;
    }

    setText(LogonItem::NameLabel, name);
    setVisible(LogonItem::DetailPanel, true);
    loadBalances(*row);
    // Only a right PIN clears the error count shared by the number and PIN checks.
    m_flags.InvalidCount = 0;

    const TParameters &p = m_station.parameters;
    // A member blocked from booking gets the office's days; otherwise his own days, falling back
    // to the setup's value when his own is below 1.
    if (!row->value(QStringLiteral("BlockBook")).toBool()) {
        m_flags.DaysAhead = row->value(QStringLiteral("DaysBook2")).toInt();
        if (m_flags.DaysAhead < 1)
            m_flags.DaysAhead = p.DaysBook[2];
    } else {
        m_flags.DaysAhead = p.OfficeBook;
    }

    // The same rule as showBalances uses for its red subs label, taken here so the restriction
    // below agrees with what is shown.
    const bool subsOutstanding = AmountCents(m_flags.SubsBalance) < AmountCents(m_flags.MaxSubs) && !m_flags.Postdated;
    showBalances();

    if (m_flags.Blocked || m_flags.Deleted) {
        // Refused: the balances are shown until the window closes, but nobody is logged on.
        const QString refusal = m_flags.Blocked
                                    ? QStringLiteral("This account has been BLOCKED - please contact the Office")
                                    : QStringLiteral("This account has been DELETED - please contact the Office");
        showMessage(refusal, false);
        MemberEvent(rowNumber, name, refusal, 0);
        MemberEvent(rowNumber, name, QStringLiteral("PIN valid"), kProgressLevel);
        // Returning false keeps callers from showing the menu, and MemberNo is never set, so
        // nobody is logged on.
        m_flags.CloseAfterError = true;
        return false;
    }

    // From here on the member is logged on: his number, name and PIN are taken from the row read
    // by the accepted number.
    m_flags.MemberNo = rowNumber;
    m_flags.MemberName = name;
    m_flags.MemberPIN = stored.toInt();
    m_flags.OptionMode = 0;

    // Example: an outstanding balance on a day between BDate and EDate only warns about the
    // exclusion date; on any other day it restricts access.
    if (subsOutstanding) {
        const DateTime today = m_station.clock().now().date();
        if (today >= p.BDate.date() && today <= p.EDate.date()) {
            showMessage(QStringLiteral("WARNING: You have an outstanding balance on your subs account if this account "
                                       "is not settled by ")
                            + p.EDate.toShortDate() + QStringLiteral(" you will be excluded."),
                        true);
            m_flags.SubsWarning = true;
        } else {
            showMessage(QStringLiteral("RESTRICTED ACCESS: You have an outstanding balance on your subs account - "
                                       "your access will be limited until you settle the account"),
                        true);
            m_flags.RestrictedAccess = true;
            setText(LogonItem::StatusLabel, kRestrictedAccess);
            setVisible(LogonItem::StatusLabel, true);
        }
    }
    // Skipped once the subs check has restricted access, so only one restriction message is shown.
    if (AmountCents(m_flags.LightBalance) < AmountCents(m_flags.MinCredit) && !m_flags.RestrictedAccess) {
        showMessage(QStringLiteral("RESTRICTED ACCESS: The balance on your light account is less than your Minimum "
                                   "Credit limit - your access will be limited until you increase your balance"),
                    true);
        m_flags.RestrictedAccess = true;
        setText(LogonItem::StatusLabel, kRestrictedAccess);
        setVisible(LogonItem::StatusLabel, true);
    }
    // The method is written to the member's events only for an unrestricted, unwarned log-on, and
    // cleared so that it is written once.
    if (!m_flags.RestrictedAccess && !m_flags.SubsWarning && !m_flags.LogonMethod.isEmpty()) {
        MemberEvent(m_flags.MemberNo, m_flags.MemberName, QStringLiteral("Logon - ") + m_flags.LogonMethod, 0);
        m_flags.LogonMethod.clear();
    }
    setVisible(LogonItem::OptionsPanel, true);
    // Mode 0 builds the main menu.
    SetupMemberOptions(0);
    return true;
}
