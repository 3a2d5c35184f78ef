/*
 * Lays the report's pages out in one vertical column with kGap pixels around and between them; the
 * scroll bar values are pixel offsets into that column. paintEvent works out which pages meet the
 * dirty rectangle and draws each one from a most-recently-used cache of page images rendered at
 * the current zoom. Changing the zoom clears the cache and keeps the same page at the top of the
 * view. pagesAdded extends the scroll ranges as a report that is still being laid out grows.
 */
#include "reports/ui/ReportPageView.h"

#include "reports/ReportPainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGap = 12;           // pixels around and between the pages
constexpr std::size_t kKept = 12;  // painted pages kept
// Each step multiplies or divides the zoom, so zooming in from 1 gives 1.25 and then 1.5625.
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.1, kMaxZoom = 8;

}  // namespace

ReportPageView::ReportPageView(const LaidOutReport &report, QWidget *parent)
    : QAbstractScrollArea(parent), m_report(report)
{
    setObjectName(QStringLiteral("ReportPageView"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(40);
    // The viewport may not have its final size yet; because the mode is FitPage, resizeEvent
    // recomputes the zoom when the real size arrives.
    setZoom(1, ZoomMode::FitPage);
}

QSize ReportPageView::pageSize() const
{
    const QSizeF size = m_report.page.size() * m_zoom;
    // Each dimension is at least one pixel, so the page step and the image size are never zero.
    return QSize(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))));
}

int ReportPageView::pageStep() const
{
    return pageSize().height() + kGap;
}

void ReportPageView::setZoom(double zoom, ZoomMode mode)
{
    m_mode = mode;
    const QSizeF page = m_report.page.size();
    const QSize area = viewport()->size();
    if (mode == ZoomMode::FitPage)
        zoom = std::min((area.width() - 2.0 * kGap) / page.width(), (area.height() - 2.0 * kGap) / page.height());
    else if (mode == ZoomMode::FitWidth)
        zoom = (area.width() - 2.0 * kGap) / page.width();
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // When the cache is empty, an unchanged zoom still goes on, so the first call also sets up the
    // scroll bars.
    if (zoom == m_zoom && !m_cache.empty())
        return;
    // The current page is read before m_zoom changes, because pageStep depends on the zoom.
    const int shown = currentPage();
    m_zoom = zoom;
    m_cache.clear();
    updateScrollBars();
    showPage(shown);
    viewport()->update();
}

void ReportPageView::fitInView()
{
    setZoom(m_zoom, ZoomMode::FitPage);
}

void ReportPageView::fitToWidth()
{
    setZoom(m_zoom, ZoomMode::FitWidth);
}

void ReportPageView::zoomIn()
{
    setZoom(m_zoom * kZoomStep, ZoomMode::Custom);
}

void ReportPageView::zoomOut()
{
    setZoom(m_zoom / kZoomStep, ZoomMode::Custom);
}

int ReportPageView::currentPage() const
{
    if (m_report.pages.empty())
        return 0;
    // For example, a scroll value of 2500 with a step of 1135 gives page 2, clamped to the last
    // page that exists.
    return std::clamp(verticalScrollBar()->value() / std::max(1, pageStep()), 0, int(m_report.pages.size()) - 1);
}

void ReportPageView::showPage(int page)
{
    // Scrolling to p × step puts the top of page p kGap pixels below the top of the viewport.
    verticalScrollBar()->setValue(page * pageStep());
}

void ReportPageView::pagesAdded()
{
    updateScrollBars();
    viewport()->update();
}

void ReportPageView::updateScrollBars()
{
    const QSize page = pageSize();
    const int pages = int(m_report.pages.size());
    // The total height is a leading gap plus, for each page, the page and the gap under it.
    const int height = kGap + pages * pageStep();
    const int width = page.width() + 2 * kGap;
    const QSize area = viewport()->size();
    verticalScrollBar()->setRange(0, std::max(0, height - area.height()));
    verticalScrollBar()->setPageStep(area.height());
    horizontalScrollBar()->setRange(0, std::max(0, width - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
}

void ReportPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The fit modes recompute the zoom for the new size; Custom keeps the zoom, but the ranges are
    // still updated below.
    if (m_mode != ZoomMode::Custom)
        setZoom(m_zoom, m_mode);
    updateScrollBars();
}

void ReportPageView::scrollContentsBy(int, int)
{
    // dx and dy are ignored because paintEvent reads the scroll values itself and repaints the
    // whole viewport.
    viewport()->update();
}

const QImage &ReportPageView::pageImage(int page)
{
    // A hit is spliced to the front, which moves the node without copying the image.
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == page) {
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().second;
        }
    }
    const QSize size = pageSize();
    QImage image(size, QImage::Format_RGB32);
    // The painter scales from the engine's 96 per inch by the image's resolution.
    const int dotsPerMeter = int(std::lround(96.0 * m_zoom / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        ReportPainter::paintPage(painter, m_report.pages[std::size_t(page)]);
    }
    ++m_painted;
    m_cache.emplace_front(page, std::move(image));
    // The least recently used page is dropped once the cache holds more than kKept images.
    if (m_cache.size() > kKept)
        m_cache.pop_back();
    return m_cache.front().second;
}

void ReportPageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    if (m_report.pages.empty())
        return;
    const QSize page = pageSize();
    const int step = pageStep();
    const int top = verticalScrollBar()->value();
    const int areaWidth = viewport()->width();
    // The page is centred when it fits with its gaps; otherwise it sits one gap from the left
    // edge, shifted by the horizontal scroll value.
    const int x =
        (page.width() + 2 * kGap <= areaWidth ? (areaWidth - page.width()) / 2 : kGap - horizontalScrollBar()->value());
    const QRect dirty = event->rect();
    // For example, with top 2500, step 1135 and a dirty top of 0, (2500 - 12) / 1135 gives page 2
    // as the first page to draw.
    const int first = std::max(0, (top + dirty.top() - kGap) / step);
    const int last = std::min(int(m_report.pages.size()) - 1, (top + dirty.bottom()) / step);
    for (int p = first; p <= last; ++p) {
        const QRect where(QPoint(x, kGap + p * step - top), page);
        if (!where.intersects(dirty))
            continue;
        painter.drawImage(where.topLeft(), pageImage(p));
        painter.setPen(Qt::black);
        // Shrinking the rectangle by one pixel keeps the black frame inside the page's own area.
        painter.drawRect(where.adjusted(0, 0, -1, -1));
    }
}
