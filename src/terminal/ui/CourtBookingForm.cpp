/*
 * Runs the booking dialog, which holds a message line, a date panel, a sheet caption, a grid over
 * BookingSheetModel and a row of on-screen keys. bind must come first: it supplies the station,
 * the booking rules, the message timer and the model, and until then most handlers return early.
 * showForMember loads the member and opens either the date list or today's sheet. ENT on the date
 * list calls SetBookingSheet. In the grid, ServiceBookingKey passes ENT to
 * CourtBooking::ServiceEnter and shows the answer, and CLR closes the sheet and returns to the
 * date list. eventFilter delivers ENT and CLR only when the key comes up.
 */
#include "terminal/ui/CourtBookingForm.h"
#include "database/ui/DataGrid.h"

#include "database/Station.h"
#include "terminal/CourtBooking.h"
#include "terminal/ui/BookingSheetModel.h"
#include "terminal/ui/WindowKeyboard.h"
#include "platform/GuardedConnect.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool isClear(int key)
{
    // Both Clear and Escape count as the keypad's CLR.
    return key == Qt::Key_Clear || key == Qt::Key_Escape;
}

bool isEnter(int key)
{
    // Both Return and the keypad's Enter count as ENT.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QString messageStyle(CourtBooking::MessageColour colour)
{
    switch (colour) {
    case CourtBooking::MessageColour::Green:
        return QStringLiteral("color: white; background-color: #008000;");
    case CourtBooking::MessageColour::Maroon:
        return QStringLiteral("color: white; background-color: #800000;");
    case CourtBooking::MessageColour::Red:
        break;
    }
    // Red, and any value the switch does not list, get the red style.
    return QStringLiteral("color: white; background-color: #ff0000;");
}

}  // namespace

CourtBookingForm::CourtBookingForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CourtBookingForm"));
    setWindowTitle(CourtBooking::kCaption);
    resize(782, 513);

    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("BookingLabel"));
    m_label->setWordWrap(true);
    m_label->setMinimumHeight(48);
    QFont bold = m_label->font();
    bold.setBold(true);
    m_label->setFont(bold);
    layout->addWidget(m_label);

    m_datePanel = new QFrame(this);
    m_datePanel->setObjectName(QStringLiteral("BookingDatePanel"));
    m_datePanel->setFrameShape(QFrame::StyledPanel);
    auto *dateLayout = new QVBoxLayout(m_datePanel);
    dateLayout->addWidget(new QLabel(QStringLiteral("Select the date for the booking and press ENTer"), m_datePanel));
    m_dateList = new QListWidget(m_datePanel);
    m_dateList->setObjectName(QStringLiteral("BookingDateList"));
    dateLayout->addWidget(m_dateList);
    layout->addWidget(m_datePanel);

    // The sheet's day inside the window too: a kiosk shows no window title.
    m_sheetCaption = new QLabel(this);
    m_sheetCaption->setObjectName(QStringLiteral("BookingSheetCaption"));
    m_sheetCaption->setFont(bold);
    // Stays hidden until a sheet is open; showSheetCaption shows or hides it.
    m_sheetCaption->hide();
    layout->addWidget(m_sheetCaption);

    m_grid = new QTableView(this);
    DataGrid::useSelectionColours(m_grid);
    m_grid->setObjectName(QStringLiteral("BookingGrid"));
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    // A stretch factor of 1 gives the grid all the height the other rows leave over.
    layout->addWidget(m_grid, 1);

    // The on-screen keys for a terminal with a touch screen: A up, B right, C left, DOT down,
    // CLR and ENT, as on the keypad.
    auto *keys = new QHBoxLayout;
    const struct {
        int keyNumber;
        const char *caption;
        const char *name;
    } onScreen[] = {{4, "A  \u2191", "ArrowUp"},    {12, "C  \u2190", "ArrowLeft"}, {8, "B  \u2192", "ArrowRight"},
                    {16, ".  \u2193", "ArrowDown"}, {13, "CLR", "KeyPanelCLR"},     {15, "ENT", "KeyPanelENT"}};
    for (const auto &k : onScreen) {
        auto *button = new QPushButton(QString::fromUtf8(k.caption), this);
        button->setObjectName(QString::fromLatin1(k.name));
        // The "tag" property holds the keypad key number that a click sends.
        button->setProperty("tag", k.keyNumber);
        // The buttons never take the focus, so the keystroke they cause still reaches the grid or
        // the date list.
        button->setFocusPolicy(Qt::NoFocus);
        const int keyNumber = k.keyNumber;
        // A click does not act here: it goes through the AddWINKey hook. With an empty hook,
        // nothing happens.
        connectGuarded(button, &QPushButton::clicked, this, [this, keyNumber] { KeyPanelClick(keyNumber); });
        keys->addWidget(button);
    }
    layout->addLayout(keys);

    m_dateList->installEventFilter(this);
    m_grid->installEventFilter(this);
    // The filter on the dialog itself swallows Enter and Esc, so Qt's accept or reject never
    // closes the window.
    installEventFilter(this);  // the dialog's own Enter and Esc too
    m_keyboard = new WindowKeyboard(this);
    // A double-click in the grid counts as ENT on the current cell.
    connectGuarded(m_grid, &QTableView::doubleClicked, this, [this] { ServiceBookingKey(Qt::Key_Return); });
    connectGuarded(m_dateList, &QListWidget::itemDoubleClicked, this, [this] { BookingDateListKey(Qt::Key_Return); });
    // Nothing is bound yet at this point, so only the hint text and its style are set.
    ResetBookingMessage();
}

