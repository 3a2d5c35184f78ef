/*
 * Tests the court booking window and the member lights account window by posting keys as the
 * keypad delivers them. BookingWindowTest builds a CourtBookingForm bound to the fixture's
 * station, booking and fake timers. It records the LogonStaysOnTop and SetupMemberOptions hook
 * calls and offers three booking dates. Tests then check focus, titles, message text and colour,
 * the stored slots, and when timed messages clear, which they control by advancing the fake
 * timers. AccountWindowTest binds a PlayerAccountForm to a PlayerAccount over the fixture's data.
 * The picture tests save each window and expect the returned list of cut texts to be empty.
 */
#include "terminal/BookingFixture.h"

#include "database/Dataset.h"
#include "terminal/PlayerAccount.h"
#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/PlayerAccountForm.h"
#include "support/ReadBlocker.h"
#include "ui/TextFit.h"

#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

// A keystroke as the keypad routing delivers it: press and release to the window's focused widget.
void key(QWidget *window, int k)
{
    // Keys go to the focused widget so that the date list or grid handles them; when nothing has
    // focus they fall back to the window itself.
    QWidget *receiver = window->focusWidget() ? window->focusWidget() : window;
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyPress, k, Qt::NoModifier));
    QCoreApplication::postEvent(receiver, new QKeyEvent(QEvent::KeyRelease, k, Qt::NoModifier));
    // Posted events are delivered only when the loop runs, so processing them here lets the very
    // next assertion see the key's effect.
    QCoreApplication::processEvents();
}

}  // namespace

class BookingWindowTest : public BookingFixture {
protected:
    void SetUp() override
    {
        BookingFixture::SetUp();
        // After a fatal fixture failure its members may be unusable, so the form is not built.
        if (HasFatalFailure())
            return;
        form = std::make_unique<CourtBookingForm>();
        form->bind(station, *booking, timers.factory());
        // Each call is recorded in order: the first test expects false when the window opens and
        // true once it closes.
        form->hooks().LogonStaysOnTop = [this](bool onTop) { onTopCalls << onTop; };
        form->hooks().SetupMemberOptions = [this](int mode) { menus << mode; };
        // The first date is the one the tests treat as today: a one-day member opens its sheet
        // directly.
        form->setBookingDates({QStringLiteral("Tuesday - 09/12/2025"), QStringLiteral("Wednesday - 10/12/2025"),
                               QStringLiteral("Thursday - 11/12/2025")},
                              0);
    }
    void TearDown() override
    {
        // The form goes first because it was bound to the fixture's station and booking, which the
        // fixture tears down next.
        form.reset();
        BookingFixture::TearDown();
    }
    QString label() const { return form->bookingLabel()->text(); }

    std::unique_ptr<CourtBookingForm> form;
    QList<bool> onTopCalls;
    QList<int> menus;
};

