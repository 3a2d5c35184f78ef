/*
 * Lays out one grid over a table with its navigator below it. The navigator's object name is the
 * grid name plus "Navigator". The navigator sits at the left of a button row that ends in a
 * stretch, so widgets added later pack to its right.
 */
#include "app/ui/GridPage.h"

#include "database/ui/DataGrid.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

GridPage::GridPage(Dataset &table, Dialogs &dialogs, const QString &gridName, const QStringList &columns,
                   QWidget *parent)
    : QWidget(parent)
{
    m_grid = new DataGrid(table, dialogs, this);
    m_grid->setObjectName(gridName);
    // With an empty column list the grid keeps whatever columns DataGrid chooses on its own.
    if (!columns.isEmpty())
        m_grid->setColumns(columns);
    m_navigator = new DataNavigator(table, dialogs, this);
    m_navigator->setObjectName(gridName + QStringLiteral("Navigator"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_navigator);
    // The stretch must stay last, because addToButtonRow inserts in front of it.
    buttons->addStretch();
    m_buttons = buttons;
    m_layout = new QVBoxLayout(this);
    // Other pages insert widgets into this layout at index 1, which places them between the grid
    // (index 0) and the button row.
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->addWidget(m_grid, 1);
    m_layout->addLayout(buttons);
}

void GridPage::addToButtonRow(QWidget *widget)
{
    // count() - 1 is the position of the stretch. With only the navigator and the stretch, count
    // is 2, so the widget goes in at 1, right after the navigator; later widgets follow the
    // earlier ones.
    m_buttons->insertWidget(m_buttons->count() - 1, widget);
}
