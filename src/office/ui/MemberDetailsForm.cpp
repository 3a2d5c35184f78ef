#include "office/ui/MemberDetailsForm.h"

#include "courts/WriteTransaction.h"
#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/DeletedMember.h"
#include "database/EditMask.h"
#include "database/SchemaCatalogue.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "mail/MailQueue.h"
#include "mail/ui/AttachmentList.h"
#include "mail/ui/MailGridColours.h"
#include "app/UsageColours.h"
#include "office/MemberRow.h"
#include "office/Office.h"
#include "station/Logbook.h"
#include "terminal/LogonController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

const QString MemberDetailsForm::kUnsavedQuestion = QStringLiteral(
    "The changes made to this member have not been saved - do you wish to save them? (No discards the changes)");
const QString MemberDetailsForm::kUnsavedDropped = QStringLiteral(
    "The changes made to member %1 were not saved: the member form was closed while the database was taken for "
    "exclusive use. Enter them again.");
const QString MemberDetailsForm::kDeleteQuestion = QStringLiteral(
    "This member will be marked as deleted but will not be removed from this database. Are you sure you wish to "
    "delete this member?");
const QString MemberDetailsForm::kDeleteConfirm =
    QStringLiteral("CONFIRM: Are you sure you wish to mark this member as deleted?");
const QString MemberDetailsForm::kRecallQuestion =
    QStringLiteral("This member is marked as deleted - do you wish to recall this member?");
const QString MemberDetailsForm::kRecallConfirm = QStringLiteral("CONFIRM: Are you sure you wish to recall this member?");
const QString MemberDetailsForm::kNoBasicsForPIN = QStringLiteral(
    "Enter the basic details [Surname, Type & Gender] for the member before assigning a PIN number!");
const QString MemberDetailsForm::kPINQuestion = QStringLiteral("Are you sure you want to change the members PIN code?");
const QString MemberDetailsForm::kPINChanged = QStringLiteral("Members PIN code has been changed !");
const QString MemberDetailsForm::kPINLevel =
    QStringLiteral("Only an operator of level 0 or 1 may change a member's PIN code.");
const QString MemberDetailsForm::kMemberNumberQuestion = QStringLiteral(
    "Are you sure you wish to allocate a new member number to this member based on the first letter of the surname "
    "of the member? If you want to allocate a membership number from an access device click on the button next to "
    "the Access No field.");
const QString MemberDetailsForm::kNoBasicsForNumber =
    QStringLiteral("Enter the basic details [Surname, Type & Gender] for the member before assigning a number!");
const QString MemberDetailsForm::kNoBasicsForTransfer = QStringLiteral(
    "Enter the basic details [Surname, Type & Gender] for the member before transferring the category settings!");
const QString MemberDetailsForm::kScanWait = QStringLiteral("Waiting for input data from Player's Reader ......");
const QString MemberDetailsForm::kCopyUnsentQuestion =
    QStringLiteral("This email has not been sent yet - do you still wish to make a copy?");
const QString MemberDetailsForm::kCopyQuestion = QStringLiteral("Are you sure you wish to create a copy of this email?");
const QString MemberDetailsForm::kTestExceptionLine =
    QStringLiteral("MemberDetailsForm - Click on panel to test exception behaviour");

namespace {

const QString kMemNo = QStringLiteral("Mem_No");
const QString kSex = QStringLiteral("Sex");
const QString kType = QStringLiteral("Type");
const QString kDelDate = QStringLiteral("DelDate");
const QString kSCode = QStringLiteral("S_Code");
const QString kAccessNumber = QStringLiteral("Access Number");
const char *const kGenders[] = {"M", "F", "N"};
constexpr int kSupervisorLevel = 1;   // levels 0 and 1 see and change PINs

QGroupBox *group(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    return box;
}

} // namespace

MemberDetailsForm::MemberDetailsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MemberDetailsForm"));
    setWindowTitle(QStringLiteral("Member Details"));
    setModal(false);
}

MemberDetailsForm::~MemberDetailsForm()
{
    if (m_office) {
        MemberRegister::Hooks &hooks = m_office->memberRegister().hooks();
        hooks.MemberFormActive = nullptr;
        hooks.OpenMemberForm = nullptr;
        hooks.ShowPersonalPage = nullptr;
        hooks.UpdateDetailsScreen = nullptr;
        hooks.RemoveExceptionHandler = nullptr;
        CategoryRules::Hooks &categories = m_office->categories().hooks();
        categories.MemberFormExists = nullptr;
        categories.SetTypeComboBox = nullptr;
        m_office->cardAssign().WaitEnded = nullptr;
        m_office->cardAssign().CommitForm = nullptr;
        m_office->cardAssign().setWaiting(false);
    }
    if (m_station)
        m_station->memberDetailsOpen = false;
}

Dataset &MemberDetailsForm::members() const
{
    return m_data->ClublistTable();
}

int MemberDetailsForm::memberNo() const
{
    return GetMemberNumber(members());
}

void MemberDetailsForm::guarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        m_station->dialogs().error(e.message());
    } catch (const std::exception &e) {
        m_station->dialogs().error(QString::fromUtf8(e.what()));
    }
}

// --- creation ---

