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
//
// A report still being laid out (on a report job's worker) shows its pages as they come, with how
// far the layout has got; printing and saving are offered once every page is there (and wait for
// it when asked for earlier), and closing the preview stops the layout. A layout that fails meanwhile closes the preview.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    // The report outlives the window.
    ReportPreview(const LaidOutReport &report, Dialogs &dialogs, QWidget *parent = nullptr);
    // The preview shows the report it is given for its whole life: never a temporary.
    ReportPreview(LaidOutReport &&, Dialogs &, QWidget * = nullptr) = delete;
    ~ReportPreview() override;

    // The save of the toolbar without the file dialog; a failure is shown and answered false.
    // Both wait for a report still being laid out to be whole.
    bool saveTo(const QString &fileName);
    // Paints the report on a printer (the print dialog's choice); false when it failed (shown).
    bool printTo(QPrinter &printer);
    int pageCount() const { return int(m_report.pages.size()); }
    // Whether every page of the report is there (printing and saving wait for it).
    bool whole() const { return m_report.pages.whole(); }
    // What the toolbar says while the report is being laid out (empty once it is whole).
    QString layoutText() const;

    static const QString kNotWhole;

    // Takes in the pages laid out since the last look (every 200 ms while the report is being
    // laid out); once the layout has ended, offers printing and saving, or closes the preview
    // when the layout failed.
    void followLayout();

    QAction *PrintAction = nullptr;
    QAction *SaveAction = nullptr;
    QAction *CloseAction = nullptr;
    ReportPageView *pageView() const { return m_view; }

private:
    void printClick();
    void saveClick();
    // Waits, the window thread turning, until the layout has ended; false (said) when it ended
    // before the end of the report.
    bool waitUntilWhole();

    const LaidOutReport &m_report;
    Dialogs &m_dialogs;
    QPrinter *m_printer = nullptr;
    QToolBar *m_bar = nullptr;
    ReportPageView *m_view = nullptr;
    class QLabel *m_layoutLabel = nullptr;
    class QTimer *m_follow = nullptr;
    std::size_t m_pagesSeen = 0;
};