CourtBookingForm::~CourtBookingForm() = default;

void CourtBookingForm::KeyPanelClick(int keyNumber)
{
    // Table 4 is the keypad key table that the header names for these keys.
    m_hooks.AddWINKey(keyNumber, 4);
}

void CourtBookingForm::bind(Station &station, CourtBooking &booking, TimerFactory timers)
{
    m_station = &station;
    m_booking = &booking;
    // Uses the factory's timer when one is given, otherwise a QtIntervalTimer.
    m_messageTimer = timers ? timers() : std::make_unique<QtIntervalTimer>();
    m_model = new BookingSheetModel(station, booking, this);
    m_grid->setModel(m_model);
    // layoutColumns returns at once until the model exists, so the first layout happens here.
    layoutColumns();
}

void CourtBookingForm::setBookingDates(const QStringList &dates, int panelHeight)
{
    m_dateList->clear();
    m_dateList->addItems(dates);
    // A height of 0 or less leaves the panel's maximum height unchanged.
    if (panelHeight > 0)
        m_datePanel->setMaximumHeight(panelHeight);
    // Selecting the first line means ENT with no arrow press opens the first listed day.
    if (!dates.isEmpty())
        m_dateList->setCurrentRow(0);
}

bool CourtBookingForm::showForMember(int memberNo, bool gridFirst)
{
    // The call returns false and the window stays hidden when the form is unbound or the member
    // cannot be loaded.
    if (!m_booking || !m_booking->LoadMember(memberNo))
        return false;
    m_messageCode = BookingMessage::None;
    // The log-on window stops staying on top, so that this window can show above it.
    m_hooks.LogonStaysOnTop(false);
    show();
    // While the user interface is locked, gridFirst is ignored and the member goes through the
    // date list.
    if (gridFirst && !(m_station && m_station->UserInterfaceLocked)) {
        m_datePanel->hide();
        SetBookingSheet(0);
    } else {
        showDatePanel();
    }
    // The keyboard is taken after show(), once the window exists on screen.
    m_keyboard->take();
    return true;
}

void CourtBookingForm::hideForTimeout()
{
    hide();
}

// The window's focused input, also while the window is not the active one (without a window
// manager it may not be yet).
bool CourtBookingForm::gridFocused() const
{
    // hasFocus() needs the window to be active, so the window's focus widget covers the case where
    // it is not.
    return m_grid->hasFocus() || (isVisible() && focusWidget() == m_grid);
}

bool CourtBookingForm::dateListFocused() const
{
    return m_dateList->hasFocus() || (isVisible() && focusWidget() == m_dateList);
}

BookingMessage CourtBookingForm::messageCode() const
{
    return m_messageCode;
}