void MemberDetailsForm::bind(Station &station, SData &data, Office &office, Logbook &logbook)
{
    m_station = &station;
    m_data = &data;
    m_office = &office;
    m_logbook = &logbook;
    Dataset &m = data.ClublistTable();
    m_binder = new FieldBinder(m, station.dialogs(), this);

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("HeaderLabel"));
    QFont headerFont = m_header->font();
    headerFont.setBold(true);
    m_header->setFont(headerFont);
    m_deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    m_deleteButton->setObjectName(QStringLiteral("DeleteButton"));
    m_testExceptPanel = new QLabel(QStringLiteral("Test"), this);
    m_testExceptPanel->setObjectName(QStringLiteral("TestExceptPanel"));
    m_testExceptPanel->setFrameShape(QFrame::Panel);
    m_testExceptPanel->installEventFilter(this);
    m_scanWaitPanel = new QLabel(kScanWait, this);
    m_scanWaitPanel->setObjectName(QStringLiteral("ScanWaitPanel"));
    m_scanWaitPanel->setStyleSheet(QStringLiteral("background: yellow; padding: 6px;"));
    m_scanWaitPanel->hide();
    auto *refresh = new QPushButton(QStringLiteral("Refresh"), this);
    refresh->setObjectName(QStringLiteral("BitBtn1"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("MemberDetailsPageControl"));
    buildPersonalPage();
    buildAccessPage();
    buildFinancialPage();
    buildReportsPage();
    buildHistoryPages();
    buildMailPage();

    m_navigator = new DataNavigator(m, station.dialogs(), this);
    m_navigator->setObjectName(QStringLiteral("MembersNavigator"));
    m_navigator->addBinder(m_binder);
    // A member is deleted with the form's own button, which marks him; the register refuses to
    // erase a row, so the navigator offers no Delete.
    m_navigator->setButtonVisible(DataNavigator::Delete, false);

    auto *top = new QHBoxLayout;
    top->addWidget(m_header, 1);
    top->addWidget(m_testExceptPanel);
    top->addWidget(m_deleteButton);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_navigator);
    bottom->addWidget(refresh);
    bottom->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_scanWaitPanel);
    layout->addWidget(m_pages, 1);
    layout->addLayout(bottom);

    connect(m_deleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(refresh, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(&m, &Dataset::currentRowChanged, this, [this] { updateHeader(); });
    connect(&m, &Dataset::rowsReset, this, [this] { updateHeader(); });
    // A member who got a new number: his history follows him.
    const auto followNumber = [this] {
        updateHeader();
        if (members().state() == Dataset::State::Browse && m_station->memberDetailsOpen && m_filteredMember >= 0
            && m_filteredMember != memberNo()) {
            m_filteredMember = memberNo();
            guarded([this] { m_office->memberRegister().UpdateDataFilters(MemberRegister::MemberFilter(m_filteredMember), true); });
        }
    };
    connect(&m, &Dataset::stateChanged, this, followNumber);
    connect(&m, &Dataset::rowChanged, this, followNumber);

    // FormCreate: the personal page first; the report period is the last seven days.
    m_pages->setCurrentIndex(Personal);
    const DateTime today = station.clock().now().date();
    setReportPeriod(today.addDays(-6), today);

    // The register's rules reach the form through their hooks.
    MemberRegister::Hooks &hooks = office.memberRegister().hooks();
    hooks.MemberFormActive = [this] { return isVisible() && isActiveWindow(); };
    hooks.OpenMemberForm = [this] { SetupMemberForm(0, false); };
    hooks.ShowPersonalPage = [this] {
        m_pages->setTabVisible(Personal, true);
        m_pages->setCurrentIndex(Personal);
    };
    hooks.UpdateDetailsScreen = [this] {
        if (m_deleteButton)
            UpdateDetailsScreen();
    };
    hooks.RemoveExceptionHandler = [this] {
        if (m_hooks.SetExceptionHandler)
            m_hooks.SetExceptionHandler(false);
    };
    CategoryRules::Hooks &categories = office.categories().hooks();
    categories.MemberFormExists = [] { return true; };
    categories.SetTypeComboBox = [this](const QStringList &items, int selected) {
        m_settingCombo = true;
        m_typeCombo->clear();
        m_typeCombo->addItems(items);
        m_typeCombo->setCurrentIndex(selected);
        m_settingCombo = false;
    };
    MemberCardAssign &cards = office.cardAssign();
    cards.WaitEnded = [this] { m_scanWaitPanel->hide(); };
    cards.CommitForm = [this] { m_binder->commit(); };
}

void MemberDetailsForm::buildPersonalPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("PersonalTabSheet"));
    m_pageWidgets[Personal] = page;
    m_pages->addTab(page, QStringLiteral("Personal"));
    m_personalPanel = group(QString(), page);
    m_personalPanel->setObjectName(QStringLiteral("PersonalPanel"));
    auto *form = new QGridLayout(m_personalPanel);
    int row = 0;
    auto add = [&](const QString &label, QWidget *editor, int column = 0) {
        form->addWidget(new QLabel(label, m_personalPanel), row, column * 2);
        form->addWidget(editor, row, column * 2 + 1);
        if (column == 1)
            ++row;
    };
    FieldBinder &b = *m_binder;
    add(QStringLiteral("Surname:"), b.lineEdit(QStringLiteral("Surname"), m_personalPanel));
    add(QStringLiteral("First Name:"), b.lineEdit(QStringLiteral("First"), m_personalPanel), 1);
    add(QStringLiteral("Address:"), b.lineEdit(QStringLiteral("Address1"), m_personalPanel));
    add(QString(), b.lineEdit(QStringLiteral("Address2"), m_personalPanel), 1);
    add(QStringLiteral("Suburb:"), b.lineEdit(QStringLiteral("Suburb"), m_personalPanel));
    add(QStringLiteral("City:"), b.lineEdit(QStringLiteral("City"), m_personalPanel), 1);
    add(QStringLiteral("Code:"), b.lineEdit(QStringLiteral("Code"), m_personalPanel));
    add(QStringLiteral("PO Address:"), b.lineEdit(QStringLiteral("POAddress"), m_personalPanel), 1);
    add(QStringLiteral("Home Phone:"), b.lineEdit(QStringLiteral("Tel_Home"), m_personalPanel));
    add(QStringLiteral("Work Phone:"), b.lineEdit(QStringLiteral("Tel_Work"), m_personalPanel), 1);
    add(QStringLiteral("Cell Phone:"), b.lineEdit(QStringLiteral("CellPhone"), m_personalPanel));
    add(QStringLiteral("Fax:"), b.lineEdit(QStringLiteral("Facsimile"), m_personalPanel), 1);
    add(QStringLiteral("E-Mail:"), b.lineEdit(QStringLiteral("E_Mail_Adr"), m_personalPanel));
    add(QStringLiteral("Occupation:"), b.lineEdit(QStringLiteral("Occupation"), m_personalPanel), 1);
    add(QStringLiteral("Birth Date:"), b.lineEdit(QStringLiteral("BirthDate"), m_personalPanel));
    add(QStringLiteral("Entry Date:"), b.lineEdit(QStringLiteral("EntryDate"), m_personalPanel), 1);
    add(QStringLiteral("Accepted:"), b.lineEdit(QStringLiteral("AcceptDate"), m_personalPanel));
    add(QStringLiteral("Deleted:"), b.lineEdit(kDelDate, m_personalPanel), 1);
    m_dateFormatLabels[0] = new QLabel(m_personalPanel);
    m_dateFormatLabels[1] = new QLabel(m_personalPanel);
    for (QLabel *label : m_dateFormatLabels)
        label->setObjectName(QStringLiteral("DateFormatLabel"));
    add(QStringLiteral("Date format:"), m_dateFormatLabels[0]);
    add(QStringLiteral("Date format:"), m_dateFormatLabels[1], 1);
    b.setReadOnly(kDelDate, true);

    // Gender and category.
    auto *genderBox = new QWidget(m_personalPanel);
    genderBox->setObjectName(QStringLiteral("DBRadioGroup1"));
    auto *genderLayout = new QHBoxLayout(genderBox);
    genderLayout->setContentsMargins(0, 0, 0, 0);
    m_gender = new QButtonGroup(genderBox);
    const QString genderCaptions[] = {QStringLiteral("Male"), QStringLiteral("Female"), QStringLiteral("N/A")};
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(genderCaptions[i], genderBox);
        m_gender->addButton(radio, i);
        genderLayout->addWidget(radio);
    }
    add(QStringLiteral("Gender:"), genderBox);
    m_typeCombo = new QComboBox(m_personalPanel);
    m_typeCombo->setObjectName(QStringLiteral("TypeComboBox"));
    add(QStringLiteral("Category:"), m_typeCombo, 1);
    connect(m_gender, &QButtonGroup::idClicked, this, [this](int id) {
        if (!m_settingGender)
            DBRadioGroup1Change(id);
    });
    connect(m_typeCombo, &QComboBox::activated, this, [this](int index) {
        if (!m_settingCombo)
            TypeComboBoxChange(index);
    });

    // PIN, numbers and flags.
    QLineEdit *pin = b.lineEdit(kSCode, m_personalPanel);
    pin->setObjectName(QStringLiteral("PINEdit"));
    m_pinButton = new QPushButton(QStringLiteral("New PIN"), m_personalPanel);
    m_pinButton->setObjectName(QStringLiteral("PINBtn"));
    auto *pinRow = new QHBoxLayout;
    pinRow->addWidget(pin);
    pinRow->addWidget(m_pinButton);
    form->addWidget(new QLabel(QStringLiteral("PIN Code:"), m_personalPanel), row, 0);
    form->addLayout(pinRow, row, 1);
    QLineEdit *access = b.lineEdit(kAccessNumber, m_personalPanel);
    m_accessNumberButton = new QPushButton(QStringLiteral("Scan"), m_personalPanel);
    m_accessNumberButton->setObjectName(QStringLiteral("AccessNumberBtn"));
    m_accessNumberButton->setToolTip(QStringLiteral("Assign the number of a card read on the player's reader"));
    auto *accessRow = new QHBoxLayout;
    accessRow->addWidget(access);
    accessRow->addWidget(m_accessNumberButton);
    form->addWidget(new QLabel(QStringLiteral("Access No:"), m_personalPanel), row, 2);
    form->addLayout(accessRow, row, 3);
    ++row;
    QLineEdit *number = b.lineEdit(kMemNo, m_personalPanel);
    number->setObjectName(QStringLiteral("MemberNoEdit"));
    m_memberNumberButton = new QPushButton(QStringLiteral("New No"), m_personalPanel);
    m_memberNumberButton->setObjectName(QStringLiteral("MemberNumberBtn"));
    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(number);
    numberRow->addWidget(m_memberNumberButton);
    form->addWidget(new QLabel(QStringLiteral("Member No:"), m_personalPanel), row, 0);
    form->addLayout(numberRow, row, 1);
    m_transferButton = new QPushButton(QStringLiteral("Category Settings"), m_personalPanel);
    m_transferButton->setObjectName(QStringLiteral("TransferBtn"));
    form->addWidget(m_transferButton, row, 3);
    ++row;
    auto *flags = new QHBoxLayout;
    flags->addWidget(b.checkBox(QStringLiteral("Lab_Inc"), QStringLiteral("Include on labels"), m_personalPanel));
    flags->addWidget(b.checkBox(QStringLiteral("HardCopy"), QStringLiteral("Hard copy"), m_personalPanel));
    flags->addWidget(b.checkBox(QStringLiteral("Monitor"), QStringLiteral("Monitor"), m_personalPanel));
    flags->addWidget(b.checkBox(QStringLiteral("Operator"), QStringLiteral("Operator"), m_personalPanel));
    form->addLayout(flags, row, 0, 1, 4);
    ++row;
    form->addWidget(new QLabel(QStringLiteral("Comments:"), m_personalPanel), row, 0);
    form->addWidget(b.memo(QStringLiteral("Comments"), m_personalPanel), row, 1, 1, 3);

    connect(m_pinButton, &QPushButton::clicked, this, [this] { PINBtnClick(); });
    connect(m_memberNumberButton, &QPushButton::clicked, this, [this] { MemberNumberBtnClick(); });
    connect(m_accessNumberButton, &QPushButton::clicked, this, [this] { AccessNumberBtnClick(); });
    connect(m_transferButton, &QPushButton::clicked, this, [this] { TransferBtnClick(); });
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_personalPanel);
    layout->addStretch();
}

