#pragma once

#include "office/MemberMaintenance.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Fix Member Details": one member whose category and gender make no category, shown during the
// database check. The operator picks the gender and a category, then OK (checked again) or Abort
// (the check ends; this member's choices are dropped).
class FixMemberDetailsForm : public QDialog {
    Q_OBJECT
public:
    static const QString kHint;

    explicit FixMemberDetailsForm(QWidget *parent = nullptr);

    // Shows the member modally; true for OK with the request's Sex and Type as chosen.
    bool execute(MemberMaintenance::FixRequest &request);
    // Called with the dialog filled, before it waits (tests drive it from here).
    std::function<void(FixMemberDetailsForm &)> shown;

    // A category chosen: "Type" := the item's first two characters, trimmed.
    void TypeComboBoxChange(int index);

    QLabel *NumberLabel() const { return m_number; }
    QLabel *ErrorLabel() const { return m_error; }
    QRadioButton *genderButton(int index) const { return m_gender[index]; }  // Male, Female, None
    QLineEdit *DBEdit32() const { return m_type; }
    QComboBox *TypeComboBox() const { return m_types; }
    QPushButton *BitBtn1() const { return m_ok; }
    QPushButton *AbortButton() const { return m_abort; }

private:
    QLabel *m_number;
    QLabel *m_error;
    QGroupBox *m_genders;
    QRadioButton *m_gender[3];
    QLineEdit *m_type;
    QComboBox *m_types;
    QPushButton *m_ok;
    QPushButton *m_abort;
};