TEST_F(BookingWindowTest, DateListGridBookingCancellingAndClrByKeys)
{
    ASSERT_TRUE(form->showForMember(kAdams, false));
    EXPECT_TRUE(form->bookingDatePanel()->isVisible());
    EXPECT_EQ(form->focusWidget(), form->bookingDateList());
    EXPECT_EQ(onTopCalls, QList<bool>{false});

    key(form.get(), Qt::Key_Down);
    // Down then Return picks the second date (Wednesday), which the slot helpers address as day 1.
    key(form.get(), Qt::Key_Return);
    EXPECT_FALSE(form->bookingDatePanel()->isVisible());
    EXPECT_EQ(form->focusWidget(), form->bookingGrid());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Court Bookings for Wednesday  10/12/2025"));
    // On the first slot after the time of day (12:40), on court 1's name column.
    QModelIndex at = form->bookingGrid()->currentIndex();
    EXPECT_EQ(booking->rows()[std::size_t(at.row())].StartTime[1].toHHMM(), QStringLiteral("12:40"));
    EXPECT_EQ(at.column(), 1);

    key(form.get(), Qt::Key_Left);  // stays on the first court
    EXPECT_EQ(form->bookingGrid()->currentIndex().column(), 1);
    key(form.get(), Qt::Key_Right);
    EXPECT_EQ(form->bookingGrid()->currentIndex().column(), 2);
    // Column 2 is court 2, named Glass in the label, so the booking lands in PlayerNo_2 of day 1
    // at 12:40.
    key(form.get(), Qt::Key_Return);
    EXPECT_EQ(label(), QStringLiteral("Booking Complete\n10/12/2025 12:40:00 at Glass"));
    EXPECT_TRUE(form->bookingLabel()->styleSheet().contains(QStringLiteral("#008000")));
    EXPECT_EQ(slot(1, 12, 40, "PlayerNo_2").toInt(), kAdams);
    EXPECT_EQ(form->bookingGrid()->model()->data(form->bookingGrid()->currentIndex()).toString(),
              QStringLiteral("P Adams"));
    // A completed booking's message lasts exactly 2000 ms: at 1999 it is still shown, and at 2000
    // the hint is back.
    timers.advanceMs(1999);
    EXPECT_EQ(form->messageCode(), BookingMessage::BookingComplete);
    timers.advanceMs(1);
    EXPECT_EQ(label(), CourtBooking::kHint);

    // Return on a slot the member already holds cancels it rather than booking again.
    key(form.get(), Qt::Key_Return);
    EXPECT_TRUE(label().startsWith(QStringLiteral("Cancellation Complete\n")));
    EXPECT_TRUE(form->bookingLabel()->styleSheet().contains(QStringLiteral("#800000")));
    EXPECT_EQ(slot(1, 12, 40, "PlayerNo_2").toInt(), 0);
    key(form.get(), Qt::Key_Down);  // any key puts the normal text back
    EXPECT_EQ(label(), CourtBooking::kHint);

    key(form.get(), Qt::Key_Clear);  // CLR: back to the date list
    EXPECT_EQ(form->windowTitle(), CourtBooking::kCaption);
    EXPECT_TRUE(form->bookingDatePanel()->isVisible());
    EXPECT_EQ(form->focusWidget(), form->bookingDateList());
    key(form.get(), Qt::Key_Escape);  // CLR in the date list closes the window
    EXPECT_FALSE(form->isVisible());
    // Closing asked once for the member options in mode 0.
    EXPECT_EQ(menus, QList<int>{0});
    EXPECT_EQ(onTopCalls, (QList<bool>{false, true}));
}

TEST_F(BookingWindowTest, RefusalsShowRedForFiveSeconds)
{
    // Giving the 13:20 slot on court 1 of today the period code 0 makes booking it fail as an
    // undefined period.
    setSlot(0, 13, 20, "BookCode1", 0);
    ASSERT_TRUE(form->showForMember(kAdams, true));  // one day: today's sheet at once
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Court Bookings for Tuesday  09/12/2025"));
    EXPECT_EQ(form->focusWidget(), form->bookingGrid());
    key(form.get(), Qt::Key_Down);  // 12:40 -> 13:20
    key(form.get(), Qt::Key_Return);
    EXPECT_EQ(label(), QStringLiteral("Booking Failed - Undefined period type for session"));
    EXPECT_TRUE(form->bookingLabel()->styleSheet().contains(QStringLiteral("#ff0000")));
    // Red refusals last 5000 ms, against 2000 for the green completion.
    timers.advanceMs(4999);
    EXPECT_EQ(form->messageCode(), BookingMessage::UndefinedPeriod);
    timers.advanceMs(1);
    EXPECT_EQ(form->messageCode(), BookingMessage::None);
    // A restricted start time is unreadable: button face on button face.
    const QModelIndex start = form->bookingGrid()->model()->index(form->bookingGrid()->currentIndex().row(), 0);
    EXPECT_EQ(start.data(Qt::BackgroundRole), start.data(Qt::ForegroundRole));
}

