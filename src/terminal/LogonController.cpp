#include "terminal/LogonController.h"

#include "courts/ClubMember.h"
#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/SchemaCatalogue.h"
#include "station/LevelVisibility.h"
#include "station/Logbook.h"
#include "database/SData.h"
#include "database/Station.h"
#include "terminal/SessionRequest.h"

#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>
#include <Qt>
#include <cmath>

const QString LogonController::kMethodKeypad = QStringLiteral("using keypad");
const QString LogonController::kMethodReader = QStringLiteral("using reader");
const QString LogonController::kMethodMouse = QStringLiteral("using mouse");
const QString LogonController::kMethodKeyboard = QStringLiteral("using keyboard");
const QString LogonController::kMethodOperator = QStringLiteral("by operator");
const QString LogonController::kMethodMemberForm = QStringLiteral("by Operator");
const QString LogonController::kRestrictedAccess = QStringLiteral("RESTRICTED ACCESS");
const QString LogonController::kEmptyStartTime = QStringLiteral("  :  ");

namespace {

const QString kPinPrompt = QStringLiteral("Enter PIN code to gain access");
const QString kMenuPrompt = QStringLiteral("Select an option below");
const QString kNumberPrompt = QStringLiteral("Enter member number or scan access device to gain access to system");
const QString kCardOnlyPrompt = QStringLiteral("Keypad access disabled - scan access device to gain access to system");

// The terminal user level and the level from which the log-on button opens the terminal.
constexpr int kTerminalLevel = 4;
constexpr int kLogonButtonLevel = 3;

// The inputs in tab order: Enter and Tab move to the next one that is shown and enabled.
constexpr LogonItem kTabOrder[] = {
    LogonItem::MemberNumberEdit, LogonItem::MemberPINEdit, LogonItem::MemberOptionsList,
    LogonItem::StartTimeEdit,    LogonItem::DurationEdit,  LogonItem::ExtraTimeEdit,
    LogonItem::OpponentPINEdit,  LogonItem::PaymentEdit,   LogonItem::NewPINCodeEdit,
};


class QtTimerFactory {
public:
    std::unique_ptr<IntervalTimer> operator()() const { return std::make_unique<QtIntervalTimer>(); }
};

} // namespace

LogonController::LogonController(Station &station, SData &data, Logbook &logbook, SessionCharging &charging,
                                 CourtSessions &sessions, TimerFactory timers)
    : m_station(station), m_data(data), m_logbook(logbook)
{
    if (!timers)
        timers = QtTimerFactory();
    m_errorTimer = timers();
    m_closeTimer = timers();
    m_request = std::make_unique<SessionRequest>(*this, station, data, logbook, charging, sessions);
}

LogonController::~LogonController() = default;

void LogonController::setView(LogonView *view)
{
    m_view = view;
    if (!view) {
        m_station.logonFormShowing = false;
        m_exitArmed.clear();
        m_active = LogonItem::None;
    }
}

bool LogonController::windowShowing() const
{
    return m_view && m_view->windowVisible();
}

// --- small helpers -----------------------------------------------------------------------------

std::int64_t LogonController::msBetween(DateTime a, DateTime b)
{
    return std::llround((b.days() - a.days()) * 86400000.0);
}

std::int64_t LogonController::cents(double amount)
{
    return std::llround(amount * 100.0);
}

QString LogonController::CurrencyText(double amount)
{
    const QLocale locale;
    return locale.toCurrencyString(std::round(amount * 100.0) / 100.0, locale.currencySymbol(), 2);
}

QString LogonController::StripLeadingZeros(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    return text.mid(i);
}

QString LogonController::GetMemberName() const
{
    return ::GetMemberName(m_data.ClublistTable());
}

void LogonController::MemberEvent(int memberNo, const QString &name, const QString &text, int level)
{
    m_logbook.MemberEventLog(memberNo, name, text, level);
}

void LogonController::Progress(const QString &text)
{
    MemberEvent(m_flags.MemberNo, GetMemberName(), text, kProgressLevel);
}

void LogonController::setText(LogonItem item, const QString &text)
{
    if (!m_view)
        return;
    ++m_writingText;
    m_view->setText(item, text);
    --m_writingText;
}

QString LogonController::text(LogonItem item) const
{
    return m_view ? m_view->text(item) : QString();
}

