#pragma once

#include <QDialog>

// The member form: the current member of the register with his accounts and history.
// Created hidden at start-up, after the main window and the data module.
class MemberDetailsForm : public QDialog {
    Q_OBJECT
public:
    explicit MemberDetailsForm(QWidget *parent = nullptr);
};
