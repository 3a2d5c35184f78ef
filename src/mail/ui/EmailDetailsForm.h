#pragma once

#include <QDialog>

// The general-mail window: mails to members chosen by criteria, with attachments.
// Created hidden at start-up, after the main window and the data module.
class EmailDetailsForm : public QDialog {
    Q_OBJECT
public:
    explicit EmailDetailsForm(QWidget *parent = nullptr);
};
