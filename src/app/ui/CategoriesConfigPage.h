#pragma once

#include "platform/Hook.h"

#include <QList>
#include <QWidget>

class DataGrid;
class DataNavigator;
class Dataset;
class Dialogs;
class FieldBinder;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class Station;

// The configuration's "Categories" page: the member categories in a grid, and the current
// category's fields on the pages "General", "Financial" (the six levies, named after the levy
// names of the Setup row, and the limits) and "Access+Bookings" (court access, and per tariff
// period the access, the booking limits and the visitor restriction).
class CategoriesConfigPage : public QWidget {
    Q_OBJECT
public:
    CategoriesConfigPage(Station &station, Dataset &categories, Dialogs &dialogs, QWidget *parent = nullptr);

    // The levy labels (SubLabel1 .. SubLabel6) from the levy names.
    void parametersLoaded();
    // The period check boxes (CatPeriod1CheckBox ..) and labels from the period names.
    void periodsLoaded();

    struct Hooks {
        // The buttons "Update Category" (Tag 0) and "Update All Categories" (Tag 1) call this with
        // their Tag; the category rules do the update (CategoryRules::TransferBtnClick).
        Hook<void(int tag)> TransferBtnClick{"TransferBtnClick"};
        auto all() { return listHooks(*this, TransferBtnClick); }
    };
    Hooks &hooks() { return m_hooks; }
    QPushButton *TransferBtn() const { return m_transferBtn; }
    QPushButton *TransferAllBtn() const { return m_transferAllBtn; }

    DataGrid *grid() const { return m_grid; }
    DataNavigator *navigator() const { return m_navigator; }
    FieldBinder *binder() const { return m_binder; }
    QLabel *SubLabel(int levy) const { return m_levyLabels.value(levy - 1); }
    QCheckBox *CatPeriodCheckBox(int period) const { return m_periodChecks.value(period - 1); }

private:
    Hooks m_hooks;
    QWidget *generalPage();
    QWidget *financialPage();
    QWidget *accessPage();

    Station &m_station;
    FieldBinder *m_binder;
    DataGrid *m_grid;
    DataNavigator *m_navigator;
    QPushButton *m_transferBtn;
    QPushButton *m_transferAllBtn;
    QList<QLabel *> m_levyLabels;
    QList<QCheckBox *> m_periodChecks;
};
