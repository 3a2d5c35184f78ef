/*
 * Builds the categories page: a read-only grid over the categories dataset above three tabbed form
 * pages. All the form pages edit the current record through one FieldBinder, which the navigator
 * is also given. Both update buttons forward to the TransferBtnClick hook with the integer in
 * their Tag property, so the page itself performs no update. Levy labels and period check boxes
 * are collected in order while the pages are built. parametersLoaded and periodsLoaded rename them
 * later from the station's parameters and periods, so they only take effect after the constructor
 * has filled the lists.
 */
#include "app/ui/CategoriesConfigPage.h"

#include "app/ui/ConfigForm.h"
#include "database/Dataset.h"
#include "database/Levies.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "platform/GuardedConnect.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Indexed by day minus one, so DaysBook1 is Sunday and DaysBook7 is Saturday.
const char *const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}

CategoriesConfigPage::CategoriesConfigPage(Station &station, Dataset &categories, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_station(station)
{
    setObjectName(QStringLiteral("CategoriesTabSheet"));
    // Created before the pages because every page builder below adds its editors to this binder.
    m_binder = new FieldBinder(categories, dialogs, this);
    m_grid = new DataGrid(categories, dialogs, this);
    m_grid->setObjectName(QStringLiteral("CategoryGrid"));
    m_grid->setColumns({QStringLiteral("TypeCode"), QStringLiteral("SexCode"), QStringLiteral("CodeDesc"),
                        QStringLiteral("Max_Subs"), QStringLiteral("Min_Credit"), QStringLiteral("War_Credit"),
                        QStringLiteral("Discount")});
    m_grid->setTitle(QStringLiteral("TypeCode"), QStringLiteral("Category"));
    m_grid->setTitle(QStringLiteral("SexCode"), QStringLiteral("Gender"));
    m_grid->setTitle(QStringLiteral("CodeDesc"), QStringLiteral("Description"));
    m_grid->setTitle(QStringLiteral("Max_Subs"), QStringLiteral("Subs - Exclude Limit"));
    m_grid->setTitle(QStringLiteral("Min_Credit"), QStringLiteral("Lights - Exclude Limit"));
    m_grid->setTitle(QStringLiteral("War_Credit"), QStringLiteral("Lights - Warning Limit"));
    m_grid->setTitle(QStringLiteral("Discount"), QStringLiteral("Lights - % Discount"));
    // The grid only picks the current record; all editing happens in the form pages through the
    // binder.
    m_grid->setReadOnly(true);

    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("CategoryPageControl"));
    pages->addTab(generalPage(), QStringLiteral("General"));
    pages->addTab(financialPage(), QStringLiteral("Financial"));
    pages->addTab(accessPage(), QStringLiteral("Access+Bookings"));

    m_navigator = new DataNavigator(categories, dialogs, this);
    m_navigator->setObjectName(QStringLiteral("CategoryNavigator"));
    m_navigator->addBinder(m_binder);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_grid);
    split->addWidget(pages);
    split->setStretchFactor(0, 1);
    // The form pages get twice the grid's share of any extra height.
    split->setStretchFactor(1, 2);
    m_transferBtn = new QPushButton(QStringLiteral("Update Category"), this);
    m_transferBtn->setObjectName(QStringLiteral("TransferBtn"));
    // The Tag is read back on each click and is the only thing telling the hook which button was
    // pressed.
    m_transferBtn->setProperty("Tag", 0);
    m_transferAllBtn = new QPushButton(QStringLiteral("Update All Categories"), this);
    m_transferAllBtn->setObjectName(QStringLiteral("TransferAllBtn"));
    m_transferAllBtn->setProperty("Tag", 1);
    for (QPushButton *button : {m_transferBtn, m_transferAllBtn})
        connectGuarded(button, &QPushButton::clicked, this,
                       [this, button] { m_hooks.TransferBtnClick(button->property("Tag").toInt()); });
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_navigator, 1);
    bottom->addWidget(m_transferBtn);
    bottom->addWidget(m_transferAllBtn);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);
}

QWidget *CategoriesConfigPage::generalPage()
{
    // Each page starts without a parent; addTab in the constructor reparents it into the tab
    // widget, which then owns it.
    auto *page = new QWidget;
    ConfigForm f(*m_binder, page);
    f.group(QStringLiteral("Category"));
    f.text(QStringLiteral("Category Code"), QStringLiteral("TypeCode"), 4);
    f.text(QStringLiteral("Gender"), QStringLiteral("SexCode"), 3);
    f.text(QStringLiteral("Description"), QStringLiteral("CodeDesc"), 30);
    f.group(QStringLiteral("Options"));
    f.check(QStringLiteral("Include in Reports?"), QStringLiteral("Rep_Inc"));
    f.check(QStringLiteral("Include in Labels?"), QStringLiteral("Lab_Inc"));
    f.check(QStringLiteral("Automatic Lights?"), QStringLiteral("AutoLights"));
    f.check(QStringLiteral("Allow Block Bookings?"), QStringLiteral("BlockBook"));
    f.finish();
    return page;
}

