#pragma once

#include "reports/ReportLayout.h"

#include <QDialog>

class Dialogs;
class QAction;
class QPrinter;
class QToolBar;
class ReportPageView;

// The report engine's preview: the pages of a laid-out report, maximised and zoomed to fit,
// with a toolbar that prints (through the print dialog), saves in every format of the report
// engine, and closes. It holds no cursor: the report was laid out before it opened. The pages
// are painted as they come into view, and printing and saving paint off the window thread, so
// a report of a thousand pages never holds up the court loop.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    // The report outlives the window.
    ReportPreview(const LaidOutReport &report, Dialogs &dialogs, QWidget *parent = nullptr);
    // The preview shows the report it is given for its whole life: never a temporary.
    ReportPreview(LaidOutReport &&, Dialogs &, QWidget * = nullptr) = delete;
    ~ReportPreview() override;

    // The save of the toolbar without the file dialog; a failure is shown and answered false.
    bool saveTo(const QString &fileName);
    // Paints the report on a printer (the print dialog's choice); false when it failed (shown).
    bool printTo(QPrinter &printer);
    int pageCount() const { return int(m_report.pages.size()); }

    QAction *PrintAction = nullptr;
    QAction *SaveAction = nullptr;
    QAction *CloseAction = nullptr;
    ReportPageView *pageView() const { return m_view; }

private:
    void printClick();
    void saveClick();

    const LaidOutReport &m_report;
    Dialogs &m_dialogs;
    QPrinter *m_printer = nullptr;
    QToolBar *m_bar = nullptr;
    ReportPageView *m_view = nullptr;
};
