#pragma once

#include <QDialog>

// The log-on window of the court terminal: member number and PIN, then the member option menu.
// Created hidden at start-up, after the main window and the data module.
class CourtLogonForm : public QDialog {
    Q_OBJECT
public:
    explicit CourtLogonForm(QWidget *parent = nullptr);
};
