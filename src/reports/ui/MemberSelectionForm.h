#pragma once

#include <QDialog>

// The dialog "Set Criteria for Report": which genders and categories a member report includes, deleted
// members left out or not, and a range of members.
// Created hidden at start-up, after the main window and the data module.
class MemberSelectionForm : public QDialog {
    Q_OBJECT
public:
    explicit MemberSelectionForm(QWidget *parent = nullptr);
};
