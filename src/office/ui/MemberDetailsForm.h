#pragma once

#include "database/Levies.h"
#include "database/TariffPeriods.h"
#include "platform/DateTime.h"
#include "platform/Hook.h"

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <array>
#include <functional>
#include <utility>
#include <vector>

class AttachmentList;
class DataGrid;
class DataNavigator;
class Dataset;
class FieldBinder;
class LogonController;
class Logbook;
class MailQueue;
class Office;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QWidget;
class SData;
class Station;

// The member form "Member Details": the register's current member (ClublistTable) in data-aware
// controls on ten pages, with his accounts, payments, history, bookings, reports and mails. One
// instance, created hidden at start-up and shown non-modal by SetupMemberForm in one of three
// modes (0 every page, 1 the personal page, 2 the financial page).
//
// Its rules live below the windows: the register's (MemberRegister), the money and bookings
// (MemberAccountActions), the card assignment (MemberCardAssign). The form only asks, shows and
// hands over. Closing the form never ends a member's log-on at the terminal, and changes not yet
// saved are never dropped without the question whether to save them; only when the program hides
// the form (the database taken for exclusive use, inside court control, which never waits for an
// answer) are they dropped unasked, logged, and the person told when the form opens next.
class MemberDetailsForm : public QDialog {
    Q_OBJECT
public:
    static const QString kUnsavedQuestion;
    // %1: "[number] name". Changes dropped when the program hid the form (see FormHide).
    static const QString kUnsavedDropped;
    static const QString kDeleteQuestion, kDeleteConfirm, kRecallQuestion, kRecallConfirm;
    static const QString kNoBasicsForPIN, kPINQuestion, kPINChanged, kPINLevel;
    static const QString kMemberNumberQuestion, kNoBasicsForNumber, kNoBasicsForTransfer;
    static const QString kScanWait;
    static const QString kCopyUnsentQuestion, kCopyQuestion;
    static const QString kTestExceptionLine;

    // What the form calls in other parts of the program; each may be left empty.
    struct Hooks {
        // The member's invoice shown in the preview (printed from there), or e-mailed.
        Hook<void(int memberNo)> PrintInvoice{"PrintInvoice"};
        Hook<void(int memberNo)> EMailInvoice{"EMailInvoice"};
        // A member report (Tag 0 subscription account, 1 lights account, 2 court usage, 3 court
        // bookings, 4 events, 5 internet activity) for the member over the form's period.
        Hook<void(int tag, int memberNo, DateTime start, DateTime end)> MemberReport{"MemberReport"};
        // The date-range dialog of the booking cancellation; true with the days when confirmed.
        // Empty: the form's own dialog.
        Hook<bool(DateTime *start, DateTime *end)> AskCancelRange{"AskCancelRange", HookUse::Optional};
        // The application's exception handler detached (false) while the form shows, and back.
        Hook<void(bool attached)> SetExceptionHandler{"SetExceptionHandler"};
        // The monitoring loop raises one test exception.
        Hook<void()> RequestTestException{"RequestTestException"};
        // The file chosen for a mail's attachment (default: the file dialog).
        Hook<QString()> ChooseAttachment{"ChooseAttachment", HookUse::Optional};
        auto all()
        {
            return listHooks(*this, PrintInvoice, EMailInvoice, MemberReport, AskCancelRange, SetExceptionHandler,
                             RequestTestException, ChooseAttachment);
        }
    };

    explicit MemberDetailsForm(QWidget *parent = nullptr);
    ~MemberDetailsForm() override;

    // Joins the form to the station's data module and office rules (binds the register's hooks).
    void bind(Station &station, SData &data, Office &office, Logbook &logbook);
    // The terminal log-on (the bookings button) and the mail queue (the mail page); not owned.
    void setLogon(LogonController *logon) { m_logon = logon; }
    void setMailQueue(MailQueue *queue) { m_mail = queue; }
    Hooks &hooks() { return m_hooks; }

