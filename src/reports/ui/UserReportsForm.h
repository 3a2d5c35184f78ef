#pragma once

#include "platform/Hook.h"

#include <QDialog>
#include <functional>

class DataGrid;
class DataNavigator;
class Dialogs;
class ExcelExport;
class QLabel;
class QPushButton;
class QTabWidget;
class SData;
class UserReports;

// The window "User Defined Reports and Exports": the reports on the first page, the current
// report's columns and criteria on the other two, with the buttons that lay columns out, print,
// export and duplicate. Every edit goes through the data module's report cursors and their rules.
class UserReportsForm : public QDialog {
    Q_OBJECT
public:
    enum Page { ReportsPage, ColumnsPage, CriteriaPage };
    static const QStringList kInformation;  // the information panel of each page

    // `exporter` serves the two export buttons (not owned).
    UserReportsForm(SData &data, Dialogs &dialogs, ExcelExport &exporter, QWidget *parent = nullptr);
    ~UserReportsForm() override;

    struct Hooks {
        // "Print Report": prints the current report (set by whoever owns the report engine).
        Hook<void()> printReport{"printReport"};
        auto all() { return listHooks(*this, printReport); }
    };
    Hooks &hooks() { return m_hooks; }
    // The exception handler is taken off while the window is active and put back when it closes.
    std::function<void()> removeExceptionHandler;
    std::function<void()> installExceptionHandler;

    QTabWidget *pages() const { return m_pages; }
    DataGrid *reportsGrid() const { return m_reportsGrid; }
    DataGrid *columnsGrid() const { return m_columnsGrid; }
    DataGrid *criteriaGrid() const { return m_criteriaGrid; }
    QLabel *informationPanel() const { return m_information; }
    QPushButton *button(const QString &caption) const;

    // The handlers behind the buttons.
    void FormActivate();
    void PageControl1Change();
    void MoveUpBitBtnClick();
    void MoveDownBitBtnClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    QWidget *gridPage(DataGrid *grid, DataNavigator *navigator, QWidget *side);
    void describeNavigator(DataNavigator *navigator, const QString &what);
    void guarded(const std::function<void()> &action);

    Hooks m_hooks;
    SData &m_data;
    Dialogs &m_dialogs;
    ExcelExport &m_exporter;
    std::unique_ptr<UserReports> m_reports;
    QTabWidget *m_pages;
    DataGrid *m_reportsGrid;
    DataGrid *m_columnsGrid;
    DataGrid *m_criteriaGrid;
    QLabel *m_information;
    bool m_handlerRemoved = false;
};