void LogonController::setVisible(LogonItem item, bool visible)
{
    if (m_view)
        m_view->setVisible(item, visible);
}

// --- inputs ------------------------------------------------------------------------------------

void LogonController::ArmExit(LogonItem input)
{
    m_exitArmed.insert(input);
}

void LogonController::DisarmExit(LogonItem input)
{
    m_exitArmed.erase(input);
}

void LogonController::ArmChange(LogonItem input)
{
    m_changeArmed.insert(input);
}

void LogonController::DisarmChange(LogonItem input)
{
    m_changeArmed.erase(input);
}

void LogonController::disarmAll()
{
    m_exitArmed.clear();
}

void LogonController::SetActiveControl(LogonItem input)
{
    const LogonItem previous = m_active;
    m_active = input;
    if (m_view)
        m_view->setFocus(input);
    if (previous != input)
        InputExit(previous);
}

void LogonController::Offer(LogonItem input)
{
    SetActiveControl(input);
    m_flags.FocusControl = input;
}

void LogonController::FocusNext()
{
    if (!m_view)
        return;
    constexpr int n = int(std::size(kTabOrder));
    int current = -1;
    for (int i = 0; i < n; ++i)
        if (kTabOrder[i] == m_active)
            current = i;
    for (int step = 1; step <= n; ++step) {
        const LogonItem candidate = kTabOrder[((current < 0 ? n - 1 : current) + step) % n];
        if (candidate != m_active && m_view->isVisible(candidate) && m_view->isEnabled(candidate)) {
            SetActiveControl(candidate);
            return;
        }
    }
    SetActiveControl(LogonItem::None);
}

void LogonController::FocusChanged(LogonItem input)
{
    if (input != m_active)
        SetActiveControl(input);
}

void LogonController::InputExit(LogonItem input)
{
    if (!exitArmed(input))
        return;
    // One check for each time the input is offered; a refused entry offers it again.
    DisarmExit(input);
    QString event;
    switch (input) {
    case LogonItem::MemberNumberEdit:
        ValidateMemberNo();
        event = QStringLiteral("Exit member number edit");
        break;
    case LogonItem::MemberPINEdit:
        ValidateMemberPIN();
        event = QStringLiteral("Exit PIN edit");
        break;
    case LogonItem::StartTimeEdit:
        m_request->ValidateStartTime();
        event = QStringLiteral("Exit start time edit");
        break;
    case LogonItem::DurationEdit:
        m_request->ValidateDuration();
        event = QStringLiteral("Exit duration edit");
        break;
    case LogonItem::ExtraTimeEdit:
        m_request->ValidateExtraTime();
        event = QStringLiteral("Exit extra time edit");
        break;
    case LogonItem::OpponentPINEdit:
        if (m_hooks.ValidateOpponentPIN)
            m_hooks.ValidateOpponentPIN();
        event = QStringLiteral("Exit opponent PIN edit");
        break;
    case LogonItem::PaymentEdit:
        if (m_hooks.ValidatePayment)
            m_hooks.ValidatePayment();
        event = QStringLiteral("Exit payment edit");
        break;
    case LogonItem::NewPINCodeEdit:
        if (m_hooks.ValidateNewPINCode)
            m_hooks.ValidateNewPINCode();
        event = QStringLiteral("Exit new PIN edit");
        break;
    case LogonItem::MemberOptionsList:
        if (m_hooks.ServiceMemberOption)
            m_hooks.ServiceMemberOption();
        event = QStringLiteral("Exit options list");
        break;
    default:
        return;
    }
    Progress(event);
}

void LogonController::InputChanged(LogonItem input)
{
    if (m_writingText > 0 || m_changeArmed.count(input) == 0)
        return;
    m_flags.LogonActivity = m_station.clock().now();
    const QString value = text(input);
    bool clears = false;
    switch (input) {
    case LogonItem::MemberNumberEdit:
        clears = m_flags.ErrorSource == 1 && !value.isEmpty();
        break;
    case LogonItem::MemberPINEdit:
        clears = m_flags.ErrorSource == 2 && !value.isEmpty();
        break;
    case LogonItem::StartTimeEdit:
        clears = m_flags.ErrorSource == 4 && value != kEmptyStartTime;
        break;
    case LogonItem::DurationEdit:
        clears = m_flags.ErrorSource == 6 && !value.trimmed().isEmpty();
        break;
    default:
        break;
    }
    if (clears) {
        hideMessage();
        m_flags.ErrorSource = 0;
    }
}