void MemberDetailsForm::buildAccessPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("AccessTabSheet"));
    m_pageWidgets[Access] = page;
    m_pages->addTab(page, QStringLiteral("Access"));
    m_accessPanel = group(QString(), page);
    m_accessPanel->setObjectName(QStringLiteral("AccessPanel"));
    FieldBinder &b = *m_binder;
    auto *grid = new QGridLayout(m_accessPanel);
    grid->addWidget(new QLabel(QStringLiteral("Period"), m_accessPanel), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Access"), m_accessPanel), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Bookings per day"), m_accessPanel), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Bookings per week"), m_accessPanel), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Visitor rules"), m_accessPanel), 0, 4);
    for (int p = 1; p <= 5; ++p) {
        m_periodLabels[p - 1] = new QLabel(m_accessPanel);
        grid->addWidget(m_periodLabels[p - 1], p, 0);
        grid->addWidget(b.checkBox(QStringLiteral("Access_%1").arg(p), QString(), m_accessPanel), p, 1);
        grid->addWidget(b.spinBox(QStringLiteral("Book_%1").arg(p), m_accessPanel, 0, 99), p, 2);
        grid->addWidget(b.spinBox(QStringLiteral("Week_%1").arg(p), m_accessPanel, 0, 99), p, 3);
        grid->addWidget(b.checkBox(QStringLiteral("ApplyVisitors%1").arg(p), QString(), m_accessPanel), p, 4);
    }
    auto *flags = new QHBoxLayout;
    flags->addWidget(b.checkBox(QStringLiteral("AutoLights"), QStringLiteral("Automatic lights"), m_accessPanel));
    flags->addWidget(b.checkBox(QStringLiteral("BlockBook"), QStringLiteral("Block bookings"), m_accessPanel));
    flags->addWidget(b.checkBox(QStringLiteral("Blocked"), QStringLiteral("Blocked"), m_accessPanel));
    grid->addLayout(flags, 6, 0, 1, 5);
    auto *limits = new QFormLayout;
    limits->addRow(QStringLiteral("Court access:"), b.lineEdit(QStringLiteral("Crt_Access"), m_accessPanel));
    limits->addRow(QStringLiteral("Warning credit:"), b.doubleSpinBox(QStringLiteral("War_Credit"), m_accessPanel));
    limits->addRow(QStringLiteral("Minimum credit:"), b.doubleSpinBox(QStringLiteral("Min_Credit"), m_accessPanel));
    limits->addRow(QStringLiteral("Maximum subs:"), b.doubleSpinBox(QStringLiteral("Max_Subs"), m_accessPanel));
    // The days ahead the member may book, per weekday from Sunday; "Club" (-1): the club's own.
    auto *days = new QGridLayout;
    const QLocale locale;
    for (int d = 1; d <= 7; ++d) {
        const int weekday = d == 1 ? 7 : d - 1;  // Qt counts Monday 1 .. Sunday 7
        auto *name = new QLabel(locale.dayName(weekday, QLocale::ShortFormat), m_accessPanel);
        name->setAlignment(Qt::AlignCenter);
        QSpinBox *box = b.spinBox(QStringLiteral("DaysBook%1").arg(d), m_accessPanel, -1, 99);
        box->setSpecialValueText(QStringLiteral("Club"));
        box->setToolTip(QStringLiteral("Days ahead a booking may be made on a %1; \"Club\": the club's setting")
                            .arg(locale.dayName(weekday)));
        days->addWidget(name, 0, d - 1);
        days->addWidget(box, 1, d - 1);
    }
    limits->addRow(QStringLiteral("Days of booking data:"), days);
    grid->addLayout(limits, 7, 0, 1, 5);

    m_courtButtons = new QWidget(page);
    m_courtButtons->setObjectName(QStringLiteral("CourtButtonsPanel"));
    auto *buttons = new QHBoxLayout(m_courtButtons);
    auto *bookings = new QPushButton(QStringLiteral("Court Lights and Bookings"), m_courtButtons);
    bookings->setObjectName(QStringLiteral("MemberBookingsBtn"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel Bookings"), m_courtButtons);
    cancel->setObjectName(QStringLiteral("DeleteBookingsBtn"));
    m_cancelBookingsButton = cancel;
    buttons->addWidget(bookings);
    buttons->addWidget(cancel);
    buttons->addStretch();
    connect(bookings, &QPushButton::clicked, this, [this] { MemberBookingsBtnClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { DeleteBookingsBtnClick(); });
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_accessPanel);
    layout->addWidget(m_courtButtons);
    layout->addStretch();
}

void MemberDetailsForm::buildFinancialPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("FinancialTabSheet"));
    m_pageWidgets[Financial] = page;
    m_pages->addTab(page, QStringLiteral("Financial"));
    FieldBinder &b = *m_binder;
    m_financialPanel = group(QString(), page);
    m_financialPanel->setObjectName(QStringLiteral("FinancialPanel"));
    m_subsBox = group(QStringLiteral("Subscription Account"), m_financialPanel);
    m_subsBox->setObjectName(QStringLiteral("SubsAccountBox"));
    auto *subs = new QGridLayout(m_subsBox);
    subs->addWidget(new QLabel(QStringLiteral("Previous year:"), m_subsBox), 0, 0);
    subs->addWidget(b.doubleSpinBox(QStringLiteral("SubsOut"), m_subsBox), 0, 1);
    subs->addWidget(new QLabel(QStringLiteral("Paid:"), m_subsBox), 0, 2);
    subs->addWidget(b.doubleSpinBox(QStringLiteral("PayOut"), m_subsBox), 0, 3);
    for (int n = 1; n <= 6; ++n) {
        m_levyLabels[n - 1] = new QLabel(QStringLiteral("Club Subs %1:").arg(n), m_subsBox);
        subs->addWidget(m_levyLabels[n - 1], n, 0);
        subs->addWidget(b.doubleSpinBox(QStringLiteral("InvMisc%1").arg(n), m_subsBox), n, 1);
        subs->addWidget(new QLabel(QStringLiteral("Paid:"), m_subsBox), n, 2);
        subs->addWidget(b.doubleSpinBox(QStringLiteral("PayMisc%1").arg(n), m_subsBox), n, 3);
    }
    subs->addWidget(new QLabel(QStringLiteral("Interest:"), m_subsBox), 7, 0);
    subs->addWidget(b.doubleSpinBox(QStringLiteral("Interest"), m_subsBox), 7, 1);
    subs->addWidget(b.checkBox(QStringLiteral("DebitOrder"), QStringLiteral("Debit order"), m_subsBox), 8, 0);
    subs->addWidget(b.checkBox(QStringLiteral("PostDated"), QStringLiteral("Post-dated"), m_subsBox), 8, 1);
    b.setReadOnly(QStringLiteral("Amount"), true);

    m_lightsPaymentBox = group(QStringLiteral("Lights Payment"), m_financialPanel);
    m_lightsPaymentBox->setObjectName(QStringLiteral("LightsPaymentBox"));
    m_lightsAmount = new QLineEdit(m_lightsPaymentBox);
    m_lightsAmount->setObjectName(QStringLiteral("PaymentAmountEdit"));
    auto *lightsPay = new QPushButton(QStringLiteral("Make Payment"), m_lightsPaymentBox);
    lightsPay->setObjectName(QStringLiteral("LightsPaymentBtn"));
    auto *lightsLayout = new QHBoxLayout(m_lightsPaymentBox);
    lightsLayout->addWidget(new QLabel(QStringLiteral("Amount:"), m_lightsPaymentBox));
    lightsLayout->addWidget(m_lightsAmount);
    lightsLayout->addWidget(lightsPay);

    m_subsPaymentBox = group(QStringLiteral("Subscription Payment"), m_financialPanel);
    m_subsPaymentBox->setObjectName(QStringLiteral("SubsPaymentBox"));
    m_subsAmount = new QLineEdit(m_subsPaymentBox);
    m_subsAmount->setObjectName(QStringLiteral("SubsPaymentEdit"));
    auto *subsPay = new QPushButton(QStringLiteral("Make Payment"), m_subsPaymentBox);
    subsPay->setObjectName(QStringLiteral("SubsPaymentBtn"));
    auto *subsLayout = new QGridLayout(m_subsPaymentBox);
    subsLayout->addWidget(new QLabel(QStringLiteral("Amount:"), m_subsPaymentBox), 0, 0);
    subsLayout->addWidget(m_subsAmount, 0, 1);
    subsLayout->addWidget(subsPay, 0, 2);
    auto *note = new QLabel(QStringLiteral("When a payment is captured here, the funds are automatically allocated to the "
                                           "club fees credit amounts starting with the previous year and ending with "
                                           "the interest amount"),
                            m_subsPaymentBox);
    note->setWordWrap(true);
    subsLayout->addWidget(note, 1, 0, 1, 3);

    auto *updateSubs = new QPushButton(QStringLiteral("Update Subs"), m_financialPanel);
    updateSubs->setObjectName(QStringLiteral("UpdateSubsBtn"));
    auto *printInvoice = new QPushButton(QStringLiteral("Print Invoice"), m_financialPanel);
    printInvoice->setObjectName(QStringLiteral("PrintInvoiceBtn"));
    auto *mailInvoice = new QPushButton(QStringLiteral("eMail Invoice"), m_financialPanel);
    mailInvoice->setObjectName(QStringLiteral("EMailInvoiceBtn"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(updateSubs);
    buttons->addWidget(printInvoice);
    buttons->addWidget(mailInvoice);
    buttons->addStretch();

    auto *layout = new QGridLayout(m_financialPanel);
    layout->addWidget(m_subsBox, 0, 0, 2, 1);
    layout->addWidget(m_lightsPaymentBox, 0, 1);
    layout->addWidget(m_subsPaymentBox, 1, 1);
    layout->addLayout(buttons, 2, 0, 1, 2);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(m_financialPanel);
    pageLayout->addStretch();

    m_lightsAmount->installEventFilter(this);
    m_subsAmount->installEventFilter(this);
    connect(lightsPay, &QPushButton::clicked, this, [this] { LightsPaymentBtnClick(); });
    connect(subsPay, &QPushButton::clicked, this, [this] { SubsPaymentBtnClick(); });
    connect(updateSubs, &QPushButton::clicked, this, [this] { UpdateSubsBtnClick(); });
    connect(printInvoice, &QPushButton::clicked, this, [this] { PrintInvoiceBtnClick(); });
    connect(mailInvoice, &QPushButton::clicked, this, [this] { EMailInvoiceBtnClick(); });
}

void MemberDetailsForm::buildReportsPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("TabSheet2"));
    m_pageWidgets[Reports] = page;
    m_pages->addTab(page, QStringLiteral("Reports"));
    m_startDate = new QDateEdit(page);
    m_startDate->setObjectName(QStringLiteral("StartDPick"));
    m_startDate->setCalendarPopup(true);
    m_startTime = new QTimeEdit(page);
    m_startTime->setObjectName(QStringLiteral("StartTPick"));
    m_endDate = new QDateEdit(page);
    m_endDate->setObjectName(QStringLiteral("EndDPick"));
    m_endDate->setCalendarPopup(true);
    m_endTime = new QTimeEdit(page);
    m_endTime->setObjectName(QStringLiteral("EndTPick"));
    auto *period = new QGridLayout;
    period->addWidget(new QLabel(QStringLiteral("From:"), page), 0, 0);
    period->addWidget(m_startDate, 0, 1);
    period->addWidget(m_startTime, 0, 2);
    period->addWidget(new QLabel(QStringLiteral("To:"), page), 1, 0);
    period->addWidget(m_endDate, 1, 1);
    period->addWidget(m_endTime, 1, 2);
    auto *buttons = new QVBoxLayout;
    const QString captions[] = {QStringLiteral("Subs Account"), QStringLiteral("Lights Account"),
                                QStringLiteral("Court Usage"),  QStringLiteral("Court Bookings"),
                                QStringLiteral("Events"),       QStringLiteral("Internet Activity")};
    for (int tag = 0; tag < 6; ++tag) {
        auto *button = new QPushButton(captions[tag], page);
        button->setObjectName(QStringLiteral("MemberReportBtn%1").arg(tag));
        connect(button, &QPushButton::clicked, this, [this, tag] { MemberReportBtnClick(tag); });
        buttons->addWidget(button);
    }
    auto *layout = new QHBoxLayout(page);
    layout->addLayout(period);
    layout->addLayout(buttons);
    layout->addStretch();
}

