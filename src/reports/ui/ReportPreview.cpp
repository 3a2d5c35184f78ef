/*
 * Shows a laid-out report in a ReportPageView with a toolbar for Print, Save, Close, the two fit
 * modes and zoom. While the report is not yet whole, a timer polls its page count and layout
 * state: it feeds new pages to the view, updates a progress label, and enables Print and Save only
 * once the state is Whole. A Stopped layout rejects the dialog. printTo and saveTo first wait for
 * the layout to end in a nested event loop, then run the painter or exporter through runOffThread
 * with the toolbar disabled; failures are reported through Dialogs.
 */
#include "reports/ui/ReportPreview.h"

#include "platform/Dialogs.h"
#include "platform/OffThread.h"
#include "reports/ReportExport.h"
#include "reports/ReportPainter.h"
#include "reports/ui/ReportPageView.h"
#include "platform/GuardedConnect.h"

#include <QAction>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

const QString ReportPreview::kNotWhole =
    QStringLiteral("The report could not be laid out to its end: nothing was printed or saved.");

namespace {

constexpr int kFollowMs = 200;  // how often a report being laid out is looked at

}  // namespace

ReportPreview::ReportPreview(const LaidOutReport &report, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), m_report(report), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ReportPreview"));
    setWindowTitle(report.title);
    // The printer is owned here and deleted in the destructor; it is kept between Print clicks, so
    // the choices made in the print dialog carry over to the next print.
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
    // Closing from the toolbar accepts the dialog, whereas a Stopped layout rejects it.
    connectGuarded(CloseAction, &QAction::triggered, this, &QDialog::accept);
    layout->addWidget(m_bar);
    m_view = new ReportPageView(m_report, this);
    connectGuarded(m_bar->addAction(QStringLiteral("Fit Page")), &QAction::triggered, m_view,
                   &ReportPageView::fitInView);
    connectGuarded(m_bar->addAction(QStringLiteral("Fit Width")), &QAction::triggered, m_view,
                   &ReportPageView::fitToWidth);
    connectGuarded(m_bar->addAction(QStringLiteral("Zoom In")), &QAction::triggered, m_view, &ReportPageView::zoomIn);
    connectGuarded(m_bar->addAction(QStringLiteral("Zoom Out")), &QAction::triggered, m_view, &ReportPageView::zoomOut);
    layout->addWidget(m_view);
    // Only a report that is still incomplete gets the label and the polling timer.
    if (!report.pages.whole()) {
        m_layoutLabel = new QLabel(this);
        m_layoutLabel->setObjectName(QStringLiteral("LayoutLabel"));
        m_bar->addSeparator();
        m_bar->addWidget(m_layoutLabel);
        m_follow = new QTimer(this);
        m_follow->setInterval(kFollowMs);
        connectGuarded(m_follow, &QTimer::timeout, this, &ReportPreview::followLayout);
        m_follow->start();
        // The zero-delay shot gives the first update as soon as the event loop runs, rather than
        // after the first 200 ms tick.
        QTimer::singleShot(0, this, &ReportPreview::followLayout);
    }
    // This baseline means the first poll calls pagesAdded only if pages arrived after
    // construction.
    m_pagesSeen = report.pages.size();
    PrintAction->setEnabled(report.pages.whole());
    SaveAction->setEnabled(report.pages.whole());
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

QString ReportPreview::layoutText() const
{
    return m_layoutLabel ? m_layoutLabel->text() : QString();
}

void ReportPreview::followLayout()
{
    const std::size_t pages = m_report.pages.size();
    // The view is told only when the page count has changed, so its scroll ranges are not
    // recomputed on every tick.
    if (pages != m_pagesSeen) {
        m_pagesSeen = pages;
        m_view->pagesAdded();
    }
    const ReportPages::Layout state = m_report.pages.layout();
    PrintAction->setEnabled(state == ReportPages::Layout::Whole);
    SaveAction->setEnabled(state == ReportPages::Layout::Whole);
    if (!m_layoutLabel)
        return;
    if (state == ReportPages::Layout::Running) {
        // For example, 1 page shows "1 page so far" and 7 pages show "7 pages so far".
        m_layoutLabel->setText(QStringLiteral("Laying out the report: %1 %2 so far")
                                   .arg(pages)
                                   .arg(pages == 1 ? QStringLiteral("page") : QStringLiteral("pages")));
        return;
    }
    // Whole and Stopped are both final states, so polling stops for good.
    m_follow->stop();
    m_layoutLabel->clear();
    // A layout that ended early here failed (closing the preview is what stops it otherwise):
    // there is no whole report to show; the caller says what went wrong.
    if (state == ReportPages::Layout::Stopped)
        reject();
}

bool ReportPreview::waitUntilWhole()
{
    // Only a Running layout blocks here; a Whole or Stopped report goes straight to the test
    // below.
    if (m_report.pages.layout() == ReportPages::Layout::Running) {
        // The window thread turns meanwhile (the courts, the pages coming into view); the toolbar
        // waits.
        m_bar->setEnabled(false);
        // The guard re-enables the toolbar however this block is left.
        const auto released = qScopeGuard([this] { m_bar->setEnabled(true); });
        QEventLoop wait;
        QTimer look;
        connectGuarded(&look, &QTimer::timeout, &wait, [this, &wait] {
            if (m_report.pages.layout() != ReportPages::Layout::Running)
                wait.quit();
        });
        // The nested loop checks the state every 50 ms, which is a quarter of the polling
        // interval.
        look.start(kFollowMs / 4);
        wait.exec();
    }
    if (whole())
        return true;
    m_dialogs.warning(kNotWhole);
    return false;
}

bool ReportPreview::printTo(QPrinter &printer)
{
    if (!waitUntilWhole())
        return false;
    // The toolbar waits while the print runs (the window thread goes on meanwhile).
    m_bar->setEnabled(false);
    const auto released = qScopeGuard([this] { m_bar->setEnabled(true); });
    bool ok = false;
    // The lambda captures printer and ok by reference, and ok is read only after runOffThread
    // returns.
    runOffThread([&] { ok = ReportPainter::paint(printer, m_report); });
    if (!ok)
        m_dialogs.warning(QStringLiteral("The report could not be printed on ") + printer.printerName() + u'.');
    return ok;
}

void ReportPreview::printClick()
{
    // The print dialog edits m_printer in place, so its settings persist.
    QPrintDialog dialog(m_printer, this);
    if (dialog.exec() == QDialog::Accepted)
        printTo(*m_printer);
}

bool ReportPreview::saveTo(const QString &fileName)
{
    if (!waitUntilWhole())
        return false;
    ReportExport::Format format;
    // The format is chosen from the file name, and an unknown type is refused before the toolbar
    // is disabled.
    if (!ReportExport::formatForFile(fileName, &format)) {
        m_dialogs.warning(QStringLiteral("Unknown file type: ") + fileName);
        return false;
    }
    // The toolbar waits while the save runs (the window thread goes on meanwhile).
    m_bar->setEnabled(false);
    const auto released = qScopeGuard([this] { m_bar->setEnabled(true); });
    QString error;
    bool ok = false;
    runOffThread([&] { ok = ReportExport::write(m_report, format, fileName, &error); });
    if (!ok) {
        // The message shown is whatever error text ReportExport::write filled in.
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
    // If no extension could be added, saveTo reports the unknown file type.
    saveTo(name);
}