void LogonController::ObjectKeyUp(int key)
{
    if (key == Qt::Key_Escape) {
        if (m_flags.MenuLevel > 0) {
            SetupOtherEdits();
            RefreshMainMenu(true);
        } else {
            LogonCancelled = true;
            TerminateLogon(true, kTerminateDelay);
        }
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        FocusNext();
    }
}

void LogonController::MemberOptionsMove()
{
    if (m_flags.ErrorSource == 3) {
        hideMessage();
        m_flags.ErrorSource = 0;
    }
    m_flags.LogonActivity = m_station.clock().now();
    if (m_flags.OptionMode == 0 && m_flags.OptionMoves == 0)
        ClearLogonPanels();
    ++m_flags.OptionMoves;
}

void LogonController::MemberOptionsListKeyUp(int key)
{
    if (!m_optionsKeyUpAttached)
        return;
    MemberOptionsMove();
    ObjectKeyUp(key);
}

void LogonController::MemberOptionsListDblClick()
{
    if (m_hooks.AddWINKey)
        m_hooks.AddWINKey(15, 2);
}

void LogonController::KeyPanelClick(int keyNumber)
{
    if (m_hooks.AddWINKey)
        m_hooks.AddWINKey(keyNumber, 4);
}

void LogonController::TestExceptPanelDblClick()
{
    m_station.AddLogbookEntry(QStringLiteral("LogonForm - Click on panel to test exception behaviour"), 0);
    if (m_hooks.RequestTestException)
        m_hooks.RequestTestException();
}

// --- window events -----------------------------------------------------------------------------

void LogonController::FormShow()
{
    m_station.logonFormShowing = true;
    m_flags.LogonActivity = m_station.clock().now();
    setVisible(LogonItem::TestExceptPanel, LevelVisibility::isSuperuser(m_station.CurrentUser.Level));
}

void LogonController::FormHide()
{
    m_station.logonFormShowing = false;
    m_closeTimer->stop();
    // A hidden window offers no input.
    disarmAll();
    LogonReset(true);
}

void LogonController::FormActivate()
{
    if (!m_view)
        return;
    Dataset &setup = m_data.SetupTable();
    if (!setup.isActive())
        return;
    if (setup.state() == Dataset::State::Browse)
        setup.refreshTable();
    const Field *font = setup.findField(QStringLiteral("Player Information Font"));
    m_view->setPlayerInformation(setup.fieldByName(QStringLiteral("Player Information")).asString(),
                                 setup.fieldByName(QStringLiteral("Player Information Color")).asInt(),
                                 font ? font->asString() : QString());
}

// --- messages ----------------------------------------------------------------------------------

void LogonController::ShowErrorPanel(const QString &Text, int Seconds, bool Show, int Left, int Top, bool LogEvent)
{
    setText(LogonItem::ErrorLabel, Text);
    if (Show) {
        if (LogEvent && !Text.isEmpty())
            MemberEvent(m_flags.MemberNo, m_flags.MemberName.isEmpty() ? QStringLiteral("System") : m_flags.MemberName,
                        Text, 0);
        if (m_view) {
            m_view->moveErrorPanel(Left, Top, -1);
            m_view->setVisible(LogonItem::ErrorPanel, true);
        }
        m_errorTimer->start(Seconds * 1000, [this] { ErrorTimerTimer(); });
    } else {
        setVisible(LogonItem::ErrorPanel, false);
        m_errorTimer->stop();
    }
    if (m_view)
        m_view->processMessages();
}

void LogonController::showMessage(const QString &text, bool logEvent, int seconds)
{
    if (m_view)
        m_view->setAlert(LogonItem::ErrorLabel, true);
    ShowErrorPanel(text, seconds, true, kMessageLeft, kMessageTop, logEvent);
}

void LogonController::showInformation(const QString &text, int seconds)
{
    if (m_view)
        m_view->setAlert(LogonItem::ErrorLabel, false);
    ShowErrorPanel(text, seconds, true, kMessageLeft, kMessageTop, false);
}

void LogonController::hideMessage()
{
    ShowErrorPanel(QString(), 0, false, kMessageLeft, kMessageTop, false);
}

