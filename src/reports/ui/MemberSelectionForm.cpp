/*
 * Shows the genders and member types of a bound MemberSelection as checkable lists, together with
 * a start and end member range and an "exclude deleted" box. It writes the choices back into that
 * selection. bind must come first: execute and askForExport return false without a selection, and
 * bindExports copies whatever pointer is bound at that moment. execute runs SetupSelectionForm,
 * rebuilds the lists, shows the dialog, and then passes the ticked codes to SetupMemberProfile.
 * The exclude-deleted flag moves through the show and hide events, while the range buttons write
 * StartMember and EndMember straight into the selection.
 */
#include "reports/ui/MemberSelectionForm.h"

#include "database/DisplayFormat.h"
#include "reports/MemberSelection.h"
#include "reports/ui/SelectMemberDlg.h"
#include "platform/GuardedConnect.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

MemberSelectionForm::MemberSelectionForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("MemberSelectionForm"));
    setWindowTitle(QStringLiteral("Set Criteria for Report"));
    auto *layout = new QVBoxLayout(this);
    auto *lists = new QHBoxLayout;
    GenderCheckBox = new QListWidget(this);
    GenderCheckBox->setObjectName(QStringLiteral("GenderCheckBox"));
    TypeCheckBox = new QListWidget(this);
    TypeCheckBox->setObjectName(QStringLiteral("TypeCheckBox"));
    // Both lists get the same right-click menu; each lambda captures its own list, so Select All
    // acts only on the list that was clicked.
    for (QListWidget *list : {GenderCheckBox, TypeCheckBox}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connectGuarded(list, &QWidget::customContextMenuRequested, this,
                       [this, list](const QPoint &pos) { contextMenu(list, pos); });
        lists->addWidget(list);
    }
    layout->addLayout(lists);
    layout->addWidget(new QLabel(QStringLiteral("Right Click on Selection List to Select/Deselect All"), this));

    auto *range = new QGroupBox(QStringLiteral(" Select Range of Members "), this);
    auto *grid = new QGridLayout(range);
    StartMemberLabel = new QLabel(QStringLiteral("None"), range);
    StartMemberLabel->setObjectName(QStringLiteral("StartMemberLabel"));
    EndMemberLabel = new QLabel(QStringLiteral("None"), range);
    EndMemberLabel->setObjectName(QStringLiteral("EndMemberLabel"));
    auto *startBtn = new QPushButton(QStringLiteral("Select Start Member"), range);
    startBtn->setObjectName(QStringLiteral("StartMemberBtn"));
    auto *endBtn = new QPushButton(QStringLiteral("Select End Member"), range);
    endBtn->setObjectName(QStringLiteral("EndMemberBtn"));
    auto *clearBtn = new QPushButton(QStringLiteral("Clear Range"), range);
    clearBtn->setObjectName(QStringLiteral("ClearRangeBtn"));
    // The tag picks the end of the range: 0 for the start member, 1 for the end member.
    connectGuarded(startBtn, &QPushButton::clicked, this, [this] { StartEndMemberClick(0); });
    connectGuarded(endBtn, &QPushButton::clicked, this, [this] { StartEndMemberClick(1); });
    connectGuarded(clearBtn, &QPushButton::clicked, this, &MemberSelectionForm::ClearRangeBtnClick);
    grid->addWidget(startBtn, 0, 0);
    grid->addWidget(StartMemberLabel, 0, 1);
    grid->addWidget(endBtn, 1, 0);
    grid->addWidget(EndMemberLabel, 1, 1);
    grid->addWidget(clearBtn, 2, 0);
    auto *hint = new QLabel(QStringLiteral("To print a range of members, select the starting member and the ending "
                                           "member. Click on Cancel Range to clear."),
                            range);
    hint->setWordWrap(true);
    grid->addWidget(hint, 3, 0, 1, 2);
    layout->addWidget(range);

    ExcludeDeletedCheckBox = new QCheckBox(QStringLiteral("Exclude deleted members from this report?"), this);
    ExcludeDeletedCheckBox->setObjectName(QStringLiteral("ExcludeDeletedCheckBox"));
    layout->addWidget(ExcludeDeletedCheckBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connectGuarded(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connectGuarded(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void MemberSelectionForm::bind(MemberSelection *selection, SelectMemberDlg *selectMember)
{
    m_selection = selection;
    m_selectMember = selectMember;
}

bool MemberSelectionForm::execute(bool reset)
{
    // Without a bound selection nothing is shown and the result is false.
    if (!m_selection)
        return false;
    // The lists show the selection as it stands, so categories rebuilt by another run (a dated
    // user report rebuilds them) are offered as they are now; the ticks of the last report are
    // the entries' Selected states. Each tick is read back by its code.
    m_selection->SetupSelectionForm(reset);
    // The lists are rebuilt after SetupSelectionForm, so they reflect whatever state it left in
    // Genders and MemberTypes.
    fillLists();
    const bool ok = exec() == QDialog::Accepted;
    // This runs whether the dialog closed with OK or Cancel; the caller learns which from the
    // returned flag.
    m_selection->SetupMemberProfile(tickedCodes(TypeCheckBox), tickedCodes(GenderCheckBox));
    return ok;
}

bool MemberSelectionForm::askForExport(QString *profile, bool *excludeDeleted)
{
    if (!m_selection)
        return false;
    // Seeding the selection's flag lets FormActivate copy it into the box when the dialog is
    // shown.
    m_selection->ExcludeDeleted = *excludeDeleted;
    setWindowTitle(QStringLiteral("Set Criteria for Export"));
    // The export title applies only for this one run and is restored whatever the result.
    const bool ok = execute(false);
    setWindowTitle(QStringLiteral("Set Criteria for Report"));
    *profile = m_selection->MemberProfile;
    *excludeDeleted = m_selection->ExcludeDeleted;
    return ok;
}

void MemberSelectionForm::bindExports(ExcelExport::Hooks &hooks)
{
    // The pointer is copied here, so this must be called after bind, or the hooks receive null.
    hooks.selection = m_selection;
    hooks.askMemberSelection = [this](QString *profile, bool *excludeDeleted) {
        return askForExport(profile, excludeDeleted);
    };
}

void MemberSelectionForm::fillLists()
{
    GenderCheckBox->clear();
    TypeCheckBox->clear();
    auto add = [](QListWidget *list, const QString &text, const QString &code, bool checked) {
        // The code is stored in UserRole so that tickedCodes reads back codes rather than the
        // descriptions that are displayed.
        auto *item = new QListWidgetItem(text, list);
        item->setData(Qt::UserRole, code);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    };
    for (const TGender &g : m_selection->Genders)
        add(GenderCheckBox, g.Description, g.Code, g.Selected);
    for (const TMemberType &t : m_selection->MemberTypes)
        add(TypeCheckBox, t.Description, t.TypeCode, t.Selected);
}

// Returns the codes of the checked items in list order, or an empty list when none are checked.
QStringList MemberSelectionForm::tickedCodes(const QListWidget *list)
{
    QStringList codes;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            codes << list->item(i)->data(Qt::UserRole).toString();
    return codes;
}

void MemberSelectionForm::showEvent(QShowEvent *event)
{
    // The box and the range labels are loaded from the selection before the dialog appears.
    FormActivate();
    QDialog::showEvent(event);
}

void MemberSelectionForm::hideEvent(QHideEvent *event)
{
    // The dialog hides on both OK and Cancel, so the box's state is saved in either case.
    FormHide();
    QDialog::hideEvent(event);
}

void MemberSelectionForm::FormActivate()
{
    if (!m_selection)
        return;
    ExcludeDeletedCheckBox->setChecked(m_selection->ExcludeDeleted);
    showMember(StartMemberLabel, true);
    showMember(EndMemberLabel, false);
}

void MemberSelectionForm::FormHide()
{
    if (m_selection)
        m_selection->ExcludeDeleted = ExcludeDeletedCheckBox->isChecked();
}

void MemberSelectionForm::showMember(QLabel *label, bool start)
{
    // Dereferences m_selection without a check; every caller either checks it first or runs only
    // after the dialog is shown with a selection.
    const TSelectMember &m = start ? m_selection->StartMember : m_selection->EndMember;
    // A Mem_No of 0 means no member: the label reads "None" in green, otherwise "[number] name" in
    // red.
    if (m.Mem_No != 0) {
        label->setText(QStringLiteral("[") + DisplayFormat::formatNumber(m.Mem_No, QStringLiteral("0"))
                       + QStringLiteral("] ") + m.Name);
        label->setStyleSheet(QStringLiteral("color: red"));
    } else {
        label->setText(QStringLiteral("None"));
        label->setStyleSheet(QStringLiteral("color: green"));
    }
}

void MemberSelectionForm::StartEndMemberClick(int tag)
{
    if (!m_selection)
        return;
    TSelectMember &m = tag == 0 ? m_selection->StartMember : m_selection->EndMember;
    TSelectMember chosen;
    // A cancelled picker, or no picker bound, clears that end of the range, so cancelling also
    // removes a member chosen earlier.
    if (m_selectMember && m_selectMember->execute(&chosen))
        m = chosen;
    else
        m = {};
    showMember(tag == 0 ? StartMemberLabel : EndMemberLabel, tag == 0);
}

void MemberSelectionForm::ClearRangeBtnClick()
{
    if (!m_selection)
        return;
    m_selection->StartMember = {};
    m_selection->EndMember = {};
    showMember(StartMemberLabel, true);
    showMember(EndMemberLabel, false);
}

// Sets every item, whatever its current state.
void MemberSelectionForm::SelectAll(QListWidget *list, bool checked)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void MemberSelectionForm::contextMenu(QListWidget *list, const QPoint &pos)
{
    // The menu lives on the stack; exec blocks until an action is chosen or the menu is dismissed,
    // and the actions are destroyed with it.
    QMenu menu(this);
    connectGuarded(menu.addAction(QStringLiteral("Select All")), &QAction::triggered, this,
                   [this, list] { SelectAll(list, true); });
    connectGuarded(menu.addAction(QStringLiteral("Deselect All")), &QAction::triggered, this,
                   [this, list] { SelectAll(list, false); });
    menu.exec(list->mapToGlobal(pos));
}
