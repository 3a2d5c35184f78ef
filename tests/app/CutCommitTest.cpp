// Writes a person waits on whose COMMIT the server answers only after the station's deadline:
// the clerk or the member is told what the server did with the write, never that it failed when
// it was kept. The commit is held on the server by a deferred trigger that waits for a lock the
// test holds (a server whose disk stalls at the commit's flush does the same), and let go once
// the station has cut its wait; the test makes no assumption about how long anything takes.

#include "database/CommitOutcome.h"
#include "database/DatabaseError.h"
#include "database/SData.h"
#include "database/WriteTransaction.h"
#include "office/MemberAccountActions.h"
#include "office/MemberRegister.h"
#include "office/Office.h"
#include "platform/ProgressDisplay.h"
#include "support/HangBound.h"
#include "support/HeldCommit.h"
#include "support/ProgramOnClock.h"
#include "support/TestEngine.h"
#include "terminal/CourtBooking.h"
#include "terminal/FakeLogonView.h"
#include "terminal/RefusedWrite.h"
#include "terminal/TerminalPayments.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kAdams = 10001;  // demo members

// The clerk's "Cancel" in the wait for the outcome: pressed as soon as the wait shows.
class CancelledWait final : public ProgressDisplay {
public:
    void open(const QString &, const QString &text, int, int) override { shown << text; }
    void setText(const QString &) override {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void close() override {}
    bool cancelRequested() const override { return true; }
    QStringList shown;
};

class CutCommitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testOnPostgres())
            GTEST_SKIP() << "an SQLite file commits on this computer: its commit is never left without an answer";
        ASSERT_NO_FATAL_FAILURE(program.open());
        ASSERT_NO_FATAL_FAILURE(program.start());
        Station &station = program.app->station();
        station.CurrentUser.Name = QStringLiteral("CLERK");
        station.CurrentUser.Level = 1;
        program.dialogs.answers.assign(50, Dialogs::Answer::Yes);
        program.passes(6);  // the first 5-second group: tomorrow's slots are there
        view = std::make_unique<FakeLogonView>(jobs().logon());
    }
    void TearDown() override { view.reset(); }

    ProgramJobs &jobs() { return *program.jobs; }
    SData &data() { return program.app->data(); }
    RawConnection &raw() { return *program.raw; }

    // The next commit that writes `table` waits on the server until the gate opens; `refuse`: the
    // server then refuses it (a disk that failed at the flush).
    void holdCommitOf(const QString &table, bool refuse = false)
    {
        holdCommitsOf(raw(), table, refuse);
        planted = table;
    }
    void letCommitsBe()
    {
        if (!planted.isEmpty())
            letCommitsOf(raw(), planted);
        planted.clear();
    }
    // Runs `write` with its commit held until the station cut its wait (`openOnCut`), then the
    // station back on its databases. True when the station did cut it.
    bool heldAtCommit(const std::function<void()> &write, bool openOnCut = true,
                      const std::function<void(CommitGate &)> &after = {})
    {
        bool cut = false;
        {
            CommitGate gate(DatabaseLocation::forFolder(program.club.path()), data().serverDeadline(), openOnCut);
            EXPECT_TRUE(gate.held());
            write();
            cut = gate.cut();
            if (after)
                after(gate);
        }
        letCommitsBe();
        backOnItsDatabases();
        return cut;
    }
    // Passes until the station has found its connection gone and made it again.
    void backOnItsDatabases()
    {
        Station &station = program.app->station();
        const QDeadlineTimer bound(kHangMs);
        bool seenLost = false;
        while (!bound.hasExpired()) {
            if (data().lookingForDatabases()) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
                continue;
            }
            program.passes(1);
            seenLost = seenLost || station.connectionLost;
            if (seenLost && !station.connectionLost)
                return;
        }
        ADD_FAILURE() << "the station did not come back on its databases";
    }
    int count(const QString &sql, const QVariantList &values = {}) { return raw().value(sql, values).toInt(); }
    QStringList errors() const
    {
        QStringList out;
        for (const ScriptedDialogs::Shown &s : program.dialogs.shown)
            if (s.kind == Dialogs::Kind::Error || s.kind == Dialogs::Kind::Warning)
                out << s.text;
        return out;
    }
    bool onMember(int memberNo) { return data().ClublistTable().locate(QStringLiteral("Mem_No"), memberNo); }
    // A terminal step whose write's commit was cut: the member is told, and the menu shown after it
    // then reads from the connection the cut broke; that is the station's lost connection (its
    // exception handler takes it in the program), nothing of the write's.
    static void afterTheCut(const std::function<void()> &step)
    {
        try {
            step();
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.serverUnreachable()) << e.message().toStdString();
        }
    }

    DemoProgramOnClock program{DateTime::fromDateAndTime(QDate(2025, 12, 9), QTime(12, 0))};
    std::unique_ptr<FakeLogonView> view;
    QString planted;
};