void LogonController::ErrorTimerTimer()
{
    m_errorTimer->stop();
    if (m_flags.CloseAfterError && windowShowing()) {
        m_flags.CloseAfterError = false;
        HideLogonForm();
    }
    setVisible(LogonItem::ErrorPanel, false);
}

void LogonController::CloseTimerTimer()
{
    m_closeTimer->stop();
    if (windowShowing())
        HideLogonForm();
}

// --- how a log-on starts -----------------------------------------------------------------------

bool LogonController::DisplayLogonForm(bool FromOffice)
{
    if (!m_view)
        return false;
    bool prepared = false;
    if (!m_view->windowVisible()) {
        // Only a new log-on takes the office's booking days: one in progress keeps its own.
        m_station.parameters.OfficeLogon = FromOffice;
        disarmAll();
        LogonReset(true);
        LogonCancelled = false;
        SetupOtherEdits();
        offerMemberNumber();
        // The PIN is asked once the number is known.
        DisarmChange(LogonItem::MemberPINEdit);
        setText(LogonItem::MemberPINEdit, QString());
        ArmChange(LogonItem::MemberPINEdit);
        m_view->setEnabled(LogonItem::MemberPINEdit, true);
        setVisible(LogonItem::MemberPINEdit, false);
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
        setText(LogonItem::LogonLabel, m_station.parameters.KeyEntry ? kNumberPrompt : kCardOnlyPrompt);
        m_errorTimer->stop();
        m_closeTimer->stop();
        m_view->showWindow();
        prepared = true;
    }
    if (!m_view->isActiveForm())
        m_view->bringToFront();
    return prepared;
}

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
    if (windowShowing())
        return false;
    DisplayLogonForm(false);
    m_flags.LogonMethod = kMethodKeypad;
    if (m_flags.OptionMode == -1)
        hideMessage();
    return windowShowing();
}

void LogonController::NoteTerminalInput()
{
    m_flags.LogonActivity = m_station.clock().now();
}

int LogonController::memberOfCard(const QString &field, const QString &number) const
{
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
    q.prepare(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" WHERE \"%1\" = ? ORDER BY \"Id\" LIMIT 1").arg(def->name));
    q.addBindValue(number.trimmed());
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

void LogonController::PlayerCardRead(const QString &cardNumber)
{
    NoteTerminalInput();
    if (m_station.configurationMode || m_station.memberDetailsOpen)
        return;
    if (m_hooks.ScreenSaver)
        m_hooks.ScreenSaver(false);
    const QString keyField = m_station.parameters.MemberKeyField.isEmpty() ? QStringLiteral("Mem_No")
                                                                           : m_station.parameters.MemberKeyField;
    // The card's member is looked up by the card, without moving the register's cursor.
    const int cardMember = memberOfCard(keyField, cardNumber);
    if (cardMember <= 0)
        return;
    if (!windowShowing())
        DisplayLogonForm(false);
    if (!m_view)
        return;
    const std::optional<QSqlRecord> row = MemberRecord(cardMember);
    const QString pin = row ? row->value(QStringLiteral("S_Code")).toString() : QString();

    if (m_active == LogonItem::MemberNumberEdit) {
        m_flags.LogonMethod = kMethodReader;
        m_flags.EnteredMemberNo = cardMember;
        // The card stands in for the typed number: the number is not checked again.
        DisarmExit(LogonItem::MemberNumberEdit);
        setText(LogonItem::MemberNumberEdit, QString::number(cardMember));
        setVisible(LogonItem::MemberPINEdit, true);
        if (m_station.parameters.ScanPCode) {
            ArmExit(LogonItem::MemberPINEdit);
            Offer(LogonItem::MemberPINEdit);
            setText(LogonItem::LogonLabel, kPinPrompt);
        } else {
            DisarmExit(LogonItem::MemberPINEdit);
            setText(LogonItem::MemberPINEdit, pin);
            if (ValidateMemberPIN())
                ShowMemberOptions();
        }
    }
    if (m_active == LogonItem::OpponentPINEdit) {
        setText(LogonItem::OpponentPINEdit, pin);
        if (m_hooks.ValidateOpponentPIN)
            m_hooks.ValidateOpponentPIN();
    }
    CheckFocus();
}