// --- the message line ---

void CourtBookingForm::ShowBookingMessage(BookingMessage message)
{
    // None is never shown; ResetBookingMessage returns to the normal text.
    if (!m_booking || message == BookingMessage::None)
        return;
    m_messageCode = message;
    // The message code is also stored in the booking's flags, next to the text those flags hold.
    m_booking->BookingFlags().MessageCode = message;
    const float cancelTime = m_station ? m_station->parameters.CancelTime : 0.0f;
    m_label->setText(CourtBooking::MessageText(message, m_booking->BookingFlags().Message, cancelTime));
    m_label->setStyleSheet(messageStyle(CourtBooking::MessageBackground(message)));
    // Each message restarts the timer for its own length, for example 5 seconds gives 5000 ms.
    // When the timer fires, MessageTimerTimer puts the hint back.
    if (m_messageTimer)
        m_messageTimer->start(CourtBooking::MessageSeconds(message) * 1000, [this] { MessageTimerTimer(); });
}

void CourtBookingForm::ResetBookingMessage()
{
    m_messageCode = BookingMessage::None;
    if (m_booking)
        m_booking->BookingFlags().MessageCode = BookingMessage::None;
    if (m_messageTimer)
        m_messageTimer->stop();
    m_label->setText(CourtBooking::kHint);
    m_label->setStyleSheet(QStringLiteral("color: #008080; background-color: palette(button);"));
}

void CourtBookingForm::MessageTimerTimer()
{
    ResetBookingMessage();
}

void CourtBookingForm::showSheetCaption()
{
    const bool open = m_booking && m_booking->sheetOpen();
    // With no open sheet, the generic caption goes to the title and the label inside the window is
    // hidden.
    const QString caption = open ? m_booking->Caption() : CourtBooking::kCaption;
    setWindowTitle(caption);
    m_sheetCaption->setText(caption);
    m_sheetCaption->setVisible(open);
}

// --- the date list ---

void CourtBookingForm::showDatePanel()
{
    m_datePanel->show();
    // The focus moves to the list so that its keys go through eventFilter to BookingDateListKey.
    m_dateList->setFocus();
}

void CourtBookingForm::BookingDateListKey(int key)
{
    if (isEnter(key)) {
        // Only a listed date opens: a member with no booking days books nothing.
        if (m_dateList->count() == 0)
            return;
        m_datePanel->hide();
        // The selected row is used as the day offset from today, so row 2 opens today plus two
        // days. No selection opens today.
        SetBookingSheet(m_dateList->currentRow() < 0 ? 0 : m_dateList->currentRow());
    } else if (isClear(key)) {
        m_datePanel->hide();
        ResetBookingMessage();
        // CLR on the date list closes the whole window, and hideEvent does the rest of the
        // clean-up.
        hide();
    }
}

void CourtBookingForm::SetBookingSheet(int dayIndex)
{
    if (!m_booking || !m_station)
        return;
    const DateTime now = m_station->clock().now();
    // Adds the offset to today's date, which drops the current time of day.
    const DateTime date = now.date().addDays(dayIndex);
    m_booking->SetBookingSheet(date);
    // The caption, the column layout and the model reset follow the loading of the sheet, so the
    // grid shows the new day.
    showSheetCaption();
    layoutColumns();
    m_model->reload();
    // The cursor starts at the first slot after the current clock time, placed on the chosen day.
    const int row = m_booking->FirstSlotAfter(date.addDays(now.timeOfDay().days()));
    int column = 0;
    // The cursor goes to the first name column, or column 0 if the layout has none.
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (m_model->nameColumnCourt(c) > 0) {
            column = c;
            break;
        }
    placeCursor(row, column);
    m_grid->setFocus();
}

// --- the grid ---

void CourtBookingForm::placeCursor(int row, int column)
{
    // A negative row or an out-of-range column leaves the cursor where it is.
    if (row < 0 || column < 0 || column >= m_model->columnCount())
        return;
    const QModelIndex index = m_model->index(row, column);
    m_grid->setCurrentIndex(index);
    m_grid->scrollTo(index, QAbstractItemView::PositionAtTop);
}

