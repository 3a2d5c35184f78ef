/*
 * Shows a modal dialog with two date-and-time picker pairs for the start and the end of a report
 * range, plus OK, Cancel and Reset. The four pickers are the only state: setValues writes them and
 * startValue and endValue read them back. The constructor fills them with the defaults that
 * ReportDateRange derives from the clock's current time. Reset, or any mouse press that reaches
 * the dialog itself, refills them with the reset range. execute hands back the range only when the
 * dialog is closed with OK.
 */
#include "reports/ui/DateRangeDlg.h"

#include "platform/Clock.h"
#include "reports/MemberSelection.h"
#include "platform/GuardedConnect.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

DateRangeDlg::DateRangeDlg(const Clock &clock, QWidget *parent) : QDialog(parent), m_clock(clock)
{
    setObjectName(QStringLiteral("DateRangeDlg"));
    setWindowTitle(QStringLiteral("Set Time Range for Report"));
    auto *layout = new QVBoxLayout(this);
    // Builds one titled row and stores the new pickers through the out-pointers into the member
    // fields; both calls must run before setValues, which dereferences all four pointers.
    auto group = [this, layout](const QString &title, QDateEdit **date, QTimeEdit **time, const char *dateName,
                                const char *timeName) {
        auto *box = new QGroupBox(title, this);
        auto *row = new QHBoxLayout(box);
        *date = new QDateEdit(box);
        (*date)->setObjectName(QString::fromLatin1(dateName));
        (*date)->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        (*date)->setCalendarPopup(true);
        *time = new QTimeEdit(box);
        (*time)->setObjectName(QString::fromLatin1(timeName));
        (*time)->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        row->addWidget(*date);
        row->addWidget(*time);
        layout->addWidget(box);
    };
    group(QStringLiteral(" Start Date  "), &StartDPick, &StartTPick, "StartDPick", "StartTPick");
    group(QStringLiteral(" End Date "), &EndDPick, &EndTPick, "EndDPick", "EndTPick");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button in the reset role does not close the dialog, so Reset only refills the pickers.
    QPushButton *reset = buttons->addButton(QStringLiteral("Reset"), QDialogButtonBox::ResetRole);
    reset->setObjectName(QStringLiteral("Button1"));
    connectGuarded(reset, &QPushButton::clicked, this, &DateRangeDlg::Button1Click);
    connectGuarded(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connectGuarded(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The defaults are computed from a single reading of the clock, so the start and the end come
    // from the same instant.
    const DateTime today = m_clock.now();
    setValues(ReportDateRange::defaultStart(today), ReportDateRange::defaultEnd(today));
}

bool DateRangeDlg::execute(DateTime *start, DateTime *end)
{
    // On Cancel or close the outputs are left untouched, so callers can keep their previous range;
    // both pointers must be non-null.
    if (exec() != QDialog::Accepted)
        return false;
    *start = startValue();
    *end = endValue();
    return true;
}

DateTime DateRangeDlg::startValue() const
{
    // The date and the time come from separate widgets, so either can be changed without affecting
    // the other.
    return DateTime::fromDateAndTime(StartDPick->date(), StartTPick->time());
}

DateTime DateRangeDlg::endValue() const
{
    return DateTime::fromDateAndTime(EndDPick->date(), EndTPick->time());
}

void DateRangeDlg::Button1Click()
{
    const DateTime today = m_clock.now();
    setValues(ReportDateRange::resetStart(today), ReportDateRange::resetEnd(today));
}

void DateRangeDlg::mousePressEvent(QMouseEvent *event)
{
    // The range is reset before the base handling runs; clicks that child widgets handle
    // themselves never reach this handler.
    Button1Click();
    QDialog::mousePressEvent(event);
}

void DateRangeDlg::setValues(DateTime start, DateTime end)
{
    // All four pickers are overwritten each time, so no value from an earlier run survives.
    StartDPick->setDate(start.toQDate());
    StartTPick->setTime(start.toQTime());
    EndDPick->setDate(end.toQDate());
    EndTPick->setTime(end.toQTime());
}
