#pragma once

#include "app/CourtDisplayLayout.h"
#include "database/CourtNumbers.h"
#include "courts/BookingGridModel.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <vector>

class CourtCaptions;
class CourtPanelsModel;
class Dataset;
class QLabel;
class QPushButton;
class Station;

// The court display of the Courts page: two halves, courts 1 to 5 on top and 6 to 10 below (the
// lower half only from 6 courts on). Each half has a heading row of court panels ("Court 1" ..,
// or the court's name; a double click asks to flash a lit court), a row of court state panels
// (the running session: member, opponents, start and end), and today's booking rows from the
// booking display query: per row the slot's start and tariff period, and per court the booked
// member in the colours of the slot.
//
// While the club database is not there for the station the booking rows show what was last read
// (the current slot following the time), hatched and marked as not current.
//
// The panels' colours (lit, overridden) and the state captions come from the court panels model
// and the captions of the session logic when they are bound; without them the courts show as
// dark and free.
class CourtDisplay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeadingHeight = 26;
    static constexpr int kStateHeight = 52;
    static constexpr int kTimePanelHeight = 20;

    // `bookings` is the data module's booking display query (today's BOOKFILE rows).
    CourtDisplay(Station &station, Dataset &bookings, QWidget *parent = nullptr);
    ~CourtDisplay() override;

    // The panels' colours and the session captions (not owned; null: none).
    void bindPanels(CourtPanelsModel *panels);
    void bindCaptions(CourtCaptions *captions);

    // The courts were loaded: captions of the court panels, the visible courts, the time and
    // period panels, then the layout (SetupCourts' last steps, SetupMainGrid, SetPanelTops).
    void courtsLoaded();
    // Places every column and row for the window's size and the number of courts.
    void SetupMainGrid();
    // The hints of the court panels (shown on the master only).
    void showCourtHints(bool show);
    // Empties the state captions and the user-log-on panels' texts (the window's creation).
    void clearPanels();

    const CourtDisplayLayout &layout() const { return m_layout; }
    QWidget *upperHalf() const { return m_halves[0]; }
    QWidget *lowerHalf() const { return m_halves[1]; }
    // Court n's heading panel (Court1Panel ..), state panel (Court1ActiveLabel ..) and its
    // play-time column in the booking rows (left edge and width).
    QLabel *courtPanel(int court) const;
    QLabel *courtActiveLabel(int court) const;
    QRect playTimeRect(int court, int row) const;
    // The user-log-on panel of a half (0 upper, 1 lower) and the terminal log-on button.
    QLabel *userLogonPanel(int half) const { return m_userLogon[std::size_t(half)]; }
    QPushButton *logonButton() const { return m_logonButton; }
    // The exception test panel, 18 pixels from the right edge of the upper heading.
    QLabel *testExceptPanel() const { return m_testExcept; }
    // The booking rows shown in each half; the first data row shown.
    int bookingRows() const { return m_layout.rows; }
    int topRow() const;
    // What the booking rows show.
    BookingGridModel &bookingGrid() const { return *m_grid; }
    // Paints the booking rows again when what they show has changed, or whether it is current
    // (the club database went or came back).
    void refreshBookingRows();
    // The note on the booking rows while they show what was last read.
    static const QString kNotCurrentText;

Q_SIGNALS:
    // A double click on a user-log-on panel: the operator log-in.
    void userLogonRequested();
    // A double click on a court panel (its court number).
    void courtPanelDoubleClicked(int court);
    // The columns and rows were placed again (the booking rows are then brought up to date).
    void mainGridPlaced();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class BookingRows;
    void placeHalves();
    void applyPanels();

    Station &m_station;
    QPointer<CourtPanelsModel> m_panels;
    QPointer<CourtCaptions> m_captions;
    CourtDisplayLayout m_layout;
    std::array<QWidget *, 2> m_halves{};
    std::array<QLabel *, 2> m_userLogon{};
    std::array<BookingRows *, 2> m_rows{};
    CourtArray<QLabel *> m_courtPanels{};
    CourtArray<QLabel *> m_activeLabels{};
    QPushButton *m_logonButton = nullptr;
    QLabel *m_testExcept = nullptr;
    BookingGridModel *m_grid = nullptr;
    // What the booking rows showed when they were last asked to repaint.
    std::vector<BookingGridModel::Row> m_shownRows;
    bool m_shownCurrent = true;
    bool m_rowsPainted = false;
};