TEST_F(BookingWindowTest, TheTimeOutRemovesAHalfMadeBlockBooking)
{
    // With BlockBook set, Green's first ENT only marks the start of a block with kStartMark.
    member(kGreen, "BlockBook", 1);
    reload();
    ASSERT_TRUE(form->showForMember(kGreen, true));
    key(form.get(), Qt::Key_Return);
    ASSERT_EQ(slot(0, 12, 40, "PlayName_1").toString(), CourtBooking::kStartMark);
    // The timeout clears the half-made block's start mark and puts the caption back.
    form->hideForTimeout();
    EXPECT_EQ(slot(0, 12, 40, "PlayName_1").toString(), QString());
    EXPECT_EQ(form->windowTitle(), CourtBooking::kCaption);
}

// Another program holds the club database through the commit of a booking, a cancellation and
// each step of a block booking: the message line says in red that it could not be done, the
// logbook keeps one line for each, and nothing of it is kept; a block booking's start mark made
// before stays for the next try.
TEST_F(BookingWindowTest, ARefusedWriteIsToldInRedAndKeepsNothing)
{
    member(kGreen, "BlockBook", 1);
    setup("CANCELTIME", 0);
    reload();
    // The snapshot covers booking rows, member credits and the lights account count, so equality
    // before and after shows that nothing was written.
    const auto clubState = [this] {
        return club->strings(
                   QStringLiteral("SELECT CAST(\"Id\" AS TEXT) || ':' || COALESCE(\"PlayName_1\", '') || ':' || "
                                  "CAST(COALESCE(\"PlayerNo_1\", 0) AS INTEGER) || ':' || COALESCE(\"AutoCode1\", 0) "
                                  "FROM \"BOOKFILE\" ORDER BY \"Id\""))
               + club->strings(QStringLiteral(
                   "SELECT CAST(\"Mem_No\" AS INTEGER) || ':' || \"S_Credit\" FROM \"CLUBLIST\" ORDER BY \"Id\""))
               + club->strings(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\""));
    };
    // Counts the logbook lines for one refusal text; the pattern allows any member number and any
    // detail in brackets.
    const auto refusedLines = [this](const QString &what) {
        return club
            ->value(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Description\" LIKE ?"),
                    {QStringLiteral("%Terminal write refused for member %: ") + what + QStringLiteral(" [%")})
            .toInt();
    };
    // ENT on the grid's current slot while the database refuses writes.
    const auto refusedEnter = [this, &clubState] {
        const QStringList before = clubState();
        // The blocker holds writes to the courts file, and its release is tied to the station's
        // refusal line reaching the logbook.
        ReadBlocker other(folder.courtsFile());
        other.holdWrites();
        other.releaseOnLogbookLine(station, QStringLiteral("Terminal write refused for member "));
        key(form.get(), Qt::Key_Return);
        other.release();
        // noticed() confirms the ENT really tried to write against the block rather than skipping
        // the write.
        EXPECT_TRUE(other.noticed());
        EXPECT_EQ(clubState(), before);
        EXPECT_TRUE(form->bookingLabel()->styleSheet().contains(QStringLiteral("#ff0000")));
    };

    ASSERT_TRUE(form->showForMember(kAdams, true));  // today, on 12:40 at Centre
    refusedEnter();
    EXPECT_EQ(label(), QStringLiteral("The booking could not be made - please try again"));
    EXPECT_EQ(refusedLines(QStringLiteral("The booking could not be made")), 1);
    EXPECT_TRUE(fees(kAdams, CourtBooking::kBookingFeeType).isEmpty());
    // The refused booking is not counted in the member's daily count either.
    EXPECT_EQ(booking->BookingFlags().DailyCount[1], 0);

    // With writes free again, the same ENT books the slot, which the next refusal then tries to
    // cancel.
    key(form.get(), Qt::Key_Return);
    ASSERT_EQ(form->messageCode(), BookingMessage::BookingComplete);
    refusedEnter();
    EXPECT_EQ(label(), QStringLiteral("The booking could not be cancelled - please try again"));
    EXPECT_EQ(refusedLines(QStringLiteral("The booking could not be cancelled")), 1);
    EXPECT_EQ(slot(0, 12, 40, "PlayerNo_1").toInt(), kAdams);
    // The refused cancellation leaves the daily count at 1 and the slot his.
    EXPECT_EQ(booking->BookingFlags().DailyCount[1], 1);
    key(form.get(), Qt::Key_Return);
    ASSERT_EQ(form->messageCode(), BookingMessage::CancellationComplete);
    // The first Escape goes from the grid back to the date list; the second closes the window.
    key(form.get(), Qt::Key_Escape);
    key(form.get(), Qt::Key_Escape);
    ASSERT_FALSE(form->isVisible());

    // The block booking: its start refused, then made; its end refused, then made.
    ASSERT_TRUE(form->showForMember(kGreen, true));
    // The block's start itself is refused, so no start mark is left.
    refusedEnter();
    EXPECT_EQ(label(), QStringLiteral("The block booking could not be made - please try again"));
    EXPECT_FALSE(booking->BlockBooking().startMarked());
    key(form.get(), Qt::Key_Return);
    ASSERT_EQ(slot(0, 12, 40, "PlayName_1").toString(), CourtBooking::kStartMark);
    key(form.get(), Qt::Key_Down);
    refusedEnter();
    // The count is 2 because the refused start and the refused end log the same text.
    EXPECT_EQ(refusedLines(QStringLiteral("The block booking could not be made")), 2);
    // The start mark made before the refused end stays for the next try.
    EXPECT_TRUE(booking->BlockBooking().startMarked());
    key(form.get(), Qt::Key_Return);
    // The completed block fills both 12:40 and 13:20 and replaces the start mark with the member's
    // name.
    EXPECT_EQ(slot(0, 12, 40, "PlayerNo_1").toInt(), kGreen);
    EXPECT_EQ(slot(0, 13, 20, "PlayerNo_1").toInt(), kGreen);
    EXPECT_EQ(slot(0, 12, 40, "PlayName_1").toString(), QStringLiteral("R Green"));
}

