#pragma once

#include "database/ui/DataNavigator.h"

#include <QWidget>

class DataGrid;
class Dataset;
class Dialogs;
class QVBoxLayout;

// A configuration page made of one grid over a table with its navigator below; further widgets
// may be added above or below the grid.
class GridPage : public QWidget {
    Q_OBJECT
public:
    GridPage(Dataset &table, Dialogs &dialogs, const QString &gridName, const QStringList &columns = {},
             QWidget *parent = nullptr);

    DataGrid *grid() const { return m_grid; }
    DataNavigator *navigator() const { return m_navigator; }
    QVBoxLayout *pageLayout() const { return m_layout; }
    // Adds a widget to the row of the navigator, after what is there.
    void addToButtonRow(QWidget *widget);

private:
    DataGrid *m_grid;
    DataNavigator *m_navigator;
    QVBoxLayout *m_layout;
    class QHBoxLayout *m_buttons;
};
