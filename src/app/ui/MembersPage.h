#pragma once

#include "platform/Hook.h"

#include <QWidget>

class DataGrid;
class DataNavigator;
class Dataset;
class Dialogs;
class QLineEdit;
class QPushButton;
class QToolButton;

// The Members page: the member register in a read-only grid with incremental search by member
// number and surname, sorting by a click on a column title (the sort columns shaded), deleted
// members in their own colours, and the buttons and keys that open the member form or log the
// member on at the terminal from the office.
class MembersPage : public QWidget {
    Q_OBJECT
public:
    static const QString kGridHint;

    MembersPage(Dataset &members, Dialogs &dialogs, QWidget *parent = nullptr);

    // The grid's columns, in order.
    static QStringList gridColumns();

    struct Hooks {
        // The member form in a mode (0 all pages, 1 personal, 2 financial), refreshed.
        Hook<void(int mode)> SetupMemberForm{"SetupMemberForm"};
        // F3: the current member logged on at the terminal window in office mode.
        Hook<void()> LogonFromOffice{"LogonFromOffice"};
        auto all() { return listHooks(*this, SetupMemberForm, LogonFromOffice); }
    };
    Hooks &hooks() { return m_hooks; }

    // The PIN column ("S_Code") shown or hidden (levels 0 and 1 only).
    void setPinVisible(bool visible);

    // --- handlers ---
    void MembersGridTitleClick(const QString &fieldName);
    // Orders the members by a field list and shades the sort columns.
    void SetIndexFieldNames(const QString &fields);
    static QStringList StringToFields(const QString &s);
    void FindNumberEditChange();
    void FindSurnameEditChange();
    void RefreshMemberBtnClick();

    DataGrid *MembersGrid() const { return m_grid; }
    DataNavigator *Navigator() const { return m_navigator; }
    QLineEdit *FindNumberEdit() const { return m_findNumber; }
    QLineEdit *FindSurnameEdit() const { return m_findSurname; }
    QLineEdit *FindFirstEdit() const { return m_findFirst; }
    QPushButton *DetailsButton() const { return m_details; }
    QPushButton *CourtsButton() const { return m_courts; }
    QPushButton *PaymentsButton() const { return m_payments; }
    // The search fields (disabled with the menus around long routines).
    void setSearchEnabled(bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Hooks m_hooks;
    void openForm(int mode);
    bool isDeleted(int row) const;

    Dataset &m_members;
    Dialogs &m_dialogs;
    DataGrid *m_grid;
    DataNavigator *m_navigator;
    QLineEdit *m_findNumber;
    QLineEdit *m_findSurname;
    QLineEdit *m_findFirst;
    QPushButton *m_details;
    QPushButton *m_courts;
    QPushButton *m_payments;
    QToolButton *m_refresh;
    QStringList m_sortFields;
    bool m_detached = false;
};