void LogonController::CourtsButtonClick(bool fromMemberForm)
{
    DisplayLogonForm(true);
    if (!m_view || m_active != LogonItem::MemberNumberEdit)
        return;   // a log-on in progress is left as it is
    Dataset &clublist = m_data.ClublistTable();
    if (!clublist.isActive() || clublist.isEmpty())
        return;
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
    if (m_station.CurrentUser.Level < kLogonButtonLevel || !courtsPageCurrent || windowShowing())
        return false;
    DisplayLogonForm(false);
    m_flags.LogonMethod = kMethodKeyboard;
    return windowShowing();
}

// --- the log-on checks -------------------------------------------------------------------------

bool LogonController::ValidateMemberNo()
{
    if (LogonCancelled)
        return true;
    DisarmExit(LogonItem::MemberNumberEdit);
    const QString typed = text(LogonItem::MemberNumberEdit).trimmed();
    QString number = StripLeadingZeros(typed);
    if (number.isEmpty())
        number = QStringLiteral("-1");

    bool numeric = false;
    const int wanted = number.toInt(&numeric);
    const std::optional<ClubMember> found =
        numeric && wanted > 0 ? ClubMember::Find(m_data.ADOConnection(), wanted) : std::nullopt;
    if (found) {
        const QString name = found->MemberName();
        m_flags.EnteredMemberNo = found->MemNo;
        setText(LogonItem::NameLabel, name);
        ArmExit(LogonItem::MemberPINEdit);
        setVisible(LogonItem::MemberPINEdit, true);
        Offer(LogonItem::MemberPINEdit);
        setText(LogonItem::LogonLabel, kPinPrompt);
        if (m_view)
            m_view->setEnabled(LogonItem::MemberNumberEdit, false);
        // Wrong numbers and wrong PINs count together: a right number does not clear the count.
        MemberEvent(found->MemNo, name, QStringLiteral("Member no valid: ") + number, kProgressLevel);
        return true;
    }

    showMessage(QStringLiteral("Member number NOT found"), true);
    MemberEvent(0, QStringLiteral("System"), QStringLiteral("Logon - Undefined member no [") + typed + u']', 0);
    setText(LogonItem::MemberNumberEdit, QString());
    setVisible(LogonItem::MemberNumberEdit, true);
    Offer(LogonItem::MemberNumberEdit);
    ArmExit(LogonItem::MemberNumberEdit);
    m_flags.ErrorSource = 1;
    ++m_flags.InvalidCount;
    MemberEvent(0, QStringLiteral("Unknown"), QStringLiteral("Member no invalid: ") + number, kProgressLevel);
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
    for (int p = 1; p <= 5; ++p)
        m_flags.ApplyVisitors[std::size_t(p - 1)] = value(QStringLiteral("ApplyVisitors") + QString::number(p)).toBool();
    m_flags.Deleted = DeletedMember(value(QStringLiteral("DelDate")));
}

void LogonController::showBalances()
{
    const bool subsOutstanding = cents(m_flags.SubsBalance) < cents(m_flags.MaxSubs) && !m_flags.Postdated;
    if (m_view) {
        m_view->setAlert(LogonItem::SubsBalanceLabel, subsOutstanding);
        m_view->setAlert(LogonItem::LightBalanceLabel, cents(m_flags.LightBalance) < cents(m_flags.WarnCredit));
    }
    setText(LogonItem::SubsBalanceLabel, CurrencyText(m_flags.SubsBalance));
    setText(LogonItem::LightBalanceLabel, CurrencyText(m_flags.LightBalance));
}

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
    m_flags.InvalidCount = 0;

    const TParameters &p = m_station.parameters;
    if (!row->value(QStringLiteral("BlockBook")).toBool()) {
        m_flags.DaysAhead = row->value(QStringLiteral("DaysBook2")).toInt();
        if (m_flags.DaysAhead < 1)
            m_flags.DaysAhead = p.DaysBook[2];
    } else {
        m_flags.DaysAhead = p.OfficeBook;
    }

    const bool subsOutstanding = cents(m_flags.SubsBalance) < cents(m_flags.MaxSubs) && !m_flags.Postdated;
    showBalances();

    if (m_flags.Blocked || m_flags.Deleted) {
        // Refused: the balances are shown until the window closes, but nobody is logged on.
        const QString refusal = m_flags.Blocked
                                    ? QStringLiteral("This account has been BLOCKED - please contact the Office")
                                    : QStringLiteral("This account has been DELETED - please contact the Office");
        showMessage(refusal, false);
        MemberEvent(rowNumber, name, refusal, 0);
        MemberEvent(rowNumber, name, QStringLiteral("PIN valid"), kProgressLevel);
        m_flags.CloseAfterError = true;
        return false;
    }

    m_flags.MemberNo = rowNumber;
    m_flags.MemberName = name;
    m_flags.MemberPIN = stored.toInt();
    m_flags.OptionMode = 0;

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
    if (cents(m_flags.LightBalance) < cents(m_flags.MinCredit) && !m_flags.RestrictedAccess) {
        showMessage(QStringLiteral("RESTRICTED ACCESS: The balance on your light account is less than your Minimum "
                                   "Credit limit - your access will be limited until you increase your balance"),
                    true);
        m_flags.RestrictedAccess = true;
        setText(LogonItem::StatusLabel, kRestrictedAccess);
        setVisible(LogonItem::StatusLabel, true);
    }
    if (!m_flags.RestrictedAccess && !m_flags.SubsWarning && !m_flags.LogonMethod.isEmpty()) {
        MemberEvent(m_flags.MemberNo, m_flags.MemberName, QStringLiteral("Logon - ") + m_flags.LogonMethod, 0);
        m_flags.LogonMethod.clear();
    }
    setVisible(LogonItem::OptionsPanel, true);
    SetupMemberOptions(0);
    return true;
}