QWidget *CategoriesConfigPage::financialPage()
{
    auto *page = new QWidget;
    ConfigForm f(*m_binder, page);
    f.group(QStringLiteral("Levies"));
    for (int n = 1; n <= kLevies; ++n) {
        QDoubleSpinBox *box = f.number(QStringLiteral("Levy %1").arg(n), QStringLiteral("GenLevy%1").arg(n), 2);
        // The label is fetched from the form layout beside the new spin box. A null result is
        // still appended so that entry n-1 always belongs to levy n.
        auto *label = qobject_cast<QLabel *>(f.form()->labelForField(box));
        if (label)
            label->setObjectName(QStringLiteral("SubLabel%1").arg(n));
        m_levyLabels << label;
    }
    f.nextColumn();
    f.group(QStringLiteral("Limits"));
    f.number(QStringLiteral("Subs - Exclude Limit"), QStringLiteral("Max_Subs"), 2);
    f.number(QStringLiteral("Lights - Exclude Limit"), QStringLiteral("Min_Credit"), 2);
    f.number(QStringLiteral("Lights - Warning Limit"), QStringLiteral("War_Credit"), 2);
    f.number(QStringLiteral("Lights - % Discount"), QStringLiteral("Discount"), 2);
    // Payments per year are limited to 0 through 365.
    f.integer(QStringLiteral("Lights - Payments per Year"), QStringLiteral("PayPerYear"), 0, 365);
    f.finish();
    return page;
}

QWidget *CategoriesConfigPage::accessPage()
{
    auto *page = new QWidget;
    ConfigForm f(*m_binder, page);
    f.group(QStringLiteral("Courts"));
    f.text(QStringLiteral("Access to Courts"), QStringLiteral("Crt_Access"), 24);

    // Each period has four editors side by side, so the periods go into a grid inside this group,
    // which is added to the form as a single row.
    QGroupBox *periods = f.group(QStringLiteral("Tariff Periods"));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    const QStringList headings{QStringLiteral("Access"), QStringLiteral("Bookings per day"),
                               QStringLiteral("Bookings per week"), QStringLiteral("Restrict Visitors")};
    for (int c = 0; c < headings.size(); ++c)
        grid->addWidget(new QLabel(headings.at(c), periods), 0, c, Qt::AlignCenter);
    for (int p = 1; p <= kTariffPeriods; ++p) {
        QCheckBox *access =
            m_binder->checkBox(QStringLiteral("Access_%1").arg(p), QStringLiteral("Period %1").arg(p), periods);
        access->setObjectName(QStringLiteral("CatPeriod%1CheckBox").arg(p));
        m_periodChecks << access;
        grid->addWidget(access, p, 0);
        // Daily and weekly booking limits are each bounded to 0 through 1000.
        grid->addWidget(m_binder->spinBox(QStringLiteral("Book_%1").arg(p), periods, 0, 1000), p, 1, Qt::AlignCenter);
        grid->addWidget(m_binder->spinBox(QStringLiteral("Week_%1").arg(p), periods, 0, 1000), p, 2, Qt::AlignCenter);
        grid->addWidget(m_binder->checkBox(QStringLiteral("ApplyVisitors%1").arg(p), QString(), periods), p, 3,
                        Qt::AlignCenter);
    }
    f.form()->addRow(grid);

    f.nextColumn();
    f.group(QStringLiteral("Days of Bookings"));
    // -1: the club's own number of days for the weekday.
    for (int d = 1; d <= 7; ++d)
        f.integer(QLatin1String(kDays[d - 1]), QStringLiteral("DaysBook%1").arg(d), -1, 365)
            ->setSpecialValueText(QStringLiteral("Club"));
    f.finish();
    return page;
}

void CategoriesConfigPage::parametersLoaded()
{
    // Levy n reads MiscDesc[n], so that array is used from index 1. A blank or all-space name
    // falls back to "Levy n", and a colon is added either way: "  Bar  " becomes "Bar:".
    for (int n = 1; n <= m_levyLabels.size(); ++n) {
        QLabel *label = m_levyLabels.at(n - 1);
        // Skips any levy whose label the form layout did not return.
        if (!label)
            continue;
        const QString name = m_station.parameters.MiscDesc[n].trimmed();
        label->setText((name.isEmpty() ? QStringLiteral("Levy %1").arg(n) : name) + u':');
    }
}

void CategoriesConfigPage::periodsLoaded()
{
    // One pass per collected check box, reading periods[1] onwards. An empty or all-space
    // description gives "Period p".
    for (int p = 1; p <= m_periodChecks.size(); ++p) {
        const QString name = m_station.periods[p].Descript.trimmed();
        m_periodChecks.at(p - 1)->setText(name.isEmpty() ? QStringLiteral("Period %1").arg(p) : name);
    }
}
