/*
 * Lists the members a walk of the register yields in a three-column grid and returns the member of
 * the chosen row. load() refills the vector m_members and the grid row for row, so currentMember()
 * can index the vector by the grid's current row. execute() calls load() before every showing, so
 * the list matches the register at that moment. Until bind() is given data, the grid stays empty.
 */
#include "reports/ui/SelectMemberDlg.h"

#include "database/Dataset.h"
#include "database/DisplayFormat.h"
#include "platform/GuardedConnect.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

SelectMemberDlg::SelectMemberDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectMemberDlg"));
    setWindowTitle(QStringLiteral("Select Member"));
    auto *layout = new QVBoxLayout(this);
    m_grid = new QTableWidget(0, 3, this);
    m_grid->setObjectName(QStringLiteral("MemberGrid"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Mem No"), QStringLiteral("Surname"), QStringLiteral("First")});
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_grid);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connectGuarded(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connectGuarded(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click on a row accepts the dialog like OK does.
    connectGuarded(m_grid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(420, 480);
}

void SelectMemberDlg::load()
{
    m_members.clear();
    // Cleared before the null check, so an unbound dialog shows no rows rather than stale ones.
    m_grid->setRowCount(0);
    if (!m_data)
        return;
    std::unique_ptr<Dataset> walk = MemberSelection::openWalk(*m_data);
    // The loop stops at the end of the data, or at once when the dataset is empty. memberOf turns
    // each record into a TSelectMember.
    for (walk->first(); !walk->eof() && !walk->isEmpty(); walk->next())
        m_members.push_back(MemberSelection::memberOf(*walk));
    m_grid->setRowCount(int(m_members.size()));
    for (int row = 0; row < int(m_members.size()); ++row) {
        const TSelectMember &m = m_members[std::size_t(row)];
        m_grid->setItem(row, 0, new QTableWidgetItem(DisplayFormat::formatNumber(m.Mem_No, QStringLiteral("0"))));
        m_grid->setItem(row, 1, new QTableWidgetItem(m.Surname));
        m_grid->setItem(row, 2, new QTableWidgetItem(m.First));
    }
    // The first row is selected, so OK pressed without a click returns the first member.
    if (!m_members.empty())
        m_grid->selectRow(0);
}

bool SelectMemberDlg::execute(TSelectMember *member)
{
    load();
    if (exec() != QDialog::Accepted)
        return false;
    *member = currentMember();
    // An accepted dialog with no valid row yields a default member, so the answer is true only
    // when Mem_No is not 0.
    return member->Mem_No != 0;
}

TSelectMember SelectMemberDlg::currentMember() const
{
    const int row = m_grid->currentRow();
    // A row out of range (-1 when nothing is current) gives a value-initialised member.
    if (row < 0 || row >= int(m_members.size()))
        return {};
    return m_members[std::size_t(row)];
}
