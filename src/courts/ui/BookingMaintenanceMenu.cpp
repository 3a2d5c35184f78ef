/*
 * Creates the two Maintenance actions as children of this object and forwards each trigger to the
 * matching BookingSlots handler, through connectGuarded with this object as the connection's
 * context.
 */
#include "courts/ui/BookingMaintenanceMenu.h"

#include "courts/BookingSlots.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QWidget>

BookingMaintenanceMenu::BookingMaintenanceMenu(BookingSlots &slots, QWidget *parent)
    : QObject(parent), m_slots(slots), m_recreate(new QAction(QStringLiteral("Recreate Booking Table"), this)),
      m_update(new QAction(QStringLiteral("Update Booking Information"), this))
{
    m_recreate->setObjectName(QStringLiteral("RecreateBookingTable1"));
    m_update->setObjectName(QStringLiteral("UpdateBookingInformation1"));
    connectGuarded(m_recreate, &QAction::triggered, this, [this] { m_slots.RecreateBookingTable1Click(); });
    connectGuarded(m_update, &QAction::triggered, this, [this] { m_slots.UpdateBookingInformation1Click(); });
}