void MemberDetailsForm::buildHistoryPages()
{
    Dialogs &dialogs = m_station->dialogs();
    auto gridPage = [&](Page p, const QString &name, const QString &caption, Dataset &cursor, const QString &gridName) {
        auto *page = new QWidget(m_pages);
        page->setObjectName(name);
        m_pageWidgets[p] = page;
        m_pages->addTab(page, caption);
        auto *grid = new DataGrid(cursor, dialogs, page, false);
        grid->setObjectName(gridName);
        grid->setReadOnly(true);
        // The member's cursors carry their fields without titles: the table's own head the grid.
        if (const TableDef *table = SchemaCatalogue::table(cursor.tableName()))
            for (const FieldDef &f : table->fields)
                if (!f.label.isEmpty())
                    grid->setTitle(f.name, f.label);
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(grid);
        return grid;
    };
    m_eventGrid = gridPage(Activity, QStringLiteral("TabSheet4"), QStringLiteral("Activity"), m_data->PlayerEventTable(),
                           QStringLiteral("EventGrid"));
    m_usageGrid = gridPage(Usage, QStringLiteral("TabSheet3"), QStringLiteral("Usage"), m_data->PlayerUsageTable(),
                           QStringLiteral("UsageGrid"));
    m_usageGrid->cellColours = [this](int row, int, bool selected, QColor &text, QColor &background) {
        Dataset &table = m_usageGrid->dataset();
        const Field *active = table.findField(QStringLiteral("Active"));
        const QVariant value = active ? table.valueAt(row, active->index()) : QVariant();
        const std::optional<UsageColours> colours =
            value.isNull() ? std::nullopt
                           : UsageColours::DrawUsageGrid(value.toInt(), selected, palette().color(QPalette::ToolTipBase));
        if (!colours)
            return false;
        text = colours->text;
        background = colours->background;
        return true;
    };
    m_accountGrid = gridPage(LightsAccount, QStringLiteral("MemberLightsTabSheet"), QStringLiteral("Lights Account"),
                             m_data->PlayerLightsAccountTable(), QStringLiteral("AccountGrid"));
    m_accountGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_accountGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_accountGrid->setToolTip(
        QStringLiteral("To select multiple rows for reversal, hold the Ctrl key down while selecting the rows"));
    auto *reverse = new QPushButton(QStringLiteral("Reverse Amount(s)"), m_pageWidgets[LightsAccount]);
    reverse->setObjectName(QStringLiteral("ReverseAmountBtn"));
    m_pageWidgets[LightsAccount]->layout()->addWidget(reverse);
    connect(reverse, &QPushButton::clicked, this, [this] { ReverseAmountBtnClick(); });
    m_subsGrid = gridPage(SubsAccount, QStringLiteral("MemberAuditTabsheet"), QStringLiteral("Subs Account"),
                          m_data->SubsAccountTable(), QStringLiteral("SubsAccountGrid"));
    // The mail page comes before the internet page.
    buildMailPage();
    m_internetGrid = gridPage(Internet, QStringLiteral("InternetTabSheet"), QStringLiteral("Internet Activity"),
                              m_data->PlayerInternetLogTable(), QStringLiteral("SMDBGrid1"));
    for (DataGrid *grid : {m_accountGrid, m_subsGrid, m_internetGrid}) {
        grid->viewport()->installEventFilter(this);
        grid->setProperty("memberGrid", true);
    }
}

