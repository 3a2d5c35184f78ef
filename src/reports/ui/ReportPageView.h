#pragma once

#include "reports/ReportLayout.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <list>
#include <utility>

// The pages of a laid-out report one under the other, as the preview shows them. Only the pages
// in view are painted, each when it first comes into view at the zoom of the moment (a few pages
// are kept painted), so a report of a thousand pages opens and scrolls as quickly as one of a
// single page. A report still being laid out shows the pages there are; pagesAdded() takes in the
// ones that came since.
class ReportPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ZoomMode { FitPage, FitWidth, Custom };

    // The report outlives the view.
    explicit ReportPageView(const LaidOutReport &report, QWidget *parent = nullptr);

    void fitInView();
    void fitToWidth();
    void zoomIn();
    void zoomOut();
    ZoomMode zoomMode() const { return m_mode; }
    // Screen pixels per engine unit (96 per inch).
    double zoom() const { return m_zoom; }
    // The page at the top of the view (from 0).
    int currentPage() const;
    void showPage(int page);
    // The report has more pages than before (it is still being laid out).
    void pagesAdded();
    // How many pages were painted since the view was made (tests).
    int pagesPainted() const { return m_painted; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void setZoom(double zoom, ZoomMode mode);
    void updateScrollBars();
    QSize pageSize() const;  // on the screen at the current zoom
    int pageStep() const;    // a page and the gap under it
    const QImage &pageImage(int page);

    const LaidOutReport &m_report;
    ZoomMode m_mode = ZoomMode::FitPage;
    double m_zoom = 1;
    int m_painted = 0;
    // The pages painted last, newest first: page number and image at the current zoom.
    std::list<std::pair<int, QImage>> m_cache;
};
