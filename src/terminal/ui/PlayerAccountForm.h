#pragma once

#include <QDialog>

// The terminal's account window: a read-only statement of the member's lights account.
// Created hidden at start-up, after the main window and the data module.
class PlayerAccountForm : public QDialog {
    Q_OBJECT
public:
    explicit PlayerAccountForm(QWidget *parent = nullptr);
};
