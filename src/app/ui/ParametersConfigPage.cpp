/*
 * Builds the parameters tab of the configuration over the setup dataset. A ConfigForm lays the
 * fields out in three columns, all bound through one FieldBinder, inside a scroll area. Below it
 * sits a navigator limited to Post, Cancel and Refresh, which is given the same binder. The
 * opponent log-on box is not bound to a field: a click writes it into LIGHTSENSE through SetBit,
 * and `showOpponentLogon` sets it from the station's parameters. `periodsLoaded` renames the
 * per-period booking rows once the station's tariff periods are known.
 */
#include "app/ui/ParametersConfigPage.h"

#include "app/ui/ConfigForm.h"
#include "database/Abort.h"
#include "database/CourtNumbers.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"
#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "courts/BitHelpers.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

const QString ParametersConfigPage::kOpponentLogonCaption =
    QStringLiteral("Allow member to logon as an opponent to an active session?");

namespace {
const char *const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
}

ParametersConfigPage::ParametersConfigPage(Station &station, Dataset &setup, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent), m_station(station), m_setup(setup), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ParametersTabSheet"));
    m_binder = new FieldBinder(setup, dialogs, this);
    auto *inner = new QWidget;
    // `ConfigForm` lives only in the constructor; the widgets it creates belong to `inner`.
    ConfigForm f(*m_binder, inner);

    f.group(QStringLiteral("Courts"));
    // The upper limit comes from kMaxCourts. `setNoOfCourtsReadOnly` later locks the same
    // NOOFCOURT field through the binder.
    m_noOfCourts = f.integer(QStringLiteral("Number of Courts"), QStringLiteral("NOOFCOURT"), 1, kMaxCourts);
    f.integer(QStringLiteral("Game Time (min)"), QStringLiteral("GAMETIME"), 0, 1440);
    f.integer(QStringLiteral("Maximum Period (min)"), QStringLiteral("MAXPERIOD"), 0, 1440);
    f.integer(QStringLiteral("Dead Time (min)"), QStringLiteral("DEADTIME"), 0, 1440);
    f.integer(QStringLiteral("Start Ahead (min)"), QStringLiteral("AHEADMIN"), 0, 1440);
    f.number(QStringLiteral("Flash Time (sec)"), QStringLiteral("FLASHTIME"), 1);
    f.number(QStringLiteral("Door Open Time (sec)"), QStringLiteral("ACCESSTIME"), 1);
    f.number(QStringLiteral("Night Light Time (sec)"), QStringLiteral("NIGHTLIGHT"), 1);
    f.integer(QStringLiteral("Main Loop Period (ms)"), QStringLiteral("Main Loop Period"), 0, 10000);
    f.group(QStringLiteral("Opponents and Costs"));
    f.check(QStringLiteral("Ask for opponents"), QStringLiteral("PARTNER"));
    f.check(QStringLiteral("Offer to share costs with opponents"), QStringLiteral("SPLITCOSTS"));
    f.check(QStringLiteral("Share costs automatically"), QStringLiteral("Auto Share Costs"));
    // The long caption on two lines, so that the three columns fit the window's starting size.
    QString caption = kOpponentLogonCaption;
    // Only the displayed text gets the line break; `kOpponentLogonCaption` itself is unchanged.
    caption.replace(QStringLiteral("opponent to"), QStringLiteral("opponent\nto"));
    m_opponentLogon = new QCheckBox(caption, inner);
    m_opponentLogon->setObjectName(QStringLiteral("OpponentLogonCheckBox"));
    // The Tag property carries the bit number that the click handler passes to SetBit for
    // LIGHTSENSE.
    m_opponentLogon->setProperty("Tag", 1);
    // `clicked` is raised only by the user, so setting the box from the program does not write to
    // the dataset.
    connectGuarded(m_opponentLogon, &QCheckBox::clicked, this, &ParametersConfigPage::OpponentLogonCheckBoxClick);
    f.row(QString(), m_opponentLogon);
    f.group(QStringLiteral("Penalties"));
    f.integer(QStringLiteral("Penalty Check (days)"), QStringLiteral("PERCHECK"), 0, 365);
    f.number(QStringLiteral("Penalty Amount"), QStringLiteral("MONCHARGE"), 2);

    f.nextColumn();
    f.group(QStringLiteral("Bookings"));
    f.number(QStringLiteral("Cancellation Time (hours)"), QStringLiteral("CANCELTIME"), 2);
    f.number(QStringLiteral("Penalty Tolerance (hours)"), QStringLiteral("PENALTIME"), 2);
    f.integer(QStringLiteral("Booking Days Ahead"), QStringLiteral("OFFICEBOOK"), 0, 365);
    f.check(QStringLiteral("Separate start times per court"), QStringLiteral("MULTI_SOT"));
    f.group(QStringLiteral("Bookings per Week"));
    for (int p = 1; p <= kTariffPeriods; ++p) {
        QSpinBox *box =
            f.integer(QStringLiteral("Period %1").arg(p), QStringLiteral("Bookings per Week %1").arg(p), 0, 1000000);
        // Labels are collected in period order, so the label for period p sits at position p - 1
        // for `periodsLoaded`.
        if (auto *label = qobject_cast<QLabel *>(f.form()->labelForField(box)))
            m_weekLabels << label;
    }
    f.group(QStringLiteral("Lights and Keypad"));
    f.check(QStringLiteral("Manual lights (automatic mode off)"), QStringLiteral("MANUAL"));
    f.check(QStringLiteral("Keypad in use"), QStringLiteral("KEYPAD"));
    f.check(QStringLiteral("Member number typed at the keypad"), QStringLiteral("KEYENTRY"));
    f.group(QStringLiteral("Internet Bookings"));
    f.number(QStringLiteral("Largest Internet Payment"), QStringLiteral("Internet Payment Limit"), 2)
        ->setToolTip(QStringLiteral("A lights or subscription payment of the internet booking service above this "
                                    "amount is not booked"));

    f.nextColumn();
    f.group(QStringLiteral("Days of Bookings"));
    for (int d = 1; d <= 7; ++d)
        f.integer(QLatin1String(kDays[d - 1]), QStringLiteral("DAYSBOOK%1").arg(d), 0, 365);
    f.group(QStringLiteral("Members"));
    f.check(QStringLiteral("System assigns member numbers"), QStringLiteral("AUTONUMBER"));
    f.check(QStringLiteral("System assigns PIN codes"), QStringLiteral("AUTOPIN"));
    f.integer(QStringLiteral("PIN Code Length"), QStringLiteral("CODELENGTH"), 0, 10);
    f.check(QStringLiteral("Members may change their PIN"), QStringLiteral("UserPin"));
    f.check(QStringLiteral("PIN asked after a card"), QStringLiteral("SCANPCODE"));
    f.check(QStringLiteral("Cards carry the access number"), QStringLiteral("Use Access Number"));
    f.check(QStringLiteral("Print payment receipts"), QStringLiteral("RECEIPTS"));
    f.finish();

    auto *area = new QScrollArea(this);
    area->setWidget(inner);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);

    m_navigator = new DataNavigator(setup, dialogs, this);
    m_navigator->setObjectName(QStringLiteral("ParametersNavigator"));
    m_navigator->setVisibleButtons({DataNavigator::Post, DataNavigator::Cancel, DataNavigator::Refresh});
    m_navigator->addBinder(m_binder);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(area, 1);
    layout->addWidget(m_navigator);
}

