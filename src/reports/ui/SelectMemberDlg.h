#pragma once

#include "reports/MemberSelection.h"

#include <QDialog>
#include <vector>

class QTableWidget;
class SData;

// The dialog "Select Member": picks one member from the register (the start or end of a range).
// Its grid reads the register through a cursor of its own, in the register's order, so the
// member form's row does not move. Created hidden at start-up, after the main window and the
// data module.
class SelectMemberDlg : public QDialog {
    Q_OBJECT
public:
    explicit SelectMemberDlg(QWidget *parent = nullptr);

    void bind(SData *data) { m_data = data; }
    // Fills the grid from the register (columns "Mem No", "Surname", "First").
    void load();
    // Shows the dialog modally; true with the member of the grid's row when closed with OK.
    bool execute(TSelectMember *member);
    // The member of the grid's current row (Mem_No 0: none).
    TSelectMember currentMember() const;

    QTableWidget *grid() const { return m_grid; }

private:
    SData *m_data = nullptr;
    QTableWidget *m_grid = nullptr;
    std::vector<TSelectMember> m_members;
};