    // --- opening ---
    void SetupMemberForm(int mode, bool refresh);
    // The period of the member reports (the end-of-day routine sets it too).
    void setReportPeriod(DateTime start, DateTime end);
    DateTime reportStart() const;
    DateTime reportEnd() const;

    // --- handlers ---
    void FormActivate();
    void SetupUserAccess(int level);
    bool BasicDetails() const;
    void UpdateDetailsScreen();
    void DeleteButtonClick();
    void PINBtnClick();
    void MemberNumberBtnClick();
    void AccessNumberBtnClick();
    void TransferBtnClick();
    void TypeComboBoxChange(int index);
    void DBRadioGroup1Change(int index);
    void BitBtn1Click();
    void TestExceptPanelDblClick();
    void LightsPaymentBtnClick();
    void SubsPaymentBtnClick();
    void AccountGridMouseUp();
    void SubsAccountGridMouseUp();
    void ReverseAmountBtnClick();
    void UpdateSubsBtnClick();
    void PrintInvoiceBtnClick();
    void EMailInvoiceBtnClick();
    void MemberReportBtnClick(int tag);
    void MemberBookingsBtnClick();
    void DeleteBookingsBtnClick();
    void EmailDetailsButtonClick();
    void AddAttachmentBtnClick();
    void ClearAttachmentBtnClick();
    void CopyEMailButtonClick();
    // Asks about changes not yet saved: true when the form may hide (saved or discarded).
    bool resolveUnsavedChanges();
    // The operator is gone (timed out or logged out): the form closes at once, and changes not
    // yet saved are dropped without a question (nobody is there to answer for them, and nothing
    // may be written in the terminal level's name). Returns what was dropped, for the logbook;
    // empty when nothing was.
    QString closeForLogout();

