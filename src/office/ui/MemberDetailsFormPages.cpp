// The member form: building its pages and binding them to the member's record and history.

#include "office/ui/MemberDetailsForm.h"

#include "database/Levies.h"
#include "office/ui/MemberDetailsFormInternals.h"
#include "database/Dataset.h"
#include "database/SchemaCatalogue.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "mail/MailQueue.h"
#include "mail/ui/AttachmentList.h"
#include "mail/ui/MailGridColours.h"
#include "courts/UsageColours.h"
#include "office/Office.h"
#include "platform/GuardedConnect.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// This is the field name bound to the editor beside the Scan button.
const QString kAccessNumber = QStringLiteral("Access Number");

// The helper only creates a titled group box under the given parent. Every panel here passes an
// empty title, except the subscription and payment boxes.
QGroupBox *group(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    return box;
}

}  // namespace

// --- creation ---

void MemberDetailsForm::bind(Station &station, SData &data, Office &office, Logbook &logbook)
{
    // The services are stored first because the page builders read m_station, m_data and m_binder,
    // so every build call depends on these assignments.
    m_station = &station;
    m_data = &data;
    m_office = &office;
    m_logbook = &logbook;
    Dataset &m = data.ClublistTable();
    // One binder on ClublistTable serves every bound editor on all pages. The navigator is tied to
    // it further down.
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
    // The panel's events go to the form's eventFilter.
    m_testExceptPanel->installEventFilter(this);
    // The scan-wait notice starts hidden. The card-assign hook WaitEnded hides it again.
    m_scanWaitPanel = new QLabel(kScanWait, this);
    m_scanWaitPanel->setObjectName(QStringLiteral("ScanWaitPanel"));
    m_scanWaitPanel->setStyleSheet(QStringLiteral("background: yellow; padding: 6px;"));
    m_scanWaitPanel->hide();
    auto *refresh = new QPushButton(QStringLiteral("Refresh"), this);
    refresh->setObjectName(QStringLiteral("BitBtn1"));

    // A page's tab index is its place in this call order. bind uses the Page value Personal as a
    // tab index, so this order and the Page values have to agree.
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("MemberDetailsPageControl"));
    buildPersonalPage();
    buildAccessPage();
    buildFinancialPage();
    buildReportsPage();
    buildHistoryPages();
    // This returns at once, because buildHistoryPages already built the mail page. The tab order
    // is Personal, Access, Financial, Reports, Activity, Usage, Lights Account, Subs Account, e
    // Mails, Internet Activity.
    buildMailPage();

    // The navigator moves the same member cursor the binder edits, and addBinder ties the two
    // together.
    m_navigator = new DataNavigator(m, station.dialogs(), this);
    m_navigator->setObjectName(QStringLiteral("MembersNavigator"));
    m_navigator->addBinder(m_binder);
    // A member is deleted with the form's own button, which marks him; the register refuses to
    // erase a row, so the navigator offers no Delete.
    m_navigator->setButtonVisible(DataNavigator::Delete, false);

    auto *top = new QHBoxLayout;
    // A stretch factor of 1 gives the header all the spare width in the top row.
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

    connectGuarded(m_deleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connectGuarded(refresh, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // The header follows both row moves and full reloads of the register.
    connectGuarded(&m, &Dataset::currentRowChanged, this, [this] { updateHeader(); });
    connectGuarded(&m, &Dataset::rowsReset, this, [this] { updateHeader(); });
    // A member who got a new number: his history follows him.
    const auto followNumber = [this] {
        updateHeader();
        // The history is refiltered only when the cursor is browsing, the station marks the
        // details form open, a member filter is set (a negative value means none), and the number
        // differs. For example, with filter 120 and the row now showing 125, the filter becomes
        // 125 and the history is reloaded for 125.
        if (members().state() == Dataset::State::Browse && m_station->memberDetailsOpen && m_filteredMember >= 0
            && m_filteredMember != memberNo()) {
            // The number is stored before the refilter. A second signal for the same change then
            // finds them equal and filters nothing again.
            m_filteredMember = memberNo();
            guarded([this] {
                m_office->memberRegister().UpdateDataFilters(MemberRegister::MemberFilter(m_filteredMember), true);
            });
        }
    };
    // The same check runs on a state change and on a row change.
    connectGuarded(&m, &Dataset::stateChanged, this, followNumber);
    connectGuarded(&m, &Dataset::rowChanged, this, followNumber);

    // FormCreate: the personal page first; the report period is the last seven days.
    m_pages->setCurrentIndex(Personal);
    const DateTime today = station.clock().now().date();
    // Counting back six days from today gives a seven-day period that includes today.
    setReportPeriod(today.addDays(-6), today);

    // The register's rules reach the form through their hooks.
    MemberRegister::Hooks &hooks = office.memberRegister().hooks();
    // These lambdas let the register query and drive the form through its hooks. Each one captures
    // this.
    hooks.MemberFormActive = [this] { return isVisible() && isActiveWindow(); };
    hooks.OpenMemberForm = [this] { SetupMemberForm(0, false); };
    // The tab is made visible before it is selected.
    hooks.ShowPersonalPage = [this] {
        m_pages->setTabVisible(Personal, true);
        m_pages->setCurrentIndex(Personal);
    };
    hooks.UpdateDetailsScreen = [this] {
        if (m_deleteButton)
            UpdateDetailsScreen();
    };
    // This forwards to the form's own SetExceptionHandler hook with false.
    hooks.RemoveExceptionHandler = [this] { m_hooks.SetExceptionHandler(false); };
    CategoryRules::Hooks &categories = office.categories().hooks();
    // This hook always answers true once bind has installed it.
    categories.MemberFormExists = [] { return true; };
    categories.SetTypeComboBox = [this](const QStringList &items, int selected) {
        // The flag is true only while the category rules refill the box. The activated handler
        // skips TypeComboBoxChange during that time, so refilling never counts as choosing a
        // category.
        m_settingCombo = true;
        m_typeCombo->clear();
        m_typeCombo->addItems(items);
        m_typeCombo->setCurrentIndex(selected);
        m_settingCombo = false;
    };
    MemberCardAssign::Hooks &cards = office.cardAssign().hooks();
    cards.WaitEnded = [this] { m_scanWaitPanel->hide(); };
    // CommitForm writes the bound editors back through the binder.
    cards.CommitForm = [this] { m_binder->commit(); };
}

void MemberDetailsForm::buildPersonalPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("PersonalTabSheet"));
    // m_pageWidgets is indexed by Page, so later code finds a page by its enum value, not by its
    // tab index.
    m_pageWidgets[Personal] = page;
    m_pages->addTab(page, QStringLiteral("Personal"));
    m_personalPanel = group(QString(), page);
    m_personalPanel->setObjectName(QStringLiteral("PersonalPanel"));
    auto *form = new QGridLayout(m_personalPanel);
    int row = 0;
    // The label goes in column 2×column and the editor in 2×column+1, and a column-1 entry ends
    // the row. For example, Surname takes cells (0,0) and (0,1), First Name takes (0,2) and (0,3),
    // and row becomes 1.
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
    // The empty label keeps the second address line beside the first without a caption.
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
    // Both date-format labels start empty and share one object name.
    m_dateFormatLabels[0] = new QLabel(m_personalPanel);
    m_dateFormatLabels[1] = new QLabel(m_personalPanel);
    for (QLabel *label : m_dateFormatLabels)
        label->setObjectName(QStringLiteral("DateFormatLabel"));
    add(QStringLiteral("Date format:"), m_dateFormatLabels[0]);
    add(QStringLiteral("Date format:"), m_dateFormatLabels[1], 1);
    // The deletion date is shown but cannot be typed in here.
    b.setReadOnly(kDelDate, true);

    // Gender and category.
    auto *genderBox = new QWidget(m_personalPanel);
    genderBox->setObjectName(QStringLiteral("DBRadioGroup1"));
    auto *genderLayout = new QHBoxLayout(genderBox);
    genderLayout->setContentsMargins(0, 0, 0, 0);
    m_gender = new QButtonGroup(genderBox);
    const QString genderCaptions[] = {QStringLiteral("Male"), QStringLiteral("Female"), QStringLiteral("N/A")};
    // The button ids 0, 1 and 2 follow the caption order, which is also the order of the three
    // codes in kGenders.
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(genderCaptions[i], genderBox);
        m_gender->addButton(radio, i);
        genderLayout->addWidget(radio);
    }
    add(QStringLiteral("Gender:"), genderBox);
    m_typeCombo = new QComboBox(m_personalPanel);
    m_typeCombo->setObjectName(QStringLiteral("TypeComboBox"));
    add(QStringLiteral("Category:"), m_typeCombo, 1);
    // idClicked is passed to DBRadioGroup1Change unless m_settingGender is set.
    connectGuarded(m_gender, &QButtonGroup::idClicked, this, [this](int id) {
        if (!m_settingGender)
            DBRadioGroup1Change(id);
    });
    connectGuarded(m_typeCombo, &QComboBox::activated, this, [this](int index) {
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
    // The PIN and access rows are laid out by hand because each cell holds an editor and a button
    // together. PIN takes columns 0–1 and the access number takes columns 2–3 of the same row, and
    // then the row advances.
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
    // The Category Settings button sits in column 3 of the member-number row; column 2 stays
    // empty.
    form->addWidget(m_transferButton, row, 3);
    ++row;
    auto *flags = new QHBoxLayout;
    flags->addWidget(b.checkBox(QStringLiteral("Lab_Inc"), QStringLiteral("Include on labels"), m_personalPanel));
    flags->addWidget(b.checkBox(QStringLiteral("HardCopy"), QStringLiteral("Hard copy"), m_personalPanel));
    flags->addWidget(b.checkBox(QStringLiteral("Monitor"), QStringLiteral("Monitor"), m_personalPanel));
    flags->addWidget(b.checkBox(QStringLiteral("Operator"), QStringLiteral("Operator"), m_personalPanel));
    // The flag check boxes span all four columns, and the comments memo below them spans columns 1
    // to 3.
    form->addLayout(flags, row, 0, 1, 4);
    ++row;
    form->addWidget(new QLabel(QStringLiteral("Comments:"), m_personalPanel), row, 0);
    form->addWidget(b.memo(QStringLiteral("Comments"), m_personalPanel), row, 1, 1, 3);

    connectGuarded(m_pinButton, &QPushButton::clicked, this, [this] { PINBtnClick(); });
    connectGuarded(m_memberNumberButton, &QPushButton::clicked, this, [this] { MemberNumberBtnClick(); });
    connectGuarded(m_accessNumberButton, &QPushButton::clicked, this, [this] { AccessNumberBtnClick(); });
    connectGuarded(m_transferButton, &QPushButton::clicked, this, [this] { TransferBtnClick(); });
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
    // Row 0 holds the headings, and rows 1 to kTariffPeriods hold one row per period. Period 2,
    // for instance, binds Access_2, Book_2, Week_2 and ApplyVisitors2.
    grid->addWidget(new QLabel(QStringLiteral("Period"), m_accessPanel), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Access"), m_accessPanel), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Bookings per day"), m_accessPanel), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Bookings per week"), m_accessPanel), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Visitor rules"), m_accessPanel), 0, 4);
    for (int p = 1; p <= kTariffPeriods; ++p) {
        // m_periodLabels is filled from index 1 and starts without text.
        m_periodLabels[p] = new QLabel(m_accessPanel);
        grid->addWidget(m_periodLabels[p], p, 0);
        grid->addWidget(b.checkBox(QStringLiteral("Access_%1").arg(p), QString(), m_accessPanel), p, 1);
        grid->addWidget(b.spinBox(QStringLiteral("Book_%1").arg(p), m_accessPanel, 0, 99), p, 2);
        grid->addWidget(b.spinBox(QStringLiteral("Week_%1").arg(p), m_accessPanel, 0, 99), p, 3);
        grid->addWidget(b.checkBox(QStringLiteral("ApplyVisitors%1").arg(p), QString(), m_accessPanel), p, 4);
    }
    auto *flags = new QHBoxLayout;
    flags->addWidget(b.checkBox(QStringLiteral("AutoLights"), QStringLiteral("Automatic lights"), m_accessPanel));
    flags->addWidget(b.checkBox(QStringLiteral("BlockBook"), QStringLiteral("Block bookings"), m_accessPanel));
    flags->addWidget(b.checkBox(QStringLiteral("Blocked"), QStringLiteral("Blocked"), m_accessPanel));
    // The flags sit in grid row 6 and the limits in row 7, each spanning the five columns.
    grid->addLayout(flags, 6, 0, 1, 5);
    auto *limits = new QFormLayout;
    limits->addRow(QStringLiteral("Court access:"), b.lineEdit(QStringLiteral("Crt_Access"), m_accessPanel));
    limits->addRow(QStringLiteral("Warning credit:"), b.doubleSpinBox(QStringLiteral("War_Credit"), m_accessPanel));
    limits->addRow(QStringLiteral("Minimum credit:"), b.doubleSpinBox(QStringLiteral("Min_Credit"), m_accessPanel));
    limits->addRow(QStringLiteral("Maximum subs:"), b.doubleSpinBox(QStringLiteral("Max_Subs"), m_accessPanel));
    // The days ahead the member may book, per weekday from Sunday; "Club" (-1): the club's own.
    auto *days = new QGridLayout;
    const QLocale locale;
    // d is the field's number, with Sunday first: d=1 binds DaysBook1 and names weekday 7
    // (Sunday), d=2 names 1 (Monday), and d=7 names 6 (Saturday).
    for (int d = 1; d <= 7; ++d) {
        const int weekday = d == 1 ? 7 : d - 1;  // Qt counts Monday 1 .. Sunday 7
        auto *name = new QLabel(locale.dayName(weekday, QLocale::ShortFormat), m_accessPanel);
        name->setAlignment(Qt::AlignCenter);
        // The range starts at -1. Because -1 is the minimum, the special value text shows "Club"
        // in place of -1.
        QSpinBox *box = b.spinBox(QStringLiteral("DaysBook%1").arg(d), m_accessPanel, -1, 99);
        box->setSpecialValueText(QStringLiteral("Club"));
        box->setToolTip(QStringLiteral("Days ahead a booking may be made on a %1; \"Club\": the club's setting")
                            .arg(locale.dayName(weekday)));
        // Placing each box in column d-1 puts Sunday in the leftmost column.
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
    // Only the cancel button is kept as a member; the bookings button stays local.
    m_cancelBookingsButton = cancel;
    buttons->addWidget(bookings);
    buttons->addWidget(cancel);
    buttons->addStretch();
    connectGuarded(bookings, &QPushButton::clicked, this, [this] { MemberBookingsBtnClick(); });
    connectGuarded(cancel, &QPushButton::clicked, this, [this] { DeleteBookingsBtnClick(); });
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
    // Rows 1 to kLevies each pair a levy's invoiced and paid fields. Levy 3, for example, binds
    // InvMisc3 and PayMisc3 on row 3. The labels are kept in m_levyLabels from index 1.
    for (int n = 1; n <= kLevies; ++n) {
        m_levyLabels[n] = new QLabel(QStringLiteral("Club Subs %1:").arg(n), m_subsBox);
        subs->addWidget(m_levyLabels[n], n, 0);
        subs->addWidget(b.doubleSpinBox(QStringLiteral("InvMisc%1").arg(n), m_subsBox), n, 1);
        subs->addWidget(new QLabel(QStringLiteral("Paid:"), m_subsBox), n, 2);
        subs->addWidget(b.doubleSpinBox(QStringLiteral("PayMisc%1").arg(n), m_subsBox), n, 3);
    }
    // Interest sits on row 7 and the two flags on row 8.
    subs->addWidget(new QLabel(QStringLiteral("Interest:"), m_subsBox), 7, 0);
    subs->addWidget(b.doubleSpinBox(QStringLiteral("Interest"), m_subsBox), 7, 1);
    subs->addWidget(b.checkBox(QStringLiteral("DebitOrder"), QStringLiteral("Debit order"), m_subsBox), 8, 0);
    subs->addWidget(b.checkBox(QStringLiteral("PostDated"), QStringLiteral("Post-dated"), m_subsBox), 8, 1);
    b.setReadOnly(QStringLiteral("Amount"), true);

    m_lightsPaymentBox = group(QStringLiteral("Lights Payment"), m_financialPanel);
    m_lightsPaymentBox->setObjectName(QStringLiteral("LightsPaymentBox"));
    // The payment amounts are plain line edits, not bound fields. Typed amounts never enter the
    // member row; the click handlers read them and reset them to "0".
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
    auto *note =
        new QLabel(QStringLiteral("When a payment is captured here, the funds are automatically allocated to the "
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
    // The subscription box spans two rows on the left, the two payment boxes stack on the right,
    // and the buttons fill row 2 across both columns.
    layout->addWidget(m_subsBox, 0, 0, 2, 1);
    layout->addWidget(m_lightsPaymentBox, 0, 1);
    layout->addWidget(m_subsPaymentBox, 1, 1);
    layout->addLayout(buttons, 2, 0, 1, 2);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(m_financialPanel);
    pageLayout->addStretch();

    // Both amount boxes pass their events to the form's eventFilter.
    m_lightsAmount->installEventFilter(this);
    m_subsAmount->installEventFilter(this);
    connectGuarded(lightsPay, &QPushButton::clicked, this, [this] { LightsPaymentBtnClick(); });
    connectGuarded(subsPay, &QPushButton::clicked, this, [this] { SubsPaymentBtnClick(); });
    connectGuarded(updateSubs, &QPushButton::clicked, this, [this] { UpdateSubsBtnClick(); });
    connectGuarded(printInvoice, &QPushButton::clicked, this, [this] { PrintInvoiceBtnClick(); });
    connectGuarded(mailInvoice, &QPushButton::clicked, this, [this] { EMailInvoiceBtnClick(); });
}

void MemberDetailsForm::buildReportsPage()
{
    auto *page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("TabSheet2"));
    m_pageWidgets[Reports] = page;
    m_pages->addTab(page, QStringLiteral("Reports"));
    // The four editors are filled by setReportPeriod and read back as pairs by reportStart and
    // reportEnd.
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
    // Each button captures its index into the caption list, from 0 (Subs Account) to 5 (Internet
    // Activity), and that index becomes MemberReportBtnClick's tag.
    for (int tag = 0; tag < 6; ++tag) {
        auto *button = new QPushButton(captions[tag], page);
        button->setObjectName(QStringLiteral("MemberReportBtn%1").arg(tag));
        connectGuarded(button, &QPushButton::clicked, this, [this, tag] { MemberReportBtnClick(tag); });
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
    // The helper adds a tab, records it in m_pageWidgets, places a read-only grid on the given
    // cursor, and returns that grid. The page's layout holds only the grid, so callers can append
    // widgets below it.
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
    m_eventGrid = gridPage(Activity, QStringLiteral("TabSheet4"), QStringLiteral("Activity"),
                           m_data->PlayerEventTable(), QStringLiteral("EventGrid"));
    m_usageGrid = gridPage(Usage, QStringLiteral("TabSheet3"), QStringLiteral("Usage"), m_data->PlayerUsageTable(),
                           QStringLiteral("UsageGrid"));
    // For each cell, the colour callback reads that row's "Active" value by row index. A missing
    // field or null value returns false, which keeps the grid's own colours. Otherwise
    // UsageColours decides from the value, the selected state and the palette's tooltip colour; a
    // nullopt also returns false.
    m_usageGrid->cellColours = [this](int row, int, bool selected, QColor &text, QColor &background) {
        Dataset &table = m_usageGrid->dataset();
        const Field *active = table.findField(QStringLiteral("Active"));
        const QVariant value = active ? table.valueAt(row, active->index()) : QVariant();
        const std::optional<UsageColours> colours =
            value.isNull()
                ? std::nullopt
                : UsageColours::DrawUsageGrid(value.toInt(), selected, palette().color(QPalette::ToolTipBase));
        if (!colours)
            return false;
        text = colours->text;
        background = colours->background;
        return true;
    };
    m_accountGrid = gridPage(LightsAccount, QStringLiteral("MemberLightsTabSheet"), QStringLiteral("Lights Account"),
                             m_data->PlayerLightsAccountTable(), QStringLiteral("AccountGrid"));
    // ReverseAmountBtnClick reads these selected rows through selectedRows().
    m_accountGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_accountGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_accountGrid->setToolTip(
        QStringLiteral("To select multiple rows for reversal, hold the Ctrl key down while selecting the rows"));
    auto *reverse = new QPushButton(QStringLiteral("Reverse Amount(s)"), m_pageWidgets[LightsAccount]);
    reverse->setObjectName(QStringLiteral("ReverseAmountBtn"));
    // The reverse button is appended to the page's layout, below the grid.
    m_pageWidgets[LightsAccount]->layout()->addWidget(reverse);
    connectGuarded(reverse, &QPushButton::clicked, this, [this] { ReverseAmountBtnClick(); });
    m_subsGrid = gridPage(SubsAccount, QStringLiteral("MemberAuditTabsheet"), QStringLiteral("Subs Account"),
                          m_data->SubsAccountTable(), QStringLiteral("SubsAccountGrid"));
    // The mail page comes before the internet page.
    buildMailPage();
    // The internet tab comes last. bind's later buildMailPage call finds m_mailGrid set and
    // returns.
    m_internetGrid = gridPage(Internet, QStringLiteral("InternetTabSheet"), QStringLiteral("Internet Activity"),
                              m_data->PlayerInternetLogTable(), QStringLiteral("SMDBGrid1"));
    // These three grids' viewports send their events to the form's eventFilter and carry the
    // "memberGrid" property.
    for (DataGrid *grid : {m_accountGrid, m_subsGrid, m_internetGrid}) {
        grid->viewport()->installEventFilter(this);
        grid->setProperty("memberGrid", true);
    }
}

void MemberDetailsForm::buildMailPage()
{
    // This runs twice, once from buildHistoryPages and once from bind; the second call returns
    // here, so the mail tab is built only once.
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
    // The navigator and the grid share the EMailTable cursor, so moving either one changes the row
    // the details show.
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

    // setMailDetails fills these widgets from the current mail row. The panel stays hidden until
    // Details is clicked or a mail is inserted.
    m_mailDetails = new QWidget(m_mailPanel);
    m_mailDetails->setObjectName(QStringLiteral("EMailDetailsPanel"));
    m_mailFrom = new QLabel(m_mailDetails);
    m_mailTo = new QLabel(m_mailDetails);
    m_mailSubject = new QLabel(m_mailDetails);
    m_mailCreated = new QLabel(m_mailDetails);
    m_mailSent = new QLabel(m_mailDetails);
    m_mailContents = new QPlainTextEdit(m_mailDetails);
    m_mailContents->setReadOnly(true);
    // makeBox supplies the list, its add and clear buttons, and their layout. Only the list is
    // kept; the buttons are wired below.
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

    connectGuarded(details, &QPushButton::clicked, this, [this] { EmailDetailsButtonClick(); });
    connectGuarded(copy, &QPushButton::clicked, this, [this] { CopyEMailButtonClick(); });
    connectGuarded(box.add, &QPushButton::clicked, this, [this] { AddAttachmentBtnClick(); });
    connectGuarded(box.clear, &QPushButton::clicked, this, [this] { ClearAttachmentBtnClick(); });
    // After an Insert through the navigator, the details panel is shown for the new mail. Other
    // navigator buttons leave it as it is.
    connectGuarded(m_mailNavigator, &DataNavigator::actionDone, this, [this](DataNavigator::Button button) {
        if (button == DataNavigator::Insert)
            m_mailDetails->show();
    });
    // Opening an attachment passes the file to m_mail's LaunchFile; while m_mail is null, nothing
    // happens.
    m_attachments->open = [this](const QString &file) {
        if (m_mail)
            m_mail->LaunchFile(file);
    };
    // The details follow every row change of the mail cursor.
    connectGuarded(&mails, &Dataset::currentRowChanged, this, [this] { setMailDetails(); });
}