void MemberDetailsForm::buildMailPage()
{
    if (m_mailGrid)
        return;
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("PlayerEMailsTabSheet"));
    m_pageWidgets[EMails] = page;
    m_pages->addTab(page, QStringLiteral("e Mails"));
    Dataset &mails = m_data->EMailTable();
    Dialogs &dialogs = m_station->dialogs();
    m_mailPanel = new QWidget(page);
    m_mailPanel->setObjectName(QStringLiteral("MailPanel"));
    m_mailNavigator = new DataNavigator(mails, dialogs, m_mailPanel);
    m_mailNavigator->setObjectName(QStringLiteral("EMailNavigator"));
    m_mailGrid = new DataGrid(mails, dialogs, m_mailPanel, false);
    m_mailGrid->setObjectName(QStringLiteral("EMailGrid"));
    m_mailGrid->setReadOnly(true);
    paintMailGrid(*m_mailGrid);
    auto *details = new QPushButton(QStringLiteral("Details"), m_mailPanel);
    details->setObjectName(QStringLiteral("EmailDetailsButton"));
    auto *copy = new QPushButton(QStringLiteral("Copy"), m_mailPanel);
    copy->setObjectName(QStringLiteral("CopyEMailButton"));

    m_mailDetails = new QWidget(m_mailPanel);
    m_mailDetails->setObjectName(QStringLiteral("EMailDetailsPanel"));
    m_mailFrom = new QLabel(m_mailDetails);
    m_mailTo = new QLabel(m_mailDetails);
    m_mailSubject = new QLabel(m_mailDetails);
    m_mailCreated = new QLabel(m_mailDetails);
    m_mailSent = new QLabel(m_mailDetails);
    m_mailContents = new QPlainTextEdit(m_mailDetails);
    m_mailContents->setReadOnly(true);
    AttachmentList::Box box = AttachmentList::makeBox(m_mailDetails);
    m_attachments = box.list;
    m_attachments->setObjectName(QStringLiteral("ListView"));
    box.add->setObjectName(QStringLiteral("AddAttachmentBtn"));
    box.clear->setObjectName(QStringLiteral("ClearAttachmentBtn"));
    auto *detailsForm = new QFormLayout(m_mailDetails);
    detailsForm->addRow(QStringLiteral("From:"), m_mailFrom);
    detailsForm->addRow(QStringLiteral("To:"), m_mailTo);
    detailsForm->addRow(QStringLiteral("Subject:"), m_mailSubject);
    detailsForm->addRow(QStringLiteral("Attachments:"), box.layout);
    detailsForm->addRow(QStringLiteral("Contents:"), m_mailContents);
    detailsForm->addRow(QStringLiteral("Created:"), m_mailCreated);
    detailsForm->addRow(QStringLiteral("Sent:"), m_mailSent);
    m_mailDetails->hide();

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_mailNavigator);
    buttons->addWidget(details);
    buttons->addWidget(copy);
    buttons->addStretch();
    auto *panelLayout = new QVBoxLayout(m_mailPanel);
    panelLayout->addLayout(buttons);
    panelLayout->addWidget(m_mailGrid, 1);
    panelLayout->addWidget(m_mailDetails);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_mailPanel);

    connect(details, &QPushButton::clicked, this, [this] { EmailDetailsButtonClick(); });
    connect(copy, &QPushButton::clicked, this, [this] { CopyEMailButtonClick(); });
    connect(box.add, &QPushButton::clicked, this, [this] { AddAttachmentBtnClick(); });
    connect(box.clear, &QPushButton::clicked, this, [this] { ClearAttachmentBtnClick(); });
    connect(m_mailNavigator, &DataNavigator::actionDone, this, [this](DataNavigator::Button button) {
        if (button == DataNavigator::Insert)
            m_mailDetails->show();
    });
    m_attachments->open = [this](const QString &file) {
        if (m_mail)
            m_mail->LaunchFile(file);
    };
    connect(&mails, &Dataset::currentRowChanged, this, [this] { setMailDetails(); });
}

// --- opening, showing and hiding ---

void MemberDetailsForm::SetupMemberForm(int mode, bool refresh)
{
    if (!m_station)
        return;
    if (!m_droppedChanges.isEmpty())
        m_station->dialogs().information(std::exchange(m_droppedChanges, QString()));
    guarded([&] {
        const TParameters &p = m_station->parameters;
        for (int n = 1; n <= 6; ++n)
            if (!p.MiscDesc[n].isEmpty())
                m_levyLabels[n - 1]->setText(p.MiscDesc[n] + u':');
        Dataset &m = members();
        if (refresh && m.state() == Dataset::State::Browse)
            m.refreshTable();
        MemberRegister &reg = m_office->memberRegister();
        m_office->categories().UpdateTypeComboBox(m.fieldByName(kSex).asString());
        m_station->memberDetailsOpen = true;
        m_filteredMember = memberNo();
        reg.UpdateDataFilters(MemberRegister::MemberFilter(m_filteredMember), true);
        reg.AttachAfterScroll(true);
        m_office->audit().SaveEditValues(m);
        m_lightsAmount->setText(QStringLiteral("0"));
        m_subsAmount->setText(QStringLiteral("0"));
        for (DataGrid *grid : historyGrids())
            grid->attach();
        setMailDetails();

        if (mode == 0) {
            for (int i = 0; i < m_pages->count(); ++i)
                m_pages->setTabVisible(i, true);
            m_pages->setTabVisible(Internet, m_data->InternetLogTable().isActive());
        } else {
            const Page shown = mode == 1 ? Personal : Financial;
            for (int i = 0; i < m_pages->count(); ++i)
                m_pages->setTabVisible(i, i == shown);
            m_pages->setCurrentIndex(shown);
        }
        UpdateDetailsScreen();
        if (!m_sized) {
            // Opened the first time at a size that shows every tab and a whole page, whatever the
            // desktop (without a window manager a window would open at its smallest).
            m_sized = true;
            if (const QScreen *screen = this->screen())
                resize(openingSize(screen->availableGeometry().size()));
        }
        show();
        raise();
        activateWindow();
        if (mode == 2)
            m_lightsAmount->setFocus();
    });
}