// Each kind of payment whose commit the server finishes only after the deadline is told as made,
// once: the ledger holds it once, and nobody is told it was not written.
TEST_F(CutCommitTest, APaymentKeptByTheServerAfterTheDeadlineIsToldAsMade)
{
    struct Case {
        const char *kind;
        QString table;
        QString ledger;  // the rows the payment writes
        std::function<bool()> pay;
    };
    const std::vector<Case> cases = {
        {"lights payment at the desk", QStringLiteral("LightsAccount"),
         QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 7"),
         [this] {
             return onMember(kAdams) && jobs().office().accountActions().LightsPayment(kAdams, QStringLiteral("20"));
         }},
        {"reversal of that payment at the desk", QStringLiteral("LightsAccount"),
         QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 27"),
         [this] {
             const qint64 id =
                 raw()
                     .value(QStringLiteral("SELECT MAX(\"Id\") FROM \"LightsAccount\" WHERE \"Type\" = 7"))
                     .toLongLong();
             return jobs().office().accountActions().ReverseRows({id}, id) == 1;
         }},
        {"subscription payment at the desk", QStringLiteral("SubsAccount"),
         QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Type\" = 120"),
         [this] {
             const qint64 id =
                 raw()
                     .value(QStringLiteral("SELECT \"Id\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kAdams})
                     .toLongLong();
             return jobs().office().accountActions().SubsPayment(id, QStringLiteral("30"));
         }},
        {"payment at the terminal", QStringLiteral("LightsAccount"),
         QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 5"),
         [this] {
             TLogonFlags &flags = jobs().logon().LogonFlags();
             flags.MemberNo = kAdams;
             flags.MemberName = QStringLiteral("P Adams");
             view->setText(LogonItem::PaymentEdit, QStringLiteral("40"));
             afterTheCut([this] { jobs().terminalPayments().ValidatePayment(); });
             return view->shownText(LogonItem::ErrorLabel)
                 .startsWith(QStringLiteral("The payment of 40 has been "
                                            "captured!"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        program.dialogs.shown.clear();
        const int before = count(c.ledger);
        holdCommitOf(c.table);
        bool paid = false;
        EXPECT_TRUE(heldAtCommit([&] { paid = c.pay(); })) << "the commit was answered within the deadline";
        EXPECT_TRUE(paid);
        EXPECT_EQ(count(c.ledger), before + 1);
        for (const QString &text : errors())
            EXPECT_FALSE(text.contains(QStringLiteral("not written"))) << text.toStdString();
    }
}

// The other answers: a commit the server refused at its end is told as not written, and one
// whose outcome the clerk did not wait for as not known - and it may turn out written.
TEST_F(CutCommitTest, ACommitTheServerRefusedOrNobodyWaitedForIsToldSo)
{
    MemberAccountActions &desk = jobs().office().accountActions();
    const QString lights = QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 7");

    const int before = count(lights);
    holdCommitOf(QStringLiteral("LightsAccount"), true);
    bool paid = true;
    EXPECT_TRUE(heldAtCommit([&] { paid = onMember(kAdams) && desk.LightsPayment(kAdams, QStringLiteral("20")); }));
    EXPECT_FALSE(paid);
    EXPECT_EQ(count(lights), before);
    EXPECT_EQ(errors(), QStringList{MemberAccountActions::kPaymentFailed.arg(WriteTransaction::kCutAndRolledBack)});

    program.dialogs.shown.clear();
    CancelledWait cancelled;
    desk.hooks().Progress = &cancelled;
    holdCommitOf(QStringLiteral("LightsAccount"));
    EXPECT_TRUE(heldAtCommit([&] { paid = onMember(kAdams) && desk.LightsPayment(kAdams, QStringLiteral("20")); },
                             false,
                             [&](CommitGate &gate) {
                                 EXPECT_EQ(count(lights), before);  // still at its commit when the clerk is told
                                 gate.open();
                             }));
    EXPECT_FALSE(paid);
    EXPECT_EQ(cancelled.shown, QStringList{CommitOutcome::kWaitText});
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors().first().startsWith(MemberAccountActions::kPaymentNotKnown.section(u'%', 0, 0)))
        << errors().first().toStdString();
    // Not known was the truth: the server kept it once its commit could go on.
    const QDeadlineTimer bound(kHangMs);
    while (count(lights) == before && !bound.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(count(lights), before + 1);
    desk.hooks().Progress = nullptr;
}

// The member's other writes at the terminal and the office's save of a member: a commit kept after
// the deadline is told as done; the terminal's line for a write it could not confirm says so.
TEST_F(CutCommitTest, TerminalBookingsPinChangesAndMemberSavesKeptAfterTheDeadlineAreToldAsDone)
{
    // A booking at the terminal of tomorrow's 10:00 slot on court 1.
    CourtBooking &booking = jobs().courtBooking();
    ASSERT_TRUE(booking.LoadMember(kAdams));
    booking.SetBookingSheet(program.clock.now().date().addDays(1));
    int row = -1;
    for (std::size_t i = 0; i < booking.rows().size(); ++i)
        if (booking.rows()[i].StartTime[1].minuteOfDay() == 10 * 60)
            row = int(i);
    ASSERT_GE(row, 0);
    holdCommitOf(QStringLiteral("BOOKFILE"));
    BookingMessage told = BookingMessage::None;
    EXPECT_TRUE(heldAtCommit([&] { told = booking.ServiceEnter(row, 1); }));
    EXPECT_EQ(told, BookingMessage::BookingComplete);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"PlayerNo_1\" = ?"), {kAdams}), 1);

    // A new PIN at the terminal, typed twice.
    TLogonFlags &flags = jobs().logon().LogonFlags();
    flags.MemberNo = kAdams;
    flags.MemberName = QStringLiteral("P Adams");
    holdCommitOf(QStringLiteral("CLUBLIST"));
    EXPECT_TRUE(heldAtCommit([&] {
        jobs().terminalPayments().BeginNewPINCode();
        for (int i = 0; i < 2; ++i) {
            view->setText(LogonItem::NewPINCodeEdit, QStringLiteral("97531"));
            afterTheCut([this] { jobs().terminalPayments().ValidateNewPINCode(); });
        }
    }));
    EXPECT_EQ(view->shownText(LogonItem::ErrorLabel), TerminalPayments::kPinChanged);
    EXPECT_EQ(count(QStringLiteral("SELECT \"S_Code\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kAdams}), 97531);

    // The member form's save of a member.
    Dataset &members = data().ClublistTable();
    ASSERT_TRUE(onMember(kAdams));
    holdCommitOf(QStringLiteral("CLUBLIST"));
    EXPECT_TRUE(heldAtCommit([&] {
        members.edit();
        members.fieldByName(QStringLiteral("First")).setAsString(QStringLiteral("Petra"));
        members.post();
    }));
    EXPECT_EQ(
        raw().value(QStringLiteral("SELECT \"First\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kAdams}).toString(),
        QStringLiteral("Petra"));
    EXPECT_TRUE(errors().isEmpty()) << errors().join(u'\n').toStdString();
}

}  // namespace
