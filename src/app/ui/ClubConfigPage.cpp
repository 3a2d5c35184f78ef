/*
 * Builds the club page over the Setup dataset: five scrollable tabs of form editors bound through
 * one FieldBinder, and a navigator with only post, cancel and refresh. While the pages are built,
 * the label each date editor hands back is collected in m_dateLabels. showDateFormat can then
 * write a format into every label and set the edit mask on every field in kDateFields. The
 * constructor applies the system format once; setClubNameReadOnly and showDateFormat are for
 * callers to use afterwards. The desktop-lock install button does nothing itself and only fires
 * the InstallWinLockBtnClick hook.
 */
#include "app/ui/ClubConfigPage.h"

#include "app/ui/ConfigForm.h"
#include "database/Dataset.h"
#include "database/EditMask.h"
#include "database/Levies.h"
#include "platform/DateEditMask.h"
#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "platform/GuardedConnect.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

// Lists every date field bound on the page, so showDateFormat can set one edit mask on all of
// them. A date editor added without an entry here keeps whatever mask it had.
const QStringList ClubConfigPage::kDateFields = {QStringLiteral("End of Day Date"), QStringLiteral("End of Year Date"),
                                                 QStringLiteral("B_DATE"),          QStringLiteral("E_DATE"),
                                                 QStringLiteral("Discount Date 1"), QStringLiteral("Discount Date 2"),
                                                 QStringLiteral("Discount Date 3")};

namespace {

// Each tab is wrapped in a frameless, resizable scroll area, so a page taller than the dialog
// scrolls instead of squeezing its editors. setWidget makes the area the owner of inner.
QScrollArea *scrolled(QWidget *inner, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidget(inner);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

}  // namespace

ClubConfigPage::ClubConfigPage(Dataset &setup, Dialogs &dialogs, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ClubTabSheet"));
    m_binder = new FieldBinder(setup, dialogs, this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("ClubPageControl"));
    // The tab order is fixed by these calls. Each builder also stores member pointers used later:
    // the date labels, the mail password editor and the install button.
    m_pages->addTab(scrolled(detailsPage(), m_pages), QStringLiteral("Details"));
    m_pages->addTab(scrolled(generalPage(), m_pages), QStringLiteral("General"));
    m_pages->addTab(scrolled(labelsPage(), m_pages), QStringLiteral("Labels"));
    m_pages->addTab(scrolled(invoicesPage(), m_pages), QStringLiteral("Invoices"));
    m_pages->addTab(scrolled(mailPage(), m_pages), QStringLiteral("E Mail"));

    m_navigator = new DataNavigator(setup, dialogs, this);
    m_navigator->setObjectName(QStringLiteral("SetupNavigator"));
    // Only post, cancel and refresh are shown, so the page offers no buttons for moving between,
    // adding or deleting Setup records.
    m_navigator->setVisibleButtons({DataNavigator::Post, DataNavigator::Cancel, DataNavigator::Refresh});
    // Gives the navigator the same binder that all five pages' editors were added to.
    m_navigator->addBinder(m_binder);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_navigator);

    // The date fields show dates in the system's format from the start; entering the
    // configuration sets the station's mask again.
    showDateFormat(EditMask::systemDateFormat(), SystemDateEditMask());
}

