#pragma once

#include "reports/ReportLayout.h"

#include <QDialog>

class Dialogs;
class QAction;
class QPrintPreviewWidget;
class QPrinter;

// The report engine's preview: the pages of a laid-out report, maximised and zoomed to fit,
// with a toolbar that prints (through the print dialog), saves in every format of the report
// engine, and closes. It holds no cursor: the report was laid out before it opened.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(const LaidOutReport &report, Dialogs &dialogs, QWidget *parent = nullptr);
    ~ReportPreview() override;

    // The save of the toolbar without the file dialog; a failure is shown and answered false.
    bool saveTo(const QString &fileName);
    // Paints the report on a printer (the print dialog's choice).
    void printTo(QPrinter &printer);
    int pageCount() const { return int(m_report.pages.size()); }

    QAction *PrintAction = nullptr;
    QAction *SaveAction = nullptr;
    QAction *CloseAction = nullptr;
    QPrintPreviewWidget *previewWidget() const { return m_preview; }

private:
    void printClick();
    void saveClick();

    LaidOutReport m_report;
    Dialogs &m_dialogs;
    QPrinter *m_printer = nullptr;
    QPrintPreviewWidget *m_preview = nullptr;
};
