#pragma once

#include <QDialog>

// The dialog "Select Member": picks one member from the register (the start or end of a range).
// Created hidden at start-up, after the main window and the data module.
class SelectMemberDlg : public QDialog {
    Q_OBJECT
public:
    explicit SelectMemberDlg(QWidget *parent = nullptr);
};