QWidget *ClubConfigPage::detailsPage()
{
    auto *page = new QWidget;
    ConfigForm f(*m_binder, page);
    f.group(QStringLiteral("Club"));
    m_clubName = f.text(QStringLiteral("Club Name"), QStringLiteral("CUSTOMER"), 40);
    f.text(QStringLiteral("Web Address"), QStringLiteral("Web Address"), 40);
    f.group(QStringLiteral("Street Address"));
    f.text(QStringLiteral("Address"), QStringLiteral("ADDRESS1"));
    // An empty caption puts the second address line under the first without a label of its own;
    // the same is done for the box and remark lines.
    f.text(QStringLiteral(""), QStringLiteral("ADDRESS2"));
    f.text(QStringLiteral("Postal Code"), QStringLiteral("CODE"));
    f.group(QStringLiteral("Postal Address"));
    f.text(QStringLiteral("P O Box"), QStringLiteral("POBOX1"));
    f.text(QStringLiteral(""), QStringLiteral("POBOX2"));
    f.text(QStringLiteral("Postal Code"), QStringLiteral("POCODE"));
    f.nextColumn();
    f.group(QStringLiteral("Telephone"));
    f.text(QStringLiteral("Telephone"), QStringLiteral("TELNUMBER"));
    f.text(QStringLiteral("Facsimile"), QStringLiteral("FAXNUMBER"));
    f.text(QStringLiteral("Cell Phone"), QStringLiteral("CELLNUMBER"), 20);
    f.group(QStringLiteral("Bank"));
    f.text(QStringLiteral("Bank Name"), QStringLiteral("Bank Name"), 30);
    f.text(QStringLiteral("Branch"), QStringLiteral("Bank Branch"), 30);
    f.text(QStringLiteral("Branch Code"), QStringLiteral("Bank Branch Code"), 15);
    f.text(QStringLiteral("Account Number"), QStringLiteral("Bank Account Number"), 20);
    f.finish();
    return page;
}

QWidget *ClubConfigPage::generalPage()
{
    auto *page = new QWidget;
    ConfigForm f(*m_binder, page);
    QLabel *label = nullptr;
    f.group(QStringLiteral("Dates"));
    // date() returns the editor's label through the pointer. It is appended at once because the
    // same variable is reused for each following date.
    f.date(QStringLiteral("Last End of Day"), QStringLiteral("End of Day Date"), &label);
    m_dateLabels << label;
    f.date(QStringLiteral("End of Year"), QStringLiteral("End of Year Date"), &label);
    m_dateLabels << label;
    f.date(QStringLiteral("Subscription Year Start"), QStringLiteral("B_DATE"), &label);
    m_dateLabels << label;
    f.date(QStringLiteral("Subscription Year End"), QStringLiteral("E_DATE"), &label);
    m_dateLabels << label;
    // Limited to 0 through 12.
    f.integer(QStringLiteral("Pro Rata Month End"), QStringLiteral("ENDMONTH"), 0, 12);
    // 1 to 31: monthly on that day; -1 to -7: weekly on that weekday (Sunday 1); -8: daily.
    f.integer(QStringLiteral("Balance Posting Day"), QStringLiteral("End of Month Day"), -8, 31);
    f.group(QStringLiteral("End of Day"));
    f.text(QStringLiteral("External Application"), QStringLiteral("External Application"), 30);
    f.text(QStringLiteral("Run External Application at"), QStringLiteral("BACKPATH"), 6);
    f.check(QStringLiteral("Restart the program before the end of day"), QStringLiteral("REBOOTFLAG"));
    f.check(QStringLiteral("Restart the program after the end of day"), QStringLiteral("TEMPSAVE"));
    f.check(QStringLiteral("Log Progress"), QStringLiteral("Log Progress"));
    f.nextColumn();
    f.group(QStringLiteral("Backups"));
    f.text(QStringLiteral("Backup Server Name"), QStringLiteral("Backup Server Name"), 30);
    f.text(QStringLiteral("Backup Data Path"), QStringLiteral("Backup Data Path"), 30);
    f.integer(QStringLiteral("Days of Backup"), QStringLiteral("Days of Backup"), 0, 3650);
    f.text(QStringLiteral("Default Save Data Path"), QStringLiteral("Default Save Data Path"), 30);
    f.check(QStringLiteral("Save Compact Database"), QStringLiteral("Save Compact Database"));
    f.group(QStringLiteral("Archive"));
    // The upper bound, 32767, is the largest 16-bit signed value.
    f.integer(QStringLiteral("Available Days of Data"), QStringLiteral("Available Days of Data"), 0, 32767);
    f.integer(QStringLiteral("Years of Deleted Data"), QStringLiteral("Years of Deleted Data"), 0, 100);
    f.group(QStringLiteral("Desktop Lock"));
    // The check box stores the setting, while the button below acts only through its hook.
    f.check(QStringLiteral("WinLock Active"), QStringLiteral("WinLock Active"));
    // The button has no field of its own. Clicking it only calls the hook, so what installing does
    // is decided by whoever wires that hook.
    m_installWinLock = new QPushButton(QStringLiteral("Install WinLock"), page);
    m_installWinLock->setObjectName(QStringLiteral("InstallWinLockBtn"));
    connectGuarded(m_installWinLock, &QPushButton::clicked, this, [this] { m_hooks.InstallWinLockBtnClick(); });
    auto *installRow = new QHBoxLayout;
    installRow->addWidget(m_installWinLock);
    installRow->addStretch();
    // An empty caption places the button in the form's editor column, in line with the check boxes
    // above and below it.
    f.row(QStringLiteral(""), installRow);
    f.check(QStringLiteral("Front Application"), QStringLiteral("Front Application"));
    f.finish();
    return page;
}

