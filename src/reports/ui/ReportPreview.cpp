#include "reports/ui/ReportPreview.h"

#include "platform/Dialogs.h"
#include "platform/OffThread.h"
#include "reports/ReportExport.h"
#include "reports/ReportPainter.h"
#include "reports/ui/ReportPageView.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The toolbar waits while a print or a save runs (the window thread goes on meanwhile).
class BarHeld {
public:
    explicit BarHeld(QToolBar *bar) : m_bar(bar) { m_bar->setEnabled(false); }
    ~BarHeld() { m_bar->setEnabled(true); }
    BarHeld(const BarHeld &) = delete;
    BarHeld &operator=(const BarHeld &) = delete;

private:
    QToolBar *m_bar;
};

} // namespace

ReportPreview::ReportPreview(const LaidOutReport &report, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_report(report), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(report.title);
    m_printer = new QPrinter(QPrinter::HighResolution);
    m_printer->setDocName(report.title);
    m_printer->setPageOrientation(report.page.orientation == PageOrientation::Landscape ? QPageLayout::Landscape
                                                                                       : QPageLayout::Portrait);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new QToolBar(this);
    PrintAction = m_bar->addAction(QStringLiteral("Print"));
    connectGuarded(PrintAction, &QAction::triggered, this, &ReportPreview::printClick);
    SaveAction = m_bar->addAction(QStringLiteral("Save"));
    connectGuarded(SaveAction, &QAction::triggered, this, &ReportPreview::saveClick);
    m_bar->addSeparator();
    CloseAction = m_bar->addAction(QStringLiteral("Close"));
    connectGuarded(CloseAction, &QAction::triggered, this, &QDialog::accept);
    layout->addWidget(m_bar);
    m_view = new ReportPageView(m_report, this);
    connectGuarded(m_bar->addAction(QStringLiteral("Fit Page")), &QAction::triggered, m_view, &ReportPageView::fitInView);
    connectGuarded(m_bar->addAction(QStringLiteral("Fit Width")), &QAction::triggered, m_view, &ReportPageView::fitToWidth);
    connectGuarded(m_bar->addAction(QStringLiteral("Zoom In")), &QAction::triggered, m_view, &ReportPageView::zoomIn);
    connectGuarded(m_bar->addAction(QStringLiteral("Zoom Out")), &QAction::triggered, m_view, &ReportPageView::zoomOut);
    layout->addWidget(m_view);
    // Without a window manager "maximised" means nothing: the preview takes the screen's room
    // itself, so a whole page shows whatever the desktop.
    if (const QScreen *screen = this->screen())
        resize(screen->availableGeometry().size());
    setWindowState(Qt::WindowMaximized);
}

ReportPreview::~ReportPreview()
{
    delete m_printer;
}

bool ReportPreview::printTo(QPrinter &printer)
{
    BarHeld held(m_bar);
    bool ok = false;
    runOffThread([&] { ok = ReportPainter::paint(printer, m_report); });
    if (!ok)
        m_dialogs.warning(QStringLiteral("The report could not be printed on ") + printer.printerName() + u'.');
    return ok;
}

void ReportPreview::printClick()
{
    QPrintDialog dialog(m_printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printTo(*m_printer);
}

bool ReportPreview::saveTo(const QString &fileName)
{
    ReportExport::Format format;
    if (!ReportExport::formatForFile(fileName, &format)) {
        m_dialogs.warning(QStringLiteral("Unknown file type: ") + fileName);
        return false;
    }
    BarHeld held(m_bar);
    QString error;
    bool ok = false;
    runOffThread([&] { ok = ReportExport::write(m_report, format, fileName, &error); });
    if (!ok) {
        m_dialogs.warning(error);
        return false;
    }
    return true;
}

void ReportPreview::saveClick()
{
    QString filter;
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Save Report"), QString(),
                                                          ReportExport::fileFilter(), &filter);
    if (fileName.isEmpty())
        return;
    QString name = fileName;
    ReportExport::Format format;
    if (!ReportExport::formatForFile(name, &format)) {
        // The extension of the chosen filter.
        const qsizetype star = filter.indexOf(QStringLiteral("*."));
        if (star >= 0)
            name += filter.mid(star + 1, filter.indexOf(u')', star) - star - 1);
    }
    saveTo(name);
}
