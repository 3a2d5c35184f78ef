#pragma once

#include "platform/Hook.h"
#include "platform/IntervalTimer.h"
#include "terminal/CourtBooking.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QListWidget;
class QTableView;
class BookingSheetModel;
class Station;
class WindowKeyboard;

// The terminal's booking window, driven with the player keypad: a day's booking slots, booked and
// cancelled with ENT. The date list picks the day (ENT loads it, CLR closes the window); in the
// grid the arrows move over the slots (left and right from court to court), ENT books or cancels
// the slot and CLR goes back to the date list. ENT and CLR act as the key comes up, so no part of
// a key that closes the window reaches the log-on window below it. The rules are CourtBooking's;
// the window shows its answers on the message line in their colours for their times.
// Created hidden at start-up, after the main window and the data module.
class CourtBookingForm : public QDialog {
    Q_OBJECT
public:
    using TimerFactory = std::function<std::unique_ptr<IntervalTimer>()>;

    // What the terminal does around the window; each may be left empty.
    struct Hooks {
        // The log-on window stops (false) or goes back to (true) staying on top.
        Hook<void(bool stayOnTop)> LogonStaysOnTop{"LogonStaysOnTop"};
        // The member option menu is built again (with 0: its main level) when the window closes.
        Hook<void(int mode)> SetupMemberOptions{"SetupMemberOptions"};
        // An on-screen key was clicked: its keystroke (key table 4 of the keypads) is sent to
        // this window.
        Hook<void(int keyNumber, int table)> AddWINKey{"AddWINKey"};
        auto all() { return listHooks(*this, LogonStaysOnTop, SetupMemberOptions, AddWINKey); }
    };

    explicit CourtBookingForm(QWidget *parent = nullptr);
    ~CourtBookingForm() override;

    // Joins the window to the booking rules of its station. `timers` makes the message line's
    // timer (default: a Qt timer).
    void bind(Station &station, CourtBooking &booking, TimerFactory timers = {});
    Hooks &hooks() { return m_hooks; }

    // The date list's lines ("Wednesday - 10/12/2025" ...), from today on.
    void setBookingDates(const QStringList &dates, int panelHeight);
    // Opens the window for a logged-on member. With `gridFirst` (one day listed) today's sheet is
    // loaded at once and the grid has the focus; otherwise the member first picks a date.
    bool showForMember(int memberNo, bool gridFirst);
    // The terminal's idle time-out (only when the window is the active form) or the end of day.
    void hideForTimeout();

    // --- what the keypad routing and the tests see ---
    QTableView *bookingGrid() const { return m_grid; }
    QListWidget *bookingDateList() const { return m_dateList; }
    QFrame *bookingDatePanel() const { return m_datePanel; }
    QLabel *bookingLabel() const { return m_label; }
    // The open sheet's day ("Court Bookings for " + weekday + date), shown in the window.
    QLabel *sheetCaption() const { return m_sheetCaption; }
    bool gridFocused() const;
    bool dateListFocused() const;
    // The message shown (None: the normal text).
    BookingMessage messageCode() const;

    // The message line.
    void ShowBookingMessage(BookingMessage message);
    void ResetBookingMessage();
    void MessageTimerTimer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void SetBookingSheet(int dayIndex);
    void showSheetCaption();
    void ServiceBookingKey(int key);
    // The on-screen keys: their Tag is the keypad key number.
    void KeyPanelClick(int keyNumber);
    void BookingDateListKey(int key);
    void showDatePanel();
    void layoutColumns();
    void placeCursor(int row, int column);
    void selectNameColumn(int step);

    Station *m_station = nullptr;
    CourtBooking *m_booking = nullptr;
    Hooks m_hooks;
    std::unique_ptr<IntervalTimer> m_messageTimer;
    BookingSheetModel *m_model = nullptr;
    QFrame *m_datePanel = nullptr;
    QListWidget *m_dateList = nullptr;
    QTableView *m_grid = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_sheetCaption = nullptr;
    BookingMessage m_messageCode = BookingMessage::None;
    WindowKeyboard *m_keyboard = nullptr;
};