QWidget *ClubConfigPage::labelsPage()
{
    auto *page = new QWidget;
    ConfigForm f(*m_binder, page);
    f.group(QStringLiteral("Label Layout"));
    f.integer(QStringLiteral("Margin Top"), QStringLiteral("Margin Top"), 0, 1000);
    f.integer(QStringLiteral("Margin Left"), QStringLiteral("Margin Left"), 0, 1000);
    f.integer(QStringLiteral("Columns"), QStringLiteral("Columns"), 1, 10);
    f.number(QStringLiteral("Column Space"), QStringLiteral("Column Space"), 2);
    f.number(QStringLiteral("Label Height"), QStringLiteral("Label Height"), 2);
    f.finish();
    return page;
}

QWidget *ClubConfigPage::invoicesPage()
{
    auto *page = new QWidget;
    ConfigForm f(*m_binder, page);
    f.group(QStringLiteral("Invoice Remarks"));
    f.text(QStringLiteral("Remarks"), QStringLiteral("REMARKS"), 60);
    f.text(QStringLiteral(""), QStringLiteral("REMARKS1"), 60);
    f.text(QStringLiteral(""), QStringLiteral("REMARKS2"), 60);

    // Levies are laid out as a table inside this group, one row per levy and one column per
    // heading, instead of as caption and editor rows.
    QGroupBox *levies = f.group(QStringLiteral("Levies"));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    const QStringList headings{QStringLiteral("Levy"),     QStringLiteral("Description"),
                               QStringLiteral("Pro Rata"), QStringLiteral("New Members"),
                               QStringLiteral("Annual"),   QStringLiteral("Discount")};
    for (int c = 0; c < headings.size(); ++c)
        grid->addWidget(new QLabel(headings.at(c), levies), 0, c, Qt::AlignCenter);
    for (int n = 1; n <= kLevies; ++n) {
        // Row n is levy n, from 1 to kLevies, below the heading row 0.
        grid->addWidget(new QLabel(QString::number(n), levies), n, 0, Qt::AlignCenter);
        QLineEdit *name = m_binder->lineEdit(QStringLiteral("MISCDESC%1").arg(n), levies);
        // Wide enough for about 30 average characters plus 16 pixels. With an average width of 7
        // that gives 226 pixels, and the width stays fixed when the page is resized.
        name->setFixedWidth(name->fontMetrics().averageCharWidth() * 30 + 16);
        grid->addWidget(name, n, 1);
        int column = 2;
        // Builds field names such as PRORATA1, NEW1, ANNUAL1 and DISCOUNT1 for levy 1, placed in
        // columns 2 to 5 under the matching headings.
        for (const char *kind : {"PRORATA", "NEW", "ANNUAL", "DISCOUNT"})
            grid->addWidget(m_binder->checkBox(QString::fromLatin1(kind) + QString::number(n), QString(), levies), n,
                            column++, Qt::AlignCenter);
    }
    f.form()->addRow(grid);

    f.nextColumn();
    f.group(QStringLiteral("Discounts"));
    QLabel *label = nullptr;
    // Three discounts, each with a percentage and a date. Their date labels are appended after the
    // four collected in generalPage, giving seven labels in all, the same count as kDateFields.
    for (int n = 1; n <= 3; ++n) {
        f.number(QStringLiteral("Discount Percentage %1").arg(n), QStringLiteral("Discount Percentage %1").arg(n), 2);
        f.date(QStringLiteral("Discount Date %1").arg(n), QStringLiteral("Discount Date %1").arg(n), &label);
        m_dateLabels << label;
    }
    f.number(QStringLiteral("Minimum Subs Amount"), QStringLiteral("Minimum Subs Amount"), 2);
    f.finish();
    return page;
}