// --- resets and endings ------------------------------------------------------------------------

void LogonController::LogonReset(bool Full)
{
    TLogonFlags &f = m_flags;
    if (Full) {
        if (f.MemberNo > 0)
            MemberEvent(f.MemberNo, f.MemberName, QStringLiteral("Logon - complete"), 0);
        f.MemberNo = 0;
        f.MemberName.clear();
        f.MemberPIN = 0;
        f.EnteredMemberNo = 0;
        f.LogonActivity = DateTime(TLogonFlags::kNoActivity);
        f.OptionMode = -1;
        f.CloseAfterError = false;
        f.RestrictedAccess = false;
        f.SubsWarning = false;
        f.LightBalance = 0;
        f.MinCredit = 0;
        f.WarnCredit = 0;
        f.SubsBalance = 0;
        f.MaxSubs = 0;
        f.Postdated = false;
        f.Blocked = false;
        f.OfferPayment = false;
        f.OfferPenalty = false;
        f.OfferPINChange = false;
        f.OfferOpponentLogon = false;
        f.ApplyVisitors.fill(false);
        f.InvalidCount = 0;
        if (m_station.CurrentUser.Level == kTerminalLevel && m_hooks.PositionMouse)
            m_hooks.PositionMouse();
        f.FocusControl = LogonItem::None;
        if (m_hooks.ResetComputerPanel)
            m_hooks.ResetComputerPanel();
        f.MenuLevel = 0;
    }
    f.ErrorSource = 0;
    f.StartTime = DateTime();
    f.Duration = 0;
    f.Court = 0;
    f.Period = 0;
    f.ShareCosts = false;
    for (TOpponent &opponent : f.Opponents)
        opponent.MemberNo = 0;
    f.OpponentCodes.fill(-1);
    f.OpponentsRequired = 1;
    f.OpponentIndex = 1;
    f.BookingIndex = -1;
}

void LogonController::TerminateLogon(bool ClearError, float Delay)
{
    if (ClearError)
        hideMessage();
    // Nothing left behind is checked on the way out.
    disarmAll();
    if (m_view) {
        setVisible(LogonItem::DummyEdit, true);
        Offer(LogonItem::DummyEdit);
        m_view->processMessages();
    }
    Progress(QStringLiteral("Terminate logon"));
    LogonReset(true);
    m_closeTimer->start(int(std::lround(Delay * 1000.0f)), [this] { CloseTimerTimer(); });
}

void LogonController::RefreshMainMenu(bool ClearPanels)
{
    if (ClearPanels)
        ClearLogonPanels();
    SetupMemberOptions(0);
    LogonCancelled = false;
    if (m_view)
        m_view->processMessages();
}