void ParametersConfigPage::setNoOfCourtsReadOnly(bool readOnly)
{
    m_binder->setReadOnly(QStringLiteral("NOOFCOURT"), readOnly);
}

void ParametersConfigPage::showOpponentLogon()
{
    // Blocks the box's signals while the program sets its state from the station's parameters.
    const QSignalBlocker block(m_opponentLogon);
    m_opponentLogon->setChecked(m_station.parameters.OpponentLogon);
}

void ParametersConfigPage::OpponentLogonCheckBoxClick()
{
    try {
        // With no setup row, nothing is written, although the box keeps the state just clicked.
        if (!m_setup.isActive() || m_setup.isEmpty())
            return;
        // A row in browse state is put into edit first. A row already being edited or inserted is
        // written as it stands.
        if (m_setup.state() == Dataset::State::Browse)
            m_setup.edit();
        Field &lightSense = m_setup.fieldByName(QStringLiteral("LIGHTSENSE"));
        // SetBit receives LIGHTSENSE's current value, the box's Tag and its checked state, and the
        // result replaces the field's value.
        lightSense.setValue(
            SetBit(lightSense.asInt(), m_opponentLogon->property("Tag").toInt(), m_opponentLogon->isChecked()));
    } catch (const Abort &) {
    } catch (const DatabaseError &e) {
        // A database error is shown as a dialog, an Abort is dropped without a message, and any
        // other exception leaves the handler.
        m_dialogs.error(e.message());
    }
}

void ParametersConfigPage::periodsLoaded()
{
    // Station periods are numbered from 1, while the labels start at position 0.
    for (int p = 1; p <= m_weekLabels.size(); ++p) {
        const QString name = m_station.periods[p].Descript.trimmed();
        // A blank description falls back to "Period p". A colon is always appended, so a
        // description such as "Peak" becomes "Peak:".
        m_weekLabels.at(p - 1)->setText((name.isEmpty() ? QStringLiteral("Period %1").arg(p) : name) + u':');
    }
}