QWidget *ClubConfigPage::mailPage()
{
    auto *page = new QWidget;
    ConfigForm f(*m_binder, page);
    f.group(QStringLiteral("Mail Server"));
    f.text(QStringLiteral("Club EMail Address"), QStringLiteral("EMail Address"), 40);
    f.text(QStringLiteral("SMTP Server"), QStringLiteral("SMTP Server"), 40);
    // Ports are bounded to 1 through 65535, the range of valid TCP ports; the POP port below uses
    // the same range.
    f.integer(QStringLiteral("SMTP Port"), QStringLiteral("SMTP Port"), 1, 65535);
    f.text(QStringLiteral("POP Server"), QStringLiteral("POP Server"), 40);
    f.integer(QStringLiteral("POP Port"), QStringLiteral("POP Port"), 1, 65535);
    // 0 plain text only, 1 TLS when the server offers it, 2 TLS required.
    f.integer(QStringLiteral("EMail Security"), QStringLiteral("EMail Security"), 0, 2)
        ->setToolTip(QStringLiteral("0 none, 1 TLS when the server offers it, 2 TLS required"));
    f.text(QStringLiteral("Email User Name"), QStringLiteral("Email User Name"), 30);
    m_mailPassword = f.text(QStringLiteral("Email User Password"), QStringLiteral("Email User Password"), 30);
    // Password echo mode shows the stored password as mask characters on screen.
    m_mailPassword->setEchoMode(QLineEdit::Password);
    m_mailPassword->setObjectName(QStringLiteral("MailPasswordEdit"));
    f.text(QStringLiteral("Dial Up Network"), QStringLiteral("Dial Up Network"), 30);
    f.group(QStringLiteral("Sending"));
    // Both mail limits accept 0 through 1,000,000.
    f.integer(QStringLiteral("Max eMails per Batch"), QStringLiteral("Max eMails per Batch"), 0, 1000000);
    f.integer(QStringLiteral("Max Address per Mail"), QStringLiteral("Max Address per Mail"), 0, 1000000);
    f.text(QStringLiteral("EMail Test Address"), QStringLiteral("EMail Test Address"), 40);
    f.nextColumn();
    f.group(QStringLiteral("EMail Footer"));
    f.memo(QString(), QStringLiteral("EMail Footer"), 10);
    f.finish();
    return page;
}

void ClubConfigPage::setClubNameReadOnly(bool readOnly)
{
    // Acts by field name through the binder, so it affects whichever editor is bound to CUSTOMER.
    m_binder->setReadOnly(QStringLiteral("CUSTOMER"), readOnly);
}

void ClubConfigPage::showDateFormat(const QString &shortDateFormat, const QString &dateEditMask)
{
    // Every collected date label gets the format string itself as its text, for example
    // "dd/MM/yyyy".
    for (QLabel *label : m_dateLabels)
        label->setText(shortDateFormat);
    // The mask is set by field name from kDateFields, so it reaches every listed field even if no
    // label was collected for it.
    for (const QString &field : kDateFields)
        m_binder->setEditMask(field, dateEditMask);
}