QSize MemberDetailsForm::openingSize(const QSize &available) const
{
    const int tabs = m_pages->tabBar()->sizeHint().width() + 2 * layout()->contentsMargins().left() + 8;
    const QSize wanted(std::max({sizeHint().width(), tabs, kOpeningSize.width()}),
                       std::max(sizeHint().height(), kOpeningSize.height()));
    return wanted.boundedTo(available);
}

bool MemberDetailsForm::pageVisible(Page p) const
{
    return m_pages->isTabVisible(p);
}

void MemberDetailsForm::FormActivate()
{
    if (!m_station)
        return;
    const TParameters &p = m_station->parameters;
    for (int n = 1; n <= 5; ++n)
        m_periodLabels[n - 1]->setText(std::size_t(n - 1) < m_station->periods.size()
                                           ? m_station->periods[std::size_t(n - 1)].Descript
                                           : QStringLiteral("Period %1").arg(n));
    m_binder->setReadOnly(kMemNo, p.AutoNumber);
    m_memberNumberButton->setEnabled(p.AutoNumber);
    m_binder->setReadOnly(kSCode, p.AutoPIN);
    m_pinButton->setEnabled(p.AutoPIN);
    // The PIN in clear and the diagnostics only for the supervisors (levels 0 and 1).
    const bool supervisor = m_station->CurrentUser.Level <= kSupervisorLevel;
    PINEdit()->setEchoMode(supervisor ? QLineEdit::Normal : QLineEdit::Password);
    m_testExceptPanel->setVisible(supervisor);
    // The format the date fields show and take.
    const QString format = EditMask::systemDateFormat();
    for (QLabel *label : m_dateFormatLabels)
        label->setText(format);
    if (!m_station->DateEditMask.isEmpty())
        for (const char *field : {"BirthDate", "EntryDate", "DelDate", "AcceptDate"})
            m_binder->setEditMask(QString::fromLatin1(field), m_station->DateEditMask);
}

void MemberDetailsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_hooks.SetExceptionHandler)
        m_hooks.SetExceptionHandler(false);
    FormActivate();
}

bool MemberDetailsForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

bool MemberDetailsForm::resolveUnsavedChanges()
{
    if (!m_station)
        return true;
    Dataset &m = members();
    bool ok = true;
    guarded([&] { m_binder->commit(); });
    if (m.state() != Dataset::State::Edit && m.state() != Dataset::State::Insert)
        return true;
    if (m_station->dialogs().confirm(kUnsavedQuestion)) {
        ok = postPending();
    } else {
        m_binder->discard();
        guarded([&] { m.cancel(); });
    }
    return ok;
}

QString MemberDetailsForm::closeForLogout()
{
    if (!m_station || !isVisible())
        return {};
    Dataset &m = members();
    QString dropped;
    if (m.state() == Dataset::State::Insert)
        dropped = QStringLiteral("Logged out: the new member in Member Details was not saved");
    else if (m.state() == Dataset::State::Edit)
        dropped = QStringLiteral("Logged out: the changes to member [%1] in Member Details were not saved").arg(memberNo());
    m_binder->discard();
    guarded([&] {
        if (m.state() != Dataset::State::Browse)
            m.cancel();
        Dataset &mails = m_data->EMailTable();
        if (mails.state() == Dataset::State::Edit || mails.state() == Dataset::State::Insert)
            mails.cancel();
    });
    hide();
    return dropped;
}

bool MemberDetailsForm::postPending()
{
    Dataset &m = members();
    bool posted = false;
    guarded([&] {
        m_binder->commit();
        if (m.state() == Dataset::State::Edit || m.state() == Dataset::State::Insert)
            m.post();
        posted = true;
    });
    return posted && m.state() == Dataset::State::Browse;
}

