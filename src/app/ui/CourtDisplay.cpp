/*
 * Draws the main window's court display. It has one or two halves, each with a logon panel, a
 * heading and a state label for each court, and a BookingRows widget that paints the booking grid
 * from a BookingGridModel. Headings and state labels exist for all kMaxCourts courts, but
 * courtsLoaded() shows only courts up to NoOfCourts and captions them from the station's courts.
 * placeHalves() sizes the halves and places every panel from a CourtDisplayLayout that is
 * recomputed on each resize and each court load. Colours come from a bound CourtPanelsModel and
 * state texts from bound CourtCaptions; the event filter turns double clicks on logon or court
 * panels into signals.
 */
#include "app/ui/CourtDisplay.h"

#include "app/ui/PanelColours.h"
#include "courts/BookingGridModel.h"
#include "courts/CourtCaptions.h"
#include "courts/CourtPanelsModel.h"
#include "database/CourtNumbers.h"
#include "database/Dataset.h"
#include "database/Station.h"
#include "platform/GuardedConnect.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

namespace {

// The logon panel's x position and width inside each half, and the width of a court's time panel
// in MultiSOT mode.
constexpr int kLogonPanelLeft = 2;
constexpr int kLogonPanelWidth = 64;
constexpr int kMultiSotTimeWidth = 40;

// The default, invalid text colour leaves the label's text colour as it is.
void setFace(QLabel *label, const QColor &face, const QColor &text = QColor())
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, face);
    if (text.isValid())
        palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
}

QLabel *makePanel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Raised);
    label->setLineWidth(1);
    // Auto-fill is needed so that the Window colour set by setFace is painted as the label's
    // background.
    label->setAutoFillBackground(true);
    return label;
}

}  // namespace

