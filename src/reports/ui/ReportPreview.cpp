#include "reports/ui/ReportPreview.h"

#include "platform/Dialogs.h"
#include "reports/ReportExport.h"
#include "reports/ReportPainter.h"

#include <QAction>
#include <QFileDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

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
    auto *bar = new QToolBar(this);
    PrintAction = bar->addAction(QStringLiteral("Print"), this, &ReportPreview::printClick);
    SaveAction = bar->addAction(QStringLiteral("Save"), this, &ReportPreview::saveClick);
    bar->addSeparator();
    CloseAction = bar->addAction(QStringLiteral("Close"), this, &QDialog::accept);
    layout->addWidget(bar);
    m_preview = new QPrintPreviewWidget(m_printer, this);
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) { printTo(*printer); });
    bar->addAction(QStringLiteral("Fit Page"), m_preview, &QPrintPreviewWidget::fitInView);
    bar->addAction(QStringLiteral("Fit Width"), m_preview, &QPrintPreviewWidget::fitToWidth);
    bar->addAction(QStringLiteral("Zoom In"), m_preview, [this] { m_preview->zoomIn(); });
    bar->addAction(QStringLiteral("Zoom Out"), m_preview, [this] { m_preview->zoomOut(); });
    layout->addWidget(m_preview);
    m_preview->setZoomMode(QPrintPreviewWidget::FitInView);
    // Without a window manager "maximised" means nothing: the preview takes the screen's room
    // itself, so a whole page shows whatever the desktop.
    if (const QScreen *screen = this->screen())
        resize(screen->availableGeometry().size());
    setWindowState(Qt::WindowMaximized);
}

ReportPreview::~ReportPreview()
{
    delete m_preview;
    m_preview = nullptr;
    delete m_printer;
}

void ReportPreview::printTo(QPrinter &printer)
{
    ReportPainter::paint(printer, m_report);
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
    QString error;
    if (!ReportExport::formatForFile(fileName, &format)) {
        m_dialogs.warning(QStringLiteral("Unknown file type: ") + fileName);
        return false;
    }
    if (!ReportExport::write(m_report, format, fileName, &error)) {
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
