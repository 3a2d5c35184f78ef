#pragma once

#include <QObject>

class BookingSlots;
class QAction;
class QWidget;

// The two booking rebuilds of the Maintenance menu: "Recreate Booking Table" and "Update Booking
// Information". The main window adds both actions to its Maintenance menu (which the user level
// shows on the master only, at levels 0 and 1).
class BookingMaintenanceMenu : public QObject {
    Q_OBJECT
public:
    BookingMaintenanceMenu(BookingSlots &slots, QWidget *parent = nullptr);

    QAction *RecreateBookingTable1() const { return m_recreate; }
    QAction *UpdateBookingInformation1() const { return m_update; }

private:
    BookingSlots &m_slots;
    QAction *m_recreate;
    QAction *m_update;
};
