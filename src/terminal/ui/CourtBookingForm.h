#pragma once

#include <QDialog>

// The terminal's booking window, driven with the player keypad: a day's booking slots, booked and
// cancelled with ENT.
// Created hidden at start-up, after the main window and the data module.
class CourtBookingForm : public QDialog {
    Q_OBJECT
public:
    explicit CourtBookingForm(QWidget *parent = nullptr);
};