class AccountWindowTest : public BookingFixture {
protected:
    void SetUp() override
    {
        BookingFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The account is built on the fixture's data; TearDown frees the form before the account
        // it is bound to.
        account = std::make_unique<PlayerAccount>(*data);
        form = std::make_unique<PlayerAccountForm>();
        form->bind(*account);
        form->hooks().SetupMemberOptions = [this](int mode) { menus << mode; };
    }
    void TearDown() override
    {
        form.reset();
        account.reset();
        BookingFixture::TearDown();
    }
    QList<int> shownMembers()
    {
        QList<int> out;
        QAbstractItemModel *m = form->accountGrid()->model();
        Dataset &t = account->AccountTable();
        // Reads the member number of the account table's row with the same index as each grid row,
        // which relies on the grid showing the table's rows in order.
        const int memNo = t.fieldByName(QStringLiteral("Mem_No")).index();
        for (int r = 0; r < m->rowCount(); ++r)
            out << t.valueAt(r, memNo).toInt();
        return out;
    }

    std::unique_ptr<PlayerAccount> account;
    std::unique_ptr<PlayerAccountForm> form;
    QList<int> menus;
};

TEST_F(AccountWindowTest, ShowsTheMembersStatementAndClosesWithClr)
{
    // A filter for another member is left on the table, yet the window must show only Adams's
    // rows.
    data->PlayerLightsAccountTable().setFilterText(QStringLiteral("[Mem_No] = 20001"));
    data->PlayerLightsAccountTable().setFiltered(true);
    // This one posting gives Adams two statement rows: a payment and a session.
    ASSERT_TRUE(charging->PostCharges(kAdams, 2, -3.2, 1, 1, QStringLiteral("System"), true, clock.now()));

    form->showForMember(kAdams, QStringLiteral("P Adams"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Member Lights Account - P Adams"));
    QAbstractItemModel *model = form->accountGrid()->model();
    ASSERT_EQ(model->columnCount(), 8);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Time"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Item Description"));
    EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Operator"));
    EXPECT_EQ(shownMembers(), (QList<int>{kAdams, kAdams}));
    // The last row is selected on opening.
    EXPECT_EQ(form->accountGrid()->currentIndex().row(), 1);

    key(form.get(), Qt::Key_Up);
    EXPECT_EQ(form->accountGrid()->currentIndex().row(), 0);

    // New charges while the window is open: the member's shows and becomes the selected row.
    ASSERT_TRUE(charging->PostCharges(kBrown, 1, -2.0, 1, 1, QStringLiteral("System"), true, clock.now()));
    // Brown's charge stays out of the view, while Adams's new row appears and becomes current as
    // row 2.
    ASSERT_TRUE(charging->PostCharges(kAdams, 1, -1.0, 1, 1, QStringLiteral("System"), true, clock.now()));
    EXPECT_EQ(shownMembers(), (QList<int>{kAdams, kAdams, kAdams}));
    EXPECT_EQ(form->accountGrid()->currentIndex().row(), 2);

    // CLR hides the window, restores its caption and asks for the options menu in mode 0.
    key(form.get(), Qt::Key_Clear);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), PlayerAccountForm::kCaption);
    EXPECT_EQ(menus, QList<int>{0});
}