    // --- parts (tests and the program reach them by these names) ---
    enum Page { Personal, Access, Financial, Reports, Activity, Usage, LightsAccount, SubsAccount, EMails, Internet };
    QTabWidget *MemberDetailsPageControl() const { return m_pages; }
    QWidget *page(Page p) const { return m_pageWidgets[p]; }
    bool pageVisible(Page p) const;
    // The size the form opens with the first time on a desktop of `available` room: every tab and a
    // whole page, within that room.
    QSize openingSize(const QSize &available) const;
    static constexpr QSize kOpeningSize{900, 660};
    FieldBinder *binder() const { return m_binder; }
    DataNavigator *MembersNavigator() const { return m_navigator; }
    QPushButton *DeleteButton() const { return m_deleteButton; }
    QPushButton *DeleteBookingsBtn() const { return m_cancelBookingsButton; }
    QLabel *TestExceptPanel() const { return m_testExceptPanel; }
    QLabel *ScanWaitPanel() const { return m_scanWaitPanel; }
    QLineEdit *PaymentAmountEdit() const { return m_lightsAmount; }
    QLineEdit *SubsPaymentEdit() const { return m_subsAmount; }
    QComboBox *TypeComboBox() const { return m_typeCombo; }
    QButtonGroup *GenderGroup() const { return m_gender; }
    QLineEdit *PINEdit() const;
    QLineEdit *MemberNoEdit() const;
    QPushButton *PINBtn() const { return m_pinButton; }
    QPushButton *MemberNumberBtn() const { return m_memberNumberButton; }
    QPushButton *AccessNumberBtn() const { return m_accessNumberButton; }
    QGroupBox *AccessPanel() const { return m_accessPanel; }
    QGroupBox *SubsAccountBox() const { return m_subsBox; }
    QGroupBox *LightsPaymentBox() const { return m_lightsPaymentBox; }
    QGroupBox *SubsPaymentBox() const { return m_subsPaymentBox; }
    QWidget *MailPanel() const { return m_mailPanel; }
    DataGrid *AccountGrid() const { return m_accountGrid; }
    DataGrid *SubsAccountGrid() const { return m_subsGrid; }
    DataGrid *EMailGrid() const { return m_mailGrid; }
    QWidget *EMailDetailsPanel() const { return m_mailDetails; }
    QLabel *HeaderLabel() const { return m_header; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPersonalPage();
    void buildAccessPage();
    void buildFinancialPage();
    void buildReportsPage();
    void buildHistoryPages();
    void buildMailPage();
    void FormHide();
    bool askCancelRange(DateTime *start, DateTime *end);
    void updateHeader();
    void setMailDetails();
    int memberNo() const;
    bool postPending();
    Dataset &members() const;
    void guarded(const std::function<void()> &action);

    Station *m_station = nullptr;
    SData *m_data = nullptr;
    Office *m_office = nullptr;
    Logbook *m_logbook = nullptr;
    LogonController *m_logon = nullptr;
    MailQueue *m_mail = nullptr;
    Hooks m_hooks;

    QTabWidget *m_pages = nullptr;
    QWidget *m_pageWidgets[10] = {};
    FieldBinder *m_binder = nullptr;
    DataNavigator *m_navigator = nullptr;
    QLabel *m_header = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QLabel *m_testExceptPanel = nullptr;
    QLabel *m_scanWaitPanel = nullptr;
    QGroupBox *m_personalPanel = nullptr;
    QGroupBox *m_accessPanel = nullptr;
    QWidget *m_courtButtons = nullptr;
    QPushButton *m_cancelBookingsButton = nullptr;
    QGroupBox *m_financialPanel = nullptr;
    QGroupBox *m_subsBox = nullptr;
    QGroupBox *m_lightsPaymentBox = nullptr;
    QGroupBox *m_subsPaymentBox = nullptr;
    QWidget *m_mailPanel = nullptr;
    QComboBox *m_typeCombo = nullptr;
    QButtonGroup *m_gender = nullptr;
    QPushButton *m_pinButton = nullptr;
    QPushButton *m_memberNumberButton = nullptr;
    QPushButton *m_accessNumberButton = nullptr;
    QPushButton *m_transferButton = nullptr;
    QLineEdit *m_lightsAmount = nullptr;
    QLineEdit *m_subsAmount = nullptr;
    PeriodArray<QLabel *> m_periodLabels{};
    LevyArray<QLabel *> m_levyLabels{};
    QLabel *m_dateFormatLabels[2] = {};
    QDateEdit *m_startDate = nullptr;
    QTimeEdit *m_startTime = nullptr;
    QDateEdit *m_endDate = nullptr;
    QTimeEdit *m_endTime = nullptr;
    DataGrid *m_accountGrid = nullptr;
    DataGrid *m_subsGrid = nullptr;
    DataGrid *m_usageGrid = nullptr;
    DataGrid *m_eventGrid = nullptr;
    DataGrid *m_internetGrid = nullptr;
    DataGrid *m_mailGrid = nullptr;
    // The grids of the member's history, shown while the form is open on a member.
    std::array<DataGrid *, 6> historyGrids() const
    {
        return {m_accountGrid, m_subsGrid, m_usageGrid, m_eventGrid, m_mailGrid, m_internetGrid};
    }
    DataNavigator *m_mailNavigator = nullptr;
    QWidget *m_mailDetails = nullptr;
    QLabel *m_mailFrom = nullptr;
    QLabel *m_mailTo = nullptr;
    QLabel *m_mailSubject = nullptr;
    QLabel *m_mailCreated = nullptr;
    QLabel *m_mailSent = nullptr;
    QPlainTextEdit *m_mailContents = nullptr;
    AttachmentList *m_attachments = nullptr;
    int m_filteredMember = -1;
    QString m_droppedChanges;  // told when the form opens next
    bool m_hiding = false;
    bool m_settingCombo = false;
    bool m_settingGender = false;
    bool m_sized = false;
};