// The booking rows of one half: painted from the booking display query, row by row, with the
// time and period panels first and a play-time panel per court of the half.
class CourtDisplay::BookingRows : public QWidget {
public:
    BookingRows(CourtDisplay &display, int half, QWidget *parent) : QWidget(parent), m_display(display), m_half(half)
    {
        setObjectName(half == 0 ? QStringLiteral("Courts1to5DBCtrlGrid") : QStringLiteral("Courts6to10DBCtrlGrid"));
        // The paint event fills the whole rectangle itself, so Qt can skip erasing the background.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The row height comes from the shared layout and this widget's current height.
    int rowHeight() const { return m_display.m_layout.rowHeight(height()); }

    // The player panel of a court at a visible row, in this widget's coordinates, vertically
    // placed within the row by panelTop. It spans the full column width, even when MultiSOT paints
    // a time panel in its left part.
    QRect playTimeRect(int court, int row) const
    {
        const CourtDisplayLayout &layout = m_display.m_layout;
        const int rh = rowHeight();
        const int top = row * rh + CourtDisplayLayout::panelTop(rh, kTimePanelHeight);
        return QRect(layout.left(court), top, layout.columnWidth, kTimePanelHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        const Station &station = m_display.m_station;
        const BookingGridModel &grid = *m_display.m_grid;
        // Nothing before the configuration is loaded, while a long routine holds the window, or
        // while the query is closed.
        if (!grid.CanPaint())
            return;
        const CourtDisplayLayout &layout = m_display.m_layout;
        const int rh = rowHeight();
        const int top = CourtDisplayLayout::panelTop(rh, kTimePanelHeight);
        const bool multiSOT = station.parameters.MultiSOT;
        const int noOfCourts = station.parameters.NoOfCourts;
        // The period and group-time arrays are indexed by half + 1, so the first half reads entry
        // 1 and the second half reads entry 2.
        const int group = m_half + 1;
        for (int r = 0; r < layout.rows; ++r) {
            const int y = r * rh + top;
            // A row past the end of the query has no value and is drawn from a default Row, so its
            // panels come out blank.
            const BookingGridModel::Row row =
                grid.CourtsDBCtrlGridPaintPanel(grid.topRow() + r).value_or(BookingGridModel::Row());
            const BookingGridModel::PeriodPanel &period = row.Period[group];
            const Panel periodPanel{period.Text, period.Background, {SlotColour::Navy}};
            // MultiSOT shows one 60-pixel period panel; otherwise a 46-pixel group time panel,
            // navy with white text when current and button face with navy text when not, is
            // followed by a 15-pixel period panel.
            if (multiSOT) {
                drawPanel(painter, QRect(4, y, 60, kTimePanelHeight), periodPanel);
            } else {
                const bool current = row.GroupCurrent[group];
                drawPanel(painter, QRect(4, y, 46, kTimePanelHeight),
                          {row.GroupTime[group],
                           {current ? SlotColour::Navy : SlotColour::ButtonFace},
                           {current ? SlotColour::White : SlotColour::Navy}});
                drawPanel(painter, QRect(51, y, 15, kTimePanelHeight), periodPanel);
            }
            for (int p = 1; p <= CourtDisplayLayout::kCourtsPerHalf; ++p) {
                // Courts are numbered on through both halves: if kCourtsPerHalf were 5, p = 2 in
                // the second half would be court 7.
                const int court = m_half * CourtDisplayLayout::kCourtsPerHalf + p;
                // Courts beyond NoOfCourts, and every court when the layout has no column width,
                // leave only the background.
                if (court > noOfCourts || layout.columnWidth <= 0)
                    continue;
                const BookingGridModel::CourtSlot &slot = row.Courts[court];
                QRect area(layout.left(court), y, layout.columnWidth, kTimePanelHeight);
                if (multiSOT) {
                    // In MultiSOT mode the court's 40-pixel time panel sits at the left of the
                    // column and the player panel takes the rest after a 2-pixel gap.
                    drawPanel(painter, QRect(area.left(), y, kMultiSotTimeWidth, kTimePanelHeight),
                              {slot.TimeText, slot.TimeBackground, slot.TimeFont});
                    area.setLeft(area.left() + kMultiSotTimeWidth + 2);
                }
                drawPanel(painter, area, {slot.PlayerText, slot.PlayerBackground, slot.PlayerFont});
            }
        }
        // Rows that are not current get hatched over once everything else is drawn, so the
        // hatching lies on top of the panels.
        if (!grid.current())
            markNotCurrent(painter);
    }

private:
    struct Panel {
        QString text;
        SlotSwatch face;
        SlotSwatch font;
    };

    // The rows as they were last read, while the club database is not there: hatched, with a
    // note in the lower right corner.
    void markNotCurrent(QPainter &painter)
    {
        painter.fillRect(rect(), QBrush(QColor(0x80, 0x80, 0x80), Qt::BDiagPattern));
        const QString note = CourtDisplay::kNotCurrentText;
        // The note box is the text size plus 12 by 6 pixels of padding, placed 4 pixels in from
        // the bottom right corner.
        const QSize size = painter.fontMetrics().size(0, note) + QSize(12, 6);
        const QRect box(QPoint(width() - size.width() - 4, height() - size.height() - 4), size);
        painter.fillRect(box, QColor(0xFF, 0xFF, 0xE1));
        painter.setPen(QColor(0x80, 0, 0));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.drawText(box, Qt::AlignCenter, note);
    }

    void drawPanel(QPainter &painter, const QRect &r, const Panel &panel)
    {
        // A panel with no width, for example a player area narrowed away in a very thin column,
        // draws nothing.
        if (r.width() <= 0)
            return;
        painter.fillRect(r, panel.face.toQColor(palette()));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        if (panel.text.isEmpty())
            return;
        painter.setPen(panel.font.toQColor(palette()));
        // The text is elided on the right to fit the panel less 2 pixels on each side.
        const QRect inner = r.adjusted(2, 0, -2, 0);
        painter.drawText(inner, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(panel.text, Qt::ElideRight, inner.width()));
    }

    CourtDisplay &m_display;
    int m_half;
};

CourtDisplay::CourtDisplay(Station &station, Dataset &bookings, QWidget *parent) : QWidget(parent), m_station(station)
{
    setObjectName(QStringLiteral("CourtsPanel"));
    setMinimumSize(400, 200);
    QFont headingFont = font();
    headingFont.setBold(true);
    headingFont.setPointSize(headingFont.pointSize() + 1);
    for (int half = 0; half < 2; ++half) {
        auto *w = new QWidget(this);
        w->setObjectName(half == 0 ? QStringLiteral("Courts1to5Panel") : QStringLiteral("Courts6to10Panel"));
        m_halves[std::size_t(half)] = w;
        QLabel *logon = makePanel(w, half == 0 ? QStringLiteral("UserLogonPanelA") : QStringLiteral("UserLogonPanelB"),
                                  QStringLiteral("Court"));
        logon->setFont(headingFont);
        logon->setToolTip(QStringLiteral("Double click to log on as an operator"));
        // The filter lets a double click on either logon panel raise userLogonRequested.
        logon->installEventFilter(this);
        m_userLogon[std::size_t(half)] = logon;
        m_rows[std::size_t(half)] = new BookingRows(*this, half, w);
    }
    for (int court = 1; court <= kMaxCourts; ++court) {
        QWidget *half = m_halves[court <= CourtDisplayLayout::kCourtsPerHalf ? 0 : 1];
        QLabel *panel =
            makePanel(half, QStringLiteral("Court%1Panel").arg(court), QStringLiteral("Court %1").arg(court));
        // The Tag property is how eventFilter tells a court panel from other watched widgets and
        // finds its court number.
        panel->setProperty("Tag", court);
        panel->setFont(headingFont);
        panel->installEventFilter(this);
        // Court panels and state labels stay hidden until courtsLoaded() shows the courts in use.
        panel->setVisible(false);
        m_courtPanels[court] = panel;
        QLabel *active = makePanel(half, QStringLiteral("Court%1ActiveLabel").arg(court), QString());
        active->setFrameShadow(QFrame::Sunken);
        active->setWordWrap(true);
        active->setVisible(false);
        m_activeLabels[court] = active;
    }
    // The logon button and the exception test label exist only in the first half.
    m_logonButton = new QPushButton(QStringLiteral("Court"), m_halves[0]);
    m_logonButton->setObjectName(QStringLiteral("LogonBtn"));
    m_logonButton->setToolTip(QStringLiteral("Log on at the court terminal"));
    m_logonButton->setFont(headingFont);
    m_testExcept = new QLabel(QStringLiteral(".."), m_halves[0]);
    m_testExcept->setObjectName(QStringLiteral("TestExceptPanel"));
    m_testExcept->setToolTip(QStringLiteral("Double click to test the handling of exceptions"));
    m_testExcept->setAlignment(Qt::AlignCenter);
    m_testExcept->setVisible(false);

    m_grid = new BookingGridModel(station, bookings, this);
    // The loop puts the booking query's cursor in place every pass: the grids repaint only when
    // what they show has changed (a booking, the current slot, the rows scrolled).
    connectGuarded(m_grid, &BookingGridModel::changed, this, &CourtDisplay::refreshBookingRows);
    // Until a panels model is bound, every court is coloured with InfoBackground.
    applyPanels();
}

const QString CourtDisplay::kNotCurrentText = QStringLiteral("Not current - bookings as last read");

void CourtDisplay::refreshBookingRows()
{
    // The visible rows and the current flag are compared with those last painted, and both halves
    // repaint only on a difference. Until m_rowsPainted is set, the first call always repaints.
    std::vector<BookingGridModel::Row> shown = m_grid->visibleRows();
    const bool current = m_grid->current();
    if (m_rowsPainted && shown == m_shownRows && current == m_shownCurrent)
        return;
    m_shownRows = std::move(shown);
    m_shownCurrent = current;
    m_rowsPainted = true;
    for (BookingRows *rows : m_rows)
        rows->update();
}

CourtDisplay::~CourtDisplay() = default;

int CourtDisplay::topRow() const
{
    return m_grid->topRow();
}

void CourtDisplay::bindPanels(CourtPanelsModel *panels)
{
    // The old model is disconnected so it no longer recolours the panels; passing null unbinds and
    // puts every court back to the default colour.
    if (m_panels)
        disconnect(m_panels, nullptr, this, nullptr);
    m_panels = panels;
    if (panels)
        connectGuarded(panels, &CourtPanelsModel::changed, this, &CourtDisplay::applyPanels);
    applyPanels();
}

void CourtDisplay::bindCaptions(CourtCaptions *captions)
{
    if (m_captions)
        disconnect(m_captions, nullptr, this, nullptr);
    m_captions = captions;
    if (captions) {
        connectGuarded(captions, &CourtCaptions::captionChanged, this, [this](int court, const QString &text) {
            // A caption for a court outside 1..kMaxCourts finds no label and is dropped.
            if (QLabel *label = courtActiveLabel(court))
                label->setText(text);
        });
        // The labels take the current captions at once instead of waiting for the next change.
        // Unbinding with null leaves the texts as they were.
        for (int court = 1; court <= kMaxCourts; ++court)
            m_activeLabels[court]->setText(captions->Caption(court));
    }
}

QLabel *CourtDisplay::courtPanel(int court) const
{
    // Court numbers outside 1..kMaxCourts give null.
    return court >= 1 && court <= kMaxCourts ? m_courtPanels[court] : nullptr;
}

QLabel *CourtDisplay::courtActiveLabel(int court) const
{
    return court >= 1 && court <= kMaxCourts ? m_activeLabels[court] : nullptr;
}

QRect CourtDisplay::playTimeRect(int court, int row) const
{
    if (court < 1 || court > kMaxCourts)
        return {};
    BookingRows *rows = m_rows[court <= CourtDisplayLayout::kCourtsPerHalf ? 0 : 1];
    const QRect r = rows->playTimeRect(court, row);
    // The rectangle is mapped from the half's rows widget into this widget's coordinates.
    return QRect(rows->mapTo(const_cast<CourtDisplay *>(this), r.topLeft()), r.size());
}

void CourtDisplay::clearPanels()
{
    for (QLabel *label : m_activeLabels)
        label->clear();
}

void CourtDisplay::showCourtHints(bool show)
{
    for (QLabel *panel : m_courtPanels)
        panel->setToolTip(show ? QStringLiteral("Double click to flash the court lights") : QString());
}

void CourtDisplay::courtsLoaded()
{
    const int n = m_station.parameters.NoOfCourts;
    for (int court = 1; court <= kMaxCourts; ++court) {
        // A court is shown only if its number is within NoOfCourts. Its caption is the trimmed
        // CourtDesc, or "Court N" when that is blank or the station's court list is shorter than
        // the court number.
        const bool visible = court <= n;
        QLabel *panel = m_courtPanels[court];
        panel->setVisible(visible);
        m_activeLabels[court]->setVisible(visible);
        QString caption;
        if (std::size_t(court) <= m_station.courts.size())
            caption = m_station.courts[std::size_t(court - 1)].CourtDesc.trimmed();
        panel->setText(caption.isEmpty() ? QStringLiteral("Court %1").arg(court) : caption);
    }
    applyPanels();
    // The court count may have changed, so the halves and the layout are redone.
    SetupMainGrid();
}

void CourtDisplay::SetupMainGrid()
{
    placeHalves();
    // The model is told how many rows fit, so visibleRows() and the painted rows match.
    m_grid->setRowCount(m_layout.rows);
    // mainGridPlaced is emitted only when there is at least one court.
    if (m_station.parameters.NoOfCourts > 0)
        Q_EMIT mainGridPlaced();
}

void CourtDisplay::placeHalves()
{
    const int w = width();
    const int h = height();
    // The second half is used only with six or more courts and takes half the height, rounded
    // down; for example, h = 401 gives 200 for the second half and 201 for the first.
    const bool lower = m_station.parameters.NoOfCourts >= 6;
    const int lowerHeight = lower ? h / 2 : 0;
    const int upperHeight = h - lowerHeight;
    m_halves[0]->setGeometry(0, 0, w, upperHeight);
    m_halves[1]->setGeometry(0, upperHeight, w, lowerHeight);
    m_halves[1]->setVisible(lower);
    // The layout is computed from the first half's height and the previous layout; both halves
    // share it.
    m_layout = CourtDisplayLayout::SetupMainGrid(m_station.parameters.NoOfCourts, w, upperHeight, m_layout);

    for (int half = 0; half < 2; ++half) {
        QWidget *hw = m_halves[std::size_t(half)];
        const int halfHeight = half == 0 ? upperHeight : lowerHeight;
        m_userLogon[std::size_t(half)]->setGeometry(kLogonPanelLeft, 2, kLogonPanelWidth, kHeadingHeight);
        // The rows start below the heading and state rows, with 2-, 2- and 4-pixel gaps.
        const int rowsTop = 2 + kHeadingHeight + 2 + kStateHeight + 4;
        // The height is clamped at zero for the hidden second half, whose height is 0.
        m_rows[std::size_t(half)]->setGeometry(0, rowsTop, hw->width(), std::max(0, halfHeight - rowsTop - 2));
        m_rows[std::size_t(half)]->update();
    }
    m_logonButton->setGeometry(kLogonPanelLeft, 2 + kHeadingHeight + 2, kLogonPanelWidth, kStateHeight);
    // The exception test label sits at the right edge of the heading row.
    m_testExcept->setGeometry(w - 18, 2, 14, kHeadingHeight);
    // Courts beyond the number in use keep their places.
    for (int court = 1; court <= kMaxCourts; ++court) {
        // With no column width, the court panels keep their last geometry.
        if (m_layout.columnWidth <= 0)
            break;
        const int left = m_layout.left(court);
        m_courtPanels[court]->setGeometry(left, 2, m_layout.columnWidth, kHeadingHeight);
        m_activeLabels[court]->setGeometry(left, 2 + kHeadingHeight + 2, m_layout.columnWidth, kStateHeight);
    }
}

void CourtDisplay::applyPanels()
{
    const QPalette &palette = this->palette();
    for (int court = 1; court <= kMaxCourts; ++court) {
        QLabel *panel = m_courtPanels[court];
        QLabel *active = m_activeLabels[court];
        CourtPanelsModel::Colour colour = CourtPanelsModel::Colour::InfoBackground;
        if (m_panels)
            colour = m_panels->state().CourtPanels[court].colour;
        const QColor face = panelColour(colour, palette);
        // The heading text is navy and the state text black, both on the court's colour.
        setFace(panel, face, QColor(0, 0, 0x80));
        setFace(active, face, QColor(0, 0, 0));
    }
}

void CourtDisplay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each resize redoes the layout and the row count.
    SetupMainGrid();
}

bool CourtDisplay::eventFilter(QObject *watched, QEvent *event)
{
    // Double clicks on a logon panel or a court panel are consumed after the signal is emitted;
    // all other events go on to the default handler.
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (QLabel *logon : m_userLogon)
            if (watched == logon) {
                Q_EMIT userLogonRequested();
                return true;
            }
        const QVariant tag = watched->property("Tag");
        if (tag.isValid()) {
            Q_EMIT courtPanelDoubleClicked(tag.toInt());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
