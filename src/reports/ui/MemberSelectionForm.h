#pragma once

#include "reports/ExcelExport.h"

#include <QDialog>

class MemberSelection;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class SelectMemberDlg;

// The dialog "Set Criteria for Report": which genders and categories a member report includes,
// deleted members left out or not, and a range of members. Shows and reads back the choices of
// the office's MemberSelection. Created hidden at start-up, after the main window and the data
// module.
class MemberSelectionForm : public QDialog {
    Q_OBJECT
public:
    explicit MemberSelectionForm(QWidget *parent = nullptr);

    void bind(MemberSelection *selection, SelectMemberDlg *selectMember);
    // The criteria step of a selection run: SetupSelectionForm(reset), the dialog modally,
    // SetupMemberProfile. True when closed with OK.
    bool execute(bool reset = false);
    // The criteria of a members export: the dialog titled "Set Criteria for Export", its box
    // starting from `excludeDeleted`; gives back the profile and the box's state.
    bool askForExport(QString *profile, bool *excludeDeleted);
    // Makes this dialog and its selection the member questions and the row test of the exports.
    void bindExports(ExcelExport::Hooks &hooks);

    // Handlers.
    void FormActivate();
    void FormHide();
    void StartEndMemberClick(int tag);  // 0: start, 1: end
    void ClearRangeBtnClick();
    void SelectAll(QListWidget *list, bool checked);

    QListWidget *GenderCheckBox = nullptr;
    QListWidget *TypeCheckBox = nullptr;
    QLabel *StartMemberLabel = nullptr;
    QLabel *EndMemberLabel = nullptr;
    QCheckBox *ExcludeDeletedCheckBox = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fillLists();
    static QStringList tickedCodes(const QListWidget *list);
    void showMember(QLabel *label, bool start);
    void contextMenu(QListWidget *list, const QPoint &pos);

    MemberSelection *m_selection = nullptr;
    SelectMemberDlg *m_selectMember = nullptr;
};
