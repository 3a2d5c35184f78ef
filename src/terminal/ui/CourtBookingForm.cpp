#include "terminal/ui/CourtBookingForm.h"

CourtBookingForm::CourtBookingForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CourtBookingForm"));
    setWindowTitle(QStringLiteral("Court Bookings"));
}