void MemberDetailsForm::closeEvent(QCloseEvent *event)
{
    if (!resolveUnsavedChanges()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void MemberDetailsForm::done(int result)
{
    if (!resolveUnsavedChanges())
        return;
    QDialog::done(result);
}

void MemberDetailsForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
}

void MemberDetailsForm::FormHide()
{
    if (!m_station || m_hiding || !m_station->memberDetailsOpen)
        return;
    m_hiding = true;
    m_scanWaitPanel->hide();
    m_office->cardAssign().setWaiting(false);
    // Hidden by the program (the database taken for exclusive use): that runs inside court
    // control, which never waits for a question. Nothing is saved; the logbook says so at once and
    // the person when the form opens next.
    Dataset &m = members();
    guarded([&] { m_binder->commit(); });
    if (m.state() == Dataset::State::Edit || m.state() == Dataset::State::Insert) {
        if (m.isModified()) {
            m_droppedChanges = kUnsavedDropped.arg(QStringLiteral("[%1] %2").arg(memberNo()).arg(GetMemberName(m)));
            m_logbook->AddLogbookEntry(m_droppedChanges, 0);
        }
        m_binder->discard();
        guarded([&] {
            if (m.state() != Dataset::State::Browse)
                m.cancel();
        });
    }
    // A member's log-on at the terminal goes on: the log-on window is left as it is.
    if (m_hooks.SetExceptionHandler)
        m_hooks.SetExceptionHandler(true);
    m_station->memberDetailsOpen = false;
    // The history grids let go of their cursors first: without the member's filter they would read
    // every row of the club's history for a window nobody sees.
    for (DataGrid *grid : historyGrids())
        grid->detach();
    guarded([&] { m_office->memberRegister().UpdateDataFilters(QString(), false); });
    m_office->memberRegister().AttachAfterScroll(false);
    m_filteredMember = -1;
    m_hiding = false;
}

// --- the screen ---

void MemberDetailsForm::updateHeader()
{
    if (!m_station || !m_header)
        return;
    const Dataset &m = members();
    if (!m.isActive() || m.isEmpty()) {
        m_header->clear();
        return;
    }
    const QLocale locale;
    m_header->setText(QStringLiteral("[%1] %2    Subs Balance: %3    Lights Balance: %4")
                          .arg(m.fieldByName(kMemNo).asLong())
                          .arg(GetMemberName(m))
                          .arg(MemberAccountActions::CurrencyText(m.fieldByName(QStringLiteral("Amount")).asDouble()))
                          .arg(MemberAccountActions::CurrencyText(m.fieldByName(QStringLiteral("S_Credit")).asDouble())));
    const QString sex = m.fieldByName(kSex).asString().toUpper();
    m_settingGender = true;
    m_gender->setExclusive(false);
    for (QAbstractButton *b : m_gender->buttons())
        b->setChecked(false);
    m_gender->setExclusive(true);
    for (int i = 0; i < 3; ++i)
        if (sex == QLatin1String(kGenders[i]))
            m_gender->button(i)->setChecked(true);
    m_settingGender = false;
    const bool deleted = DeletedMember(m);
    m_deleteButton->setText(deleted ? QStringLiteral("Recall") : QStringLiteral("Delete"));
    QPalette palette = m_pages->palette();
    palette.setColor(QPalette::WindowText, deleted ? Qt::red : Qt::blue);
    m_pages->setPalette(palette);
}

void MemberDetailsForm::UpdateDetailsScreen()
{
    if (!m_station)
        return;
    updateHeader();
    SetupUserAccess(m_station->CurrentUser.Level);
}

void MemberDetailsForm::SetupUserAccess(int level)
{
    if (!m_station || m_station->monitoringSuspended)
        return;
    const bool officeLevel = level <= 2;
    for (QWidget *w : {static_cast<QWidget *>(m_accessPanel), static_cast<QWidget *>(m_subsBox), m_mailPanel,
                       static_cast<QWidget *>(m_deleteButton)})
        w->setEnabled(officeLevel);
    const Dataset &m = members();
    const bool deleted = m.isActive() && !m.isEmpty() && DeletedMember(m);
    for (QWidget *w : {static_cast<QWidget *>(m_lightsPaymentBox), static_cast<QWidget *>(m_subsPaymentBox),
                       m_courtButtons, static_cast<QWidget *>(m_personalPanel),
                       static_cast<QWidget *>(m_financialPanel)})
        w->setEnabled(!deleted);
    if (deleted)
        for (QWidget *w : {static_cast<QWidget *>(m_accessPanel), static_cast<QWidget *>(m_subsBox), m_mailPanel})
            w->setEnabled(false);
    // Cancelling a member's bookings is office work (levels 0 to 2), like his access page.
    m_cancelBookingsButton->setEnabled(officeLevel);
    FormActivate();
}

bool MemberDetailsForm::BasicDetails() const
{
    const Dataset &m = members();
    if (!m.isActive() || m.isEmpty())
        return false;
    const auto [type, sex] = GetMemberDetails(m);
    return !m.fieldByName(QStringLiteral("Surname")).asString().isEmpty() && !sex.isEmpty() && !type.isEmpty();
}

QLineEdit *MemberDetailsForm::PINEdit() const
{
    return qobject_cast<QLineEdit *>(m_binder->editor(kSCode));
}

QLineEdit *MemberDetailsForm::MemberNoEdit() const
{
    return qobject_cast<QLineEdit *>(m_binder->editor(kMemNo));
}

// --- the frame's buttons ---

void MemberDetailsForm::DeleteButtonClick()
{
    if (m_station->CurrentUser.Level > 2)
        return;
    Dataset &m = members();
    if (!m.isActive() || m.isEmpty())
        return;
    Dialogs &dialogs = m_station->dialogs();
    const QString who = QStringLiteral("[") + QString::number(memberNo()) + QStringLiteral("] ") + GetMemberName(m);
    const bool deleted = DeletedMember(m);
    if (!dialogs.confirm(deleted ? kRecallQuestion : kDeleteQuestion)
        || !dialogs.confirm(deleted ? kRecallConfirm : kDeleteConfirm))
        return;
    guarded([&] {
        m_binder->commit();
        if (m.state() == Dataset::State::Browse)
            m.edit();
        Field &delDate = m.fieldByName(kDelDate);
        if (deleted)
            delDate.clear();
        else
            delDate.setAsDateTime(MemberRegister::DeletePendingDate());
        // The register refuses every change of a deleted member: a recall is the one it lets through.
        m.post();
    });
    if (m.state() != Dataset::State::Browse) {
        // Refused: the row shows what is stored.
        m_binder->discard();
        guarded([&] { m.cancel(); });
        UpdateDetailsScreen();
        return;
    }
    UpdateDetailsScreen();
    m_logbook->AddLogbookEntry((deleted ? QStringLiteral("Recall member: ") : QStringLiteral("Delete member: ")) + who, 0);
}

void MemberDetailsForm::PINBtnClick()
{
    if (m_station->CurrentUser.Level > kSupervisorLevel) {
        m_station->dialogs().information(kPINLevel);
        return;
    }
    if (!BasicDetails()) {
        m_station->dialogs().information(kNoBasicsForPIN);
        return;
    }
    if (!m_station->dialogs().confirm(kPINQuestion))
        return;
    if (!postPending())
        return;
    if (m_office->memberRegister().NewPINCode() != 0)
        m_station->dialogs().information(kPINChanged);
}

void MemberDetailsForm::MemberNumberBtnClick()
{
    if (!m_station->dialogs().confirm(kMemberNumberQuestion))
        return;
    Dataset &m = members();
    guarded([&] {
        m_binder->commit();
        if (m.state() == Dataset::State::Browse)
            m.edit();
        m.fieldByName(kMemNo).setAsDouble(m_office->memberRegister().GetRefNumber());
        m.post();
    });
}

void MemberDetailsForm::AccessNumberBtnClick()
{
    MemberCardAssign &cards = m_office->cardAssign();
    if (m_scanWaitPanel->isVisible()) {
        m_scanWaitPanel->hide();
        cards.setWaiting(false);
        return;
    }
    if (!BasicDetails()) {
        m_station->dialogs().information(kNoBasicsForNumber);
        return;
    }
    if (!postPending())
        return;
    m_scanWaitPanel->show();
    cards.setWaiting(true);
}

void MemberDetailsForm::TransferBtnClick()
{
    if (!BasicDetails()) {
        m_station->dialogs().information(kNoBasicsForTransfer);
        return;
    }
    guarded([&] {
        m_binder->commit();
        m_office->categories().UpdateMemberAccess(true);
    });
    m_binder->refresh();
}

void MemberDetailsForm::TypeComboBoxChange(int index)
{
    if (index < 0)
        return;
    Dataset &m = members();
    const QString code = m_typeCombo->itemText(index).left(2).trimmed();
    guarded([&] {
        m_binder->commit();
        if (m.state() == Dataset::State::Browse)
            m.edit();
        m.fieldByName(kType).setAsString(code);
    });
    m_binder->refresh();
}

void MemberDetailsForm::DBRadioGroup1Change(int index)
{
    if (index < 0 || index > 2)
        return;
    Dataset &m = members();
    guarded([&] {
        m_binder->commit();
        if (m.fieldByName(kSex).asString() != QLatin1String(kGenders[index])) {
            if (m.state() == Dataset::State::Browse)
                m.edit();
            m.fieldByName(kSex).setAsString(QString::fromLatin1(kGenders[index]));
        }
        m_office->categories().UpdateTypeComboBox(QString::fromLatin1(kGenders[index]));
    });
}

void MemberDetailsForm::BitBtn1Click()
{
    guarded([&] {
        if (members().state() == Dataset::State::Browse)
            members().refreshTable();
    });
}

void MemberDetailsForm::TestExceptPanelDblClick()
{
    if (m_station->CurrentUser.Level > kSupervisorLevel)
        return;
    m_logbook->AddLogbookEntry(kTestExceptionLine, 0);
    if (m_hooks.RequestTestException)
        m_hooks.RequestTestException();
}

bool MemberDetailsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_testExceptPanel && event->type() == QEvent::MouseButtonDblClick) {
        TestExceptPanelDblClick();
        return true;
    }
    if ((watched == m_lightsAmount || watched == m_subsAmount) && event->type() == QEvent::MouseButtonRelease) {
        // A click into an amount of 0 selects it, so typing replaces it.
        auto *edit = static_cast<QLineEdit *>(watched);
        bool ok = false;
        const double value = QLocale().toDouble(edit->text().trimmed(), &ok);
        if (!edit->text().isEmpty() && (!ok || value == 0) && edit->text().trimmed().toDouble() == 0)
            edit->selectAll();
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        if (m_accountGrid && watched == m_accountGrid->viewport()) {
            AccountGridMouseUp();
            return true;
        }
        if ((m_subsGrid && watched == m_subsGrid->viewport()) || (m_internetGrid && watched == m_internetGrid->viewport())) {
            SubsAccountGridMouseUp();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- money ---

void MemberDetailsForm::LightsPaymentBtnClick()
{
    const QString text = m_lightsAmount->text();
    if (postPending())
        m_office->accountActions().LightsPayment(memberNo(), text);
    m_lightsAmount->setText(QStringLiteral("0"));
    updateHeader();
}

void MemberDetailsForm::SubsPaymentBtnClick()
{
    const QString text = m_subsAmount->text();
    // Posted first (or refused, and then nothing is paid), so that the payment and what was
    // typed both stand; the payment goes to this row by its "Id".
    if (postPending())
        m_office->accountActions().SubsPayment(members().bookmark().key, text);
    m_subsAmount->setText(QStringLiteral("0"));
    m_binder->refresh();
    updateHeader();
}

void MemberDetailsForm::AccountGridMouseUp()
{
    Dataset &ledger = m_data->PlayerLightsAccountTable();
    if (ledger.isActive() && !ledger.isEmpty())
        m_office->accountActions().LightsReceipt(ledger.fieldByName(QStringLiteral("Id")).asLong());
}

void MemberDetailsForm::SubsAccountGridMouseUp()
{
    Dataset &ledger = m_data->SubsAccountTable();
    if (ledger.isActive() && !ledger.isEmpty())
        m_office->accountActions().SubsReceipt(ledger.fieldByName(QStringLiteral("Id")).asLong());
}

void MemberDetailsForm::ReverseAmountBtnClick()
{
    Dataset &ledger = m_data->PlayerLightsAccountTable();
    QItemSelectionModel *selection = m_accountGrid->selectionModel();
    if (!ledger.isActive() || ledger.isEmpty() || !selection)
        return;
    const int idField = ledger.fieldByName(QStringLiteral("Id")).index();
    std::vector<qint64> ids;
    for (const QModelIndex &row : selection->selectedRows())
        ids.push_back(ledger.valueAt(row.row(), idField).toLongLong());
    if (ids.empty())
        return;
    if (!postPending())
        return;
    m_office->accountActions().ReverseRows(ids, ledger.fieldByName(QStringLiteral("Id")).asLong());
    m_accountGrid->clearSelection();
    updateHeader();
}

void MemberDetailsForm::UpdateSubsBtnClick()
{
    if (!postPending())
        return;
    guarded([&] { m_office->categories().UpdateMemberSubs(false); });
    m_binder->refresh();
    updateHeader();
}

void MemberDetailsForm::PrintInvoiceBtnClick()
{
    if (m_hooks.PrintInvoice && postPending())
        m_hooks.PrintInvoice(memberNo());
}

void MemberDetailsForm::EMailInvoiceBtnClick()
{
    if (m_hooks.EMailInvoice && postPending())
        m_hooks.EMailInvoice(memberNo());
}

// --- reports and bookings ---

void MemberDetailsForm::setReportPeriod(DateTime start, DateTime end)
{
    m_startDate->setDate(start.toQDate());
    m_startTime->setTime(start.toQTime());
    m_endDate->setDate(end.toQDate());
    m_endTime->setTime(end.toQTime());
}

DateTime MemberDetailsForm::reportStart() const
{
    return DateTime::fromDateAndTime(m_startDate->date(), m_startTime->time());
}

DateTime MemberDetailsForm::reportEnd() const
{
    return DateTime::fromDateAndTime(m_endDate->date(), m_endTime->time());
}

void MemberDetailsForm::MemberReportBtnClick(int tag)
{
    if (m_hooks.MemberReport)
        guarded([&] { m_hooks.MemberReport(tag, memberNo(), reportStart(), reportEnd()); });
}

void MemberDetailsForm::MemberBookingsBtnClick()
{
    if (!m_logon || !postPending())
        return;
    // The office has identified the member: he is logged on without his PIN.
    guarded([&] { m_logon->CourtsButtonClick(true); });
}

bool MemberDetailsForm::askCancelRange(DateTime *start, DateTime *end)
{
    // The date-range dialog with only its two dates.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Select Range for which to Cancel Bookings"));
    auto *from = new QDateEdit(start->toQDate(), &dialog);
    auto *to = new QDateEdit(end->toQDate(), &dialog);
    from->setCalendarPopup(true);
    to->setCalendarPopup(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto *layout = new QFormLayout(&dialog);
    layout->addRow(QStringLiteral("Start Date:"), from);
    layout->addRow(QStringLiteral("End Date:"), to);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *start = DateTime::fromDate(from->date());
    *end = DateTime::fromDate(to->date());
    return true;
}

void MemberDetailsForm::DeleteBookingsBtnClick()
{
    if (m_station->CurrentUser.Level > 2)
        return;
    const DateTime today = m_station->clock().now().date();
    DateTime start = today;
    DateTime end = today.addDays(30);
    const bool confirmed = m_hooks.AskCancelRange ? m_hooks.AskCancelRange(&start, &end) : askCancelRange(&start, &end);
    if (!confirmed)
        return;
    const Dataset &m = members();
    m_office->accountActions().CancelBookings(memberNo(), GetMemberName(m), start, end);
}

// --- mail ---

void MemberDetailsForm::setMailDetails()
{
    if (!m_mailDetails)
        return;
    const Dataset &mails = m_data->EMailTable();
    const bool row = mails.isActive() && !mails.isEmpty();
    auto text = [&](const QString &field) { return row ? mails.fieldByName(field).asString() : QString(); };
    auto when = [&](const QString &field) {
        return row && !mails.fieldByName(field).isNull() ? mails.fieldByName(field).asDateTime().toShortDate() + u' '
                                                                 + mails.fieldByName(field).asDateTime().toHHMM()
                                                           : QString();
    };
    m_mailFrom->setText(text(QStringLiteral("From Address")));
    m_mailTo->setText(text(QStringLiteral("To Address")));
    m_mailSubject->setText(text(QStringLiteral("Subject")));
    m_mailContents->setPlainText(text(QStringLiteral("Contents")));
    m_mailCreated->setText(when(QStringLiteral("Created")));
    m_mailSent->setText(when(QStringLiteral("Sent")));
    m_attachments->ShowAttachments(text(QStringLiteral("Attachments")));
}

void MemberDetailsForm::EmailDetailsButtonClick()
{
    m_mailDetails->setVisible(!m_mailDetails->isVisible());
}

void MemberDetailsForm::AddAttachmentBtnClick()
{
    Dataset &mails = m_data->EMailTable();
    if (!mails.isActive() || mails.isEmpty())
        return;
    const QString file = m_hooks.ChooseAttachment ? m_hooks.ChooseAttachment() : AttachmentList::chooseFile(this);
    if (file.isEmpty())
        return;
    guarded([&] { MailQueue::addAttachment(mails, file); });
    setMailDetails();
}

void MemberDetailsForm::ClearAttachmentBtnClick()
{
    Dataset &mails = m_data->EMailTable();
    if (!mails.isActive() || mails.isEmpty())
        return;
    guarded([&] { MailQueue::clearAttachments(mails); });
    setMailDetails();
}

void MemberDetailsForm::CopyEMailButtonClick()
{
    Dataset &mails = m_data->EMailTable();
    if (!mails.isActive() || mails.isEmpty() || !mails.fieldByName(QStringLiteral("Outgoing")).asBool())
        return;
    Dialogs &dialogs = m_station->dialogs();
    if (mails.fieldByName(QStringLiteral("Sent")).isNull() && !dialogs.confirm(kCopyUnsentQuestion))
        return;
    if (!dialogs.confirm(kCopyQuestion))
        return;
    const qint64 id = mails.fieldByName(QStringLiteral("Id")).asLong();
    guarded([&] {
        // The copy is written by a statement of its own: the grid's cursor stays where it is.
        WriteTransaction write(m_data->ADOConnection());
        QSqlQuery q(m_data->ADOConnection());
        WriteTransaction::exec(q,
                               QStringLiteral("INSERT INTO \"EMails\" (\"Mem_No\", \"Outgoing\", \"Subject\", \"Contents\", "
                                              "\"Attachments\", \"To Address\", \"From Address\", \"Created\") "
                                              "SELECT \"Mem_No\", 1, \"Subject\", \"Contents\", \"Attachments\", "
                                              "\"To Address\", ?, ? FROM \"EMails\" WHERE \"Id\" = ?"),
                               {m_station->parameters.ClubDetails.EMailAddress, m_station->clock().now().days(), id});
        q.finish();
        write.commit();
        if (mails.state() == Dataset::State::Browse)
            mails.refreshTable();
    });
}