void CourtBookingForm::selectNameColumn(int step)
{
    const QModelIndex current = m_grid->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const int last = m_model->columnCount() - 1;
    int column = current.isValid() ? current.column() : 0;
    // The first step is clamped to the layout's columns.
    column = std::clamp(column + step, 0, last);
    // Only the court-name columns take the selection.
    while (column > 0 && column < last && m_model->nameColumnCourt(column) == 0)
        column += step;
    if (m_model->nameColumnCourt(column) == 0)
        column = step < 0 ? 1 : current.column();
    placeCursor(row, std::clamp(column, 0, last));
}

void CourtBookingForm::ServiceBookingKey(int key)
{
    if (!m_booking)
        return;
    // Any key handled in the grid clears the message line first.
    ResetBookingMessage();
    if (key == Qt::Key_Right || key == Qt::Key_Left) {
        selectNameColumn(key == Qt::Key_Right ? 1 : -1);
        return;
    }
    if (isClear(key)) {
        m_booking->CloseSheet();
        showSheetCaption();
        m_model->reload();
        showDatePanel();
        return;
    }
    if (!isEnter(key))
        return;
    const QModelIndex current = m_grid->currentIndex();
    const int court = m_model->nameColumnCourt(current.column());
    // Only a valid cell in a name column can be booked or cancelled.
    if (!current.isValid() || court == 0)
        return;
    const int row = current.row();
    const BookingMessage message = m_booking->ServiceEnter(row, court);
    // The reset clears the view's current index, so the cursor is put back on the same cell.
    m_model->reload();
    placeCursor(row, current.column());
    ShowBookingMessage(message);
}

bool CourtBookingForm::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    // Only key presses and releases are handled here; every other event goes on to QDialog.
    if (!press && event->type() != QEvent::KeyRelease)
        return QDialog::eventFilter(watched, event);
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    const int key = keyEvent->key();
    // ENT and CLR act when the key comes up (their press is taken here); a key held down does
    // not repeat them.
    const bool actsOnRelease = isEnter(key) || isClear(key);
    // ENT and CLR act on a release that is not an auto-repeat. Every other key acts on its press.
    const bool acts = actsOnRelease ? !press && !keyEvent->isAutoRepeat() : press;
    if (watched == m_grid) {
        // The grid swallows ENT, CLR, Left and Right, both press and release, so the view's own
        // handling of these keys never runs.
        if (actsOnRelease || key == Qt::Key_Left || key == Qt::Key_Right) {
            if (acts)
                ServiceBookingKey(key);
            return true;
        }
        if (press)
            ResetBookingMessage();
    } else if (watched == m_dateList && actsOnRelease) {
        if (acts)
            BookingDateListKey(key);
        return true;
    } else if (watched == this && actsOnRelease) {
        // Swallowing ENT and CLR at the dialog keeps them from accepting or rejecting it.
        return true;  // not the dialog's own accept or reject
    }
    return QDialog::eventFilter(watched, event);
}

// --- showing and hiding ---

void CourtBookingForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // A hide that comes from the window system keeps the sheet and the message as they are.
    if (event->spontaneous())
        return;
    m_keyboard->cancel();
    if (m_booking)
        m_booking->CloseSheet();  // a start mark without its end goes
    if (m_model)
        m_model->reload();
    ResetBookingMessage();
    showSheetCaption();
    // Gives the log-on window back its place on top and rebuilds the member options at their main
    // level.
    m_hooks.LogonStaysOnTop(true);
    m_hooks.SetupMemberOptions(0);
}

void CourtBookingForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The columns depend on the viewport width, so every resize lays them out again.
    layoutColumns();
}

void CourtBookingForm::layoutColumns()
{
    if (!m_model)
        return;
    const QModelIndex current = m_grid->currentIndex();
    m_model->setGridWidth(m_grid->viewport()->width());
    const auto &columns = m_model->columns();
    for (int c = 0; c < int(columns.size()); ++c)
        m_grid->setColumnWidth(c, columns[std::size_t(c)].Width);
    // setGridWidth resets the model and loses the current index, so the index saved before it is
    // restored.
    if (current.isValid())
        placeCursor(current.row(), current.column());
}