void LogonController::ClearLogonPanels()
{
    hideMessage();
    setText(LogonItem::OptionLabel, QString());
    setText(LogonItem::StatusLabel, m_flags.RestrictedAccess ? kRestrictedAccess : QString());
    for (LogonItem fee : {LogonItem::MemberFeeLabel, LogonItem::VisitorFeeLabel, LogonItem::TotalFeeLabel})
        setText(fee, QString());
}

void LogonController::SetupOtherEdits()
{
    setVisible(LogonItem::TimePanel, false);
    for (LogonItem input : {LogonItem::StartTimeEdit, LogonItem::DurationEdit, LogonItem::ExtraTimeEdit,
                            LogonItem::OpponentPINEdit, LogonItem::PaymentEdit}) {
        DisarmExit(input);
        DisarmChange(input);
    }
    setText(LogonItem::StartTimeEdit, kEmptyStartTime);
    ArmChange(LogonItem::StartTimeEdit);
    setText(LogonItem::DurationEdit, QString());
    ArmChange(LogonItem::DurationEdit);
    for (LogonItem input : {LogonItem::ExtraTimeEdit, LogonItem::OpponentPINEdit, LogonItem::PaymentEdit})
        setText(input, QString());
    for (LogonItem panel : {LogonItem::ExtraTimePanel, LogonItem::OpponentPINPanel, LogonItem::PaymentPanel})
        setVisible(panel, false);
    if (m_view) {
        for (LogonItem input : {LogonItem::StartTimeEdit, LogonItem::DurationEdit, LogonItem::ExtraTimeEdit,
                                LogonItem::OpponentPINEdit, LogonItem::PaymentEdit})
            m_view->setEnabled(input, true);
    }
}

void LogonController::CheckFocus()
{
    if (!m_view)
        return;
    if (!m_view->isActiveForm())
        m_view->bringToFront();
    if (m_flags.FocusControl != LogonItem::None)
        SetActiveControl(m_flags.FocusControl);
}

void LogonController::HideLogonForm()
{
    if (m_view)
        m_view->hideWindow();
}

void LogonController::CheckLogonTimeout()
{
    if (!m_flags.logonInProgress())
        return;
    if (msBetween(m_flags.LogonActivity, m_station.clock().now()) <= kIdleTimeoutMs)
        return;
    // The log-on ends whichever window is active, so the next person finds no menu of his; once.
    if (m_flags.MemberNo > 0)
        MemberEvent(m_flags.MemberNo, m_flags.MemberName, QStringLiteral("Logon - timed out"), 0);
    disarmAll();
    if (windowShowing())
        HideLogonForm();   // hiding ends the log-on
    if (m_flags.logonInProgress())
        LogonReset(true);
    if (m_hooks.HidePlayerAccountForm)
        m_hooks.HidePlayerAccountForm();
    if (m_hooks.HideCourtBookingForm)
        m_hooks.HideCourtBookingForm();
}

void LogonController::DiscardLogon()
{
    if (!m_view)
        return;
    TerminateLogon(true, kTerminateDelay);
    if (m_station.waitMilliSec)
        m_station.waitMilliSec(200);
    HideLogonForm();
}

// --- the option menu ---------------------------------------------------------------------------

void LogonController::SetupMemberOptions(int mode)
{
    if (m_hooks.SetupMemberOptions) {
        m_hooks.SetupMemberOptions(mode);
        return;
    }
    // Until the option menu is built, the option list area is shown as it stands.
    if (mode == 0) {
        SetupOtherEdits();
        LogonReset(false);
    }
    m_flags.OptionMode = mode;
    m_flags.MenuLevel = mode;
    ArmExit(LogonItem::MemberOptionsList);
    ShowMemberOptions();
    m_flags.OptionMoves = 0;
}

void LogonController::ShowMemberOptions()
{
    setVisible(LogonItem::OptionsPanel, true);
    setVisible(LogonItem::MemberOptionsList, true);
    Offer(LogonItem::MemberOptionsList);
}

void LogonController::CloseMemberOptions()
{
    setVisible(LogonItem::MemberOptionsList, false);
    DisarmExit(LogonItem::MemberOptionsList);
}

QString GetMemberName(const Dataset &row)
{
    if (!row.isActive() || row.isEmpty())
        return QStringLiteral("?");
    const QString name = (row.fieldByName(QStringLiteral("First")).asString().left(1) + QLatin1Char(' ')
                          + row.fieldByName(QStringLiteral("Surname")).asString())
                             .trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}
