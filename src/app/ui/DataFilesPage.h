#pragma once

#include "platform/Hook.h"

#include <QWidget>

class DataGrid;
class DataNavigator;
class Dataset;
class Dialogs;
class QLineEdit;
class QTabWidget;
class QToolButton;
class SData;
class Station;

// The Data Files page: the data browser over the history tables, one grid per page, with one
// navigator and one refresh button below that serve the page shown. Every grid is read-only
// except the e-mails, whose navigator also inserts, deletes, posts and cancels. A grid reads
// its table only once its page has been shown.
class DataFilesPage : public QWidget {
    Q_OBJECT
public:
    enum Page {
        SystemActivity,
        MemberActivity,
        CourtUsage,
        LightsAccount,
        SubsAccount,
        EMails,
        Bookings,
        InternetActivity,
        Deleted,
        PaymentTypes,
        Status,
        PageCount
    };

    DataFilesPage(Station &station, SData &data, Dialogs &dialogs, QWidget *parent = nullptr);

    struct Hooks {
        // The Court Usage grid's double click: the manual cancel of a session.
        Hook<void()> ManualSessionCancel{"ManualSessionCancel"};
        auto all() { return listHooks(*this, ManualSessionCancel); }
    };
    Hooks &hooks() { return m_hooks; }

    // The page was shown (the Data Files page became the main page): the Bookings grid's court
    // columns for the courts in use, then the shown table read again.
    void pageShown();
    // The shown data page changed: its table read again, the navigator on its data set.
    void DataPageControlChange();
    // Reads the table of the page shown again and returns to the same row.
    void RequeryData();
    void DataRefreshBtnClick();
    // The columns of the Bookings grid for the number of courts in use.
    void showBookingColumns(int noOfCourts);
    // Title clicks: the table sorted by the column's field while the monitoring is suspended.
    void GridTitleClick(Page page, const QString &fieldName);
    // The Bookings grid's title click: BOOKFILE moves to today's first row.
    void BookingGridTitleClick();
    // The deleted members' search.
    void DelFindNumberEditChange();
    void DelFindSurnameEditChange();

    void setPageVisible(Page page, bool visible);
    bool pageVisible(Page page) const;
    void showPage(Page page);
    Page currentPage() const;
    // The PIN column of the deleted members (levels 0 and 1 only).
    void setPinVisible(bool visible);

    DataGrid *grid(Page page) const { return m_grids[page]; }
    Dataset &dataset(Page page) const;
    QTabWidget *DataPageControl() const { return m_pages; }
    DataNavigator *Navigator() const { return m_navigator; }
    QToolButton *DataRefreshBtn() const { return m_refresh; }
    // The mail details panel beside the e-mails grid (filled by the mail window's part).
    QWidget *EMailDetailsPanel() const { return m_mailDetails; }
    // The row of mail buttons above the e-mails grid (filled by the mail window's part).
    QWidget *EMailButtonsPanel() const { return m_mailButtons; }
    QLineEdit *DelFindNumberEdit() const { return m_delNumber; }
    QLineEdit *DelFindSurnameEdit() const { return m_delSurname; }
    QLineEdit *DelFindFirstEdit() const { return m_delFirst; }

private:
    Hooks m_hooks;
    void refresh(Page page);
    DataGrid *makeGrid(Page page, Dataset &table, const QString &name, const QString &caption);

    Station &m_station;
    SData &m_data;
    Dialogs &m_dialogs;
    QTabWidget *m_pages;
    DataGrid *m_grids[PageCount] = {};
    QWidget *m_pageWidgets[PageCount] = {};
    DataNavigator *m_navigator;
    QToolButton *m_refresh;
    QWidget *m_mailDetails;
    QWidget *m_mailButtons;
    QLineEdit *m_delNumber;
    QLineEdit *m_delSurname;
    QLineEdit *m_delFirst;
    bool m_detached = false;
};