// Pictures of the two windows at their size, with every text readable whole.
TEST_F(BookingWindowTest, PictureOfTheBookingWindow)
{
    ASSERT_TRUE(form->showForMember(kAdams, false));
    QStringList cut = savePicture(form.get(), QStringLiteral("10-terminal-booking-dates"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    EXPECT_FALSE(form->sheetCaption()->isVisible());
    key(form.get(), Qt::Key_Return);  // today's sheet
    ASSERT_TRUE(form->bookingGrid()->isVisible());
    // The day shows inside the window, which a kiosk shows without a title.
    EXPECT_TRUE(form->sheetCaption()->isVisible());
    // The in-window caption repeats the title, since the title bar may not be shown.
    EXPECT_EQ(form->sheetCaption()->text(), form->windowTitle());
    EXPECT_TRUE(form->sheetCaption()->text().contains(clock.now().toShortDate()))
        << form->sheetCaption()->text().toStdString();
    cut = savePicture(form.get(), QStringLiteral("11-terminal-booking-sheet"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

TEST_F(AccountWindowTest, PictureOfTheAccountWindow)
{
    ASSERT_TRUE(charging->PostCharges(kAdams, 2, -3.2, 1, 1, QStringLiteral("System"), true, clock.now()));
    form->showForMember(kAdams, QStringLiteral("P Adams"));
    const QStringList cut = savePicture(form.get(), QStringLiteral("12-terminal-account"));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
    // The payment names no court; the session its court.
    QTableView *grid = form->findChild<QTableView *>(QStringLiteral("AccountGrid"));
    ASSERT_NE(grid, nullptr);
    // The court column is found by its position in PlayerAccount::kFields.
    const int court = int(PlayerAccount::kFields.indexOf(QStringLiteral("Court")));
    QStringList courts;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        courts << static_cast<QStyledItemDelegate *>(grid->itemDelegateForColumn(court))
                      ->displayText(grid->model()->index(row, court).data(), QLocale());
    // The payment row shows an empty court and the session row shows court 2.
    EXPECT_EQ(courts, (QStringList{QString(), QStringLiteral("2")}));
}
