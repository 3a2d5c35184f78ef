/*
 * Drives the member details form of a running office station through its widgets, buttons and
 * handlers, and checks each outcome against the database, read over a separate raw connection. The
 * fixture starts the program on a manual clock, builds the members page and the form, and joins
 * them as the program does. Each test locates a member and opens the form on it with openOn, then
 * types, clicks or calls a button handler. FormDialogs records every text shown and answers
 * questions from a queue that falls back to No; it can also run code, or throw, while a question
 * is open. The loop and the clock move only through passes(), so change checks, card reads and
 * other stations' writes happen at points each test chooses.
 */
#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "app/ui/MemberFormWiring.h"
#include "app/ui/MembersPage.h"
#include "app/ui/TessoranApplication.h"
#include "courts/MonitoringLoop.h"
#include "database/DatasetModel.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "database/ui/FieldSizeLimit.h"
#include "database/EditMask.h"
#include "devices/PseudoTerminalPair.h"
#include "office/AccountPayments.h"
#include "office/CategoryRules.h"
#include "office/MemberRenumber.h"
#include "office/Office.h"
#include "office/ui/MemberDetailsForm.h"
#include "platform/Clock.h"
#include "reports/ReceiptReport.h"
#include "station/AppException.h"
#include "support/PrintQString.h"
#include "support/ProgramOnClock.h"
#include "support/ClubStation.h"
#include "support/ReadBlocker.h"
#include "support/TestClub.h"
#include "ui/TextFit.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QRegularExpression>
#include <QAbstractSpinBox>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// Answers questions from a script and records what was shown; `duringQuestion` runs while a
// question is open (the person still reading it).
class FormDialogs final : public Dialogs {
public:
    // Messages are only recorded, never answered, so tests can assert on the exact texts shown and
    // on their order.
    void message(Kind, const QString &text) override { shown << text; }
    // Records the question first, then lets duringQuestion act while it is open. If that hook
    // throws, the exception leaves ask before any queued answer is taken, so the queue is left as
    // it was.
    Answer ask(const QString &text) override
    {
        shown << text;
        if (duringQuestion)
            duringQuestion(text);
        // An empty queue answers No. A test therefore queues exactly the Yes answers it wants, and
        // every further question is refused: after one queued Yes, a second question gets No.
        if (answers.empty())
            return Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Queues n Yes answers, used one per question in order. Any left over stay for later questions
    // unless a test clears answers.
    void yes(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            answers.push_back(Answer::Yes);
    }
    // Every text shown, messages and questions alike, in the order shown. Tests clear it before a
    // step so they check only that step's texts.
    QStringList shown;
    std::deque<Answer> answers;
    // Runs inside ask with the question's text, before the answer is taken. Tests use it to fail
    // on any question, to throw, to read station state, or to run loop passes while the question
    // is open.
    std::function<void(const QString &)> duringQuestion;
};

// Numbers of two members of the demo club. Brown appears as "[20001] S Brown" in logbook lines,
// and Adams as "P Adams" in the card refusal.
constexpr int kAdams = 10001;  // demo members
constexpr int kBrown = 20001;

// A master station of the demo club started as the program starts it, with every job, the
// members grid and the member form joined as the program joins them; the loop's passes and the
// clock move only when the test moves them.
class MemberDetailsFormTest : public ::testing::Test {
protected:
    // Each step asserts, so a demo club that was not made or a device folder that failed stops the
    // test here rather than in a later check. The order is: raw connection, program start,
    // operator, page, form.
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        ASSERT_TRUE(dev.isValid());
        // A connection of its own to the courts database. Every check of stored values goes
        // through it, so assertions see what was written and not what the program's datasets show.
        raw = std::make_unique<RawConnection>(club.courtsFile());
        ASSERT_NO_FATAL_FAILURE(startProgramOnClock(app, jobs, clock, dialogs, officeStationOptions(club.path()),
                                                    ComPortPaths(dev.path())));
        Station &s = app->station();
        // The form reads the operator's level when it opens. Level 1 shows the PIN in clear and
        // enables the office controls, as the level test checks.
        s.CurrentUser.Name = QStringLiteral("CLERK");
        s.CurrentUser.Level = 1;

        // The page works on the program's own members dataset, so the record it makes current is
        // the one the form opens on.
        page = std::make_unique<MembersPage>(app->data().ClublistTable(), dialogs);
        form = std::make_unique<MemberDetailsForm>();
        // Joins the form to the app and the jobs as the program does. The two null entries and the
        // empty last entry leave those parts unbound; the receipt callback writes its PDF for
        // tests to read.
        bindMemberForm(*form, {*app,
                               *jobs,
                               nullptr,
                               nullptr,
                               [this](int memberNo, const QString &what, const QString &op, double amount,
                                      const QString &id, DateTime date) {
                                   // Each receipt is stamped with the manual clock's time and
                                   // written under receipts.path(), where pdfText looks for it.
                                   return ReceiptReport::PrintReceipt(app->data(),
                                                                      app->station().parameters.ClubDetails, memberNo,
                                                                      what, op, amount, id, date, clock.now(),
                                                                      receipts.path());
                               },
                               {}});
        // The page opens the form through this hook when a key in its grid asks for it. The mode
        // decides which pages show: F2, F4 and Return give different sets.
        page->hooks().SetupMemberForm = [this](int mode) { form->SetupMemberForm(mode, true); };
    }
    // Tears down in a fixed order rather than the reverse of declaration. The form and page were
    // bound to the app's data, so they go before the jobs and the app, and the raw connection
    // closes last.
    void TearDown() override
    {
        form.reset();
        page.reset();
        jobs.reset();
        app.reset();
        raw.reset();
    }

    Station &station() { return app->station(); }
    SData &data() { return app->data(); }
    Dataset &members() { return data().ClublistTable(); }
    // Re-reads the members table so rows written through raw are seen, then makes the member
    // current and opens the form on him. Asserts if the number is not found or the form does not
    // show.
    void openOn(int memberNo, int mode = 0)
    {
        members().refreshTable();
        ASSERT_TRUE(members().locate(QStringLiteral("Mem_No"), memberNo));
        form->SetupMemberForm(mode, true);
        ASSERT_TRUE(form->isVisible());
    }
    // Sends only a key release to the members grid, the event the page is expected to act on.
    void gridKey(int key)
    {
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(page->MembersGrid(), &release);
    }
    // Reads one column of a member straight from CLUBLIST by number, bypassing the form and the
    // program's datasets.
    QVariant member(int memberNo, const QString &column)
    {
        return raw->value(QStringLiteral("SELECT \"%1\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?").arg(column),
                          {memberNo});
    }
    // Returns the first value of the result as an int. Besides COUNT queries, it also reads a
    // single stored value such as AutoCode2 or Active.
    int count(const QString &sql, const QVariantList &values = {}) { return raw->value(sql, values).toInt(); }
    // Null when the field has no editor or its editor is not a QLineEdit (qobject_cast). Callers
    // that depend on it check with ASSERT_NE.
    QLineEdit *editor(const QString &field) { return qobject_cast<QLineEdit *>(form->binder()->editor(field)); }
    // One loop pass per step, each after moving the clock 1001 ms, so n steps put just over n
    // seconds on the clock. The loop never runs unless a test calls this.
    void passes(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1001);
            app->loop().pass();
        }
    }
    // Text of the last PDF in the receipts folder by QDir's name order, laid out by pdftotext;
    // empty when there is none. Tests remove old receipts first so the last one is the new one.
    QString pdfText()
    {
        const QStringList pdfs = QDir(receipts.path()).entryList({QStringLiteral("*.pdf")});
        if (pdfs.isEmpty())
            return {};
        QProcess p;
        p.start(QStringLiteral("pdftotext"),
                {QStringLiteral("-layout"), QDir(receipts.path()).filePath(pdfs.last()), QStringLiteral("-")});
        // Waits for pdftotext to end before its standard output is read.
        finishedInTime(p);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The whole fixture runs on this clock. clock.now() stays at this fixed morning time until
    // passes() moves it.
    ManualClock clock{DateTime::fromDateAndTime(QDate(2025, 3, 12), QTime(10, 0))};
    // Built from the clock, so it is declared after it; members are constructed in declaration
    // order.
    TestClub club{clock, true};
    // Folder handed to the program as its serial port paths. The card test creates its
    // pseudo-terminal pair here.
    QTemporaryDir dev;
    // Receipt PDFs land here. The invoice test also points the club's default save path at it.
    QTemporaryDir receipts;
    FormDialogs dialogs;
    // These pointers are reset in TearDown in a set order, not left to the reverse of declaration
    // order.
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    std::unique_ptr<MembersPage> page;
    std::unique_ptr<MemberDetailsForm> form;
};

TEST_F(MemberDetailsFormTest, TheMembersGridOpensTheFormInEachMode)
{
    using P = MemberDetailsForm::Page;
    // The grid's keys act on the current member, so Brown is located once and used for all three
    // keys.
    members().refreshTable();
    ASSERT_TRUE(members().locate(QStringLiteral("Mem_No"), kBrown));
    struct Case {
        int key;
        std::vector<P> shown;
    };
    const std::vector<P> every = {P::Personal, P::Access,        P::Financial,   P::Reports, P::Activity,
                                  P::Usage,    P::LightsAccount, P::SubsAccount, P::EMails};
    // F2 and F4 each open on one page and Return shows all nine. The loop below checks page
    // indexes 0 to 8, the nine values listed in every.
    const Case cases[] = {{Qt::Key_F2, {P::Personal}}, {Qt::Key_F4, {P::Financial}}, {Qt::Key_Return, every}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        gridKey(c.key);
        ASSERT_TRUE(form->isVisible());
        EXPECT_TRUE(station().memberDetailsOpen);
        for (int p = 0; p < 9; ++p)
            EXPECT_EQ(form->pageVisible(P(p)), std::count(c.shown.begin(), c.shown.end(), P(p)) > 0) << p;
        // When one page is shown, it must also be the current tab; its index equals its Page
        // value.
        if (c.shown.size() == 1) {
            EXPECT_EQ(form->MemberDetailsPageControl()->currentIndex(), int(c.shown.front()));
        }
        EXPECT_TRUE(form->HeaderLabel()->text().contains(QStringLiteral("[20001]")));
        // The member's history, and only his.
        EXPECT_EQ(data().PlayerLightsAccountTable().filterText(), MemberRegister::MemberFilter(kBrown));
        // Closing clears memberDetailsOpen and lifts the member filter from the lights history, so
        // the next key starts from the unfiltered state.
        form->close();
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(station().memberDetailsOpen);
        EXPECT_TRUE(data().PlayerLightsAccountTable().filterText().isEmpty());
    }
    // No key may bring up a message or a question; the failure prints all texts joined by '|'.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(u'|').toStdString();
}

TEST_F(MemberDetailsFormTest, TheOperatorsLevelDecidesWhatTheFormOffers)
{
    struct Case {
        int level;
        bool pinInClear, officeControls;
    };
    // Levels 0 and 1 show the PIN in clear and the test-except panel. Level 2 hides both but keeps
    // the office controls enabled; level 3 loses both.
    for (const Case c : {Case{0, true, true}, Case{1, true, true}, Case{2, false, true}, Case{3, false, false}}) {
        SCOPED_TRACE(c.level);
        station().CurrentUser.Level = c.level;
        // The form reads the level when it opens, so each case opens it afresh and closes it.
        openOn(kAdams);
        EXPECT_EQ(form->PINEdit()->echoMode() == QLineEdit::Normal, c.pinInClear);
        // isVisibleTo the form rather than isVisible, because the panel may sit on a page that is
        // not the current tab.
        EXPECT_EQ(form->TestExceptPanel()->isVisibleTo(form.get()), c.pinInClear);
        EXPECT_EQ(form->AccessPanel()->isEnabled(), c.officeControls);
        EXPECT_EQ(form->SubsAccountBox()->isEnabled(), c.officeControls);
        EXPECT_EQ(form->MailPanel()->isEnabled(), c.officeControls);
        EXPECT_EQ(form->DeleteButton()->isEnabled(), c.officeControls);
        EXPECT_EQ(form->DeleteBookingsBtn()->isEnabled(), c.officeControls);
        form->close();
    }
    // The member-number field is typed into only without automatic numbers.
    for (bool autoNumber : {true, false}) {
        // With automatic numbers the number field is read-only and the number button enabled;
        // without them it is the other way round.
        station().parameters.AutoNumber = autoNumber;
        openOn(kAdams);
        EXPECT_EQ(form->MemberNoEdit()->isReadOnly(), autoNumber);
        EXPECT_EQ(form->MemberNumberBtn()->isEnabled(), autoNumber);
        form->close();
    }
}

TEST_F(MemberDetailsFormTest, ChangesNotSavedAreSavedOrDiscardedAsAnsweredWhenTheFormHides)
{
    openOn(kAdams);
    QLineEdit *surname = editor(QStringLiteral("Surname"));
    ASSERT_NE(surname, nullptr);

    // No: discarded, nothing written, no ledger row.
    const int ledger = count(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\""));
    // Typing over the surname puts the members dataset into editing. Closing with no Yes queued
    // answers the unsaved question No.
    surname->selectAll();
    QTest::keyClicks(surname, QStringLiteral("Adamson"));
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(dialogs.shown.contains(MemberDetailsForm::kUnsavedQuestion));
    EXPECT_EQ(member(kAdams, QStringLiteral("Surname")).toString(), QStringLiteral("Adams"));
    // Discarding cancels the edit: the dataset is back in Browse, and the SubsAccount row count is
    // unchanged.
    EXPECT_EQ(members().state(), Dataset::State::Browse);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\"")), ledger);

    // Yes: saved.
    openOn(kAdams);
    // Queued before the typing, so the unsaved question asked at close is answered Yes.
    dialogs.yes();
    editor(QStringLiteral("Surname"))->selectAll();
    QTest::keyClicks(editor(QStringLiteral("Surname")), QStringLiteral("Adamson"));
    form->close();
    EXPECT_EQ(member(kAdams, QStringLiteral("Surname")).toString(), QStringLiteral("Adamson"));

    // Hidden by the program, as the main window hides it when the master takes the database for
    // exclusive use: that happens inside court control, so no question; nothing is saved, the
    // logbook says so, and the person hears it when the form opens next.
    openOn(kAdams);
    // The stored first name, kept to prove the typed "Pete" is not written.
    const QString first = member(kAdams, QStringLiteral("First")).toString();
    editor(QStringLiteral("First"))->selectAll();
    QTest::keyClicks(editor(QStringLiteral("First")), QStringLiteral("Pete"));
    dialogs.shown.clear();
    // Any question asked during the program's own hide fails the test at once with its text.
    dialogs.duringQuestion = [](const QString &text) { ADD_FAILURE() << "asked: " << text.toStdString(); };
    form->hide();
    dialogs.duringQuestion = nullptr;
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(u'|').toStdString();
    EXPECT_EQ(member(kAdams, QStringLiteral("First")).toString(), first);
    EXPECT_EQ(members().state(), Dataset::State::Browse) << "nothing left for the closing connections to post";
    EXPECT_FALSE(station().memberDetailsOpen);
    // The expected notice names the member as saved in the Yes step: the stored first name's
    // initial and the surname Adamson.
    const QString dropped =
        MemberDetailsForm::kUnsavedDropped.arg(QStringLiteral("[10001] %1 Adamson").arg(first.left(1)));
    // The logbook description must end with the notice; the leading % allows any prefix before it,
    // and exactly one such line is expected.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Description\" LIKE ?"),
                    {QStringLiteral("%") + dropped}),
              1);
    // The next opening shows the dropped notice and nothing else; the opening after that shows
    // nothing.
    openOn(kAdams);
    EXPECT_EQ(dialogs.shown, QStringList{dropped});
    form->close();
    dialogs.shown.clear();
    openOn(kAdams);
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "told once";
    form->close();

    // A save the register refuses keeps the form open with the changes.
    openOn(kAdams);
    // The Yes answers the unsaved question, but the register refuses the save because the surname
    // is emptied. The form stays open with its changes, and the stored surname is still Adamson.
    dialogs.yes();
    editor(QStringLiteral("Surname"))->selectAll();
    QTest::keyClick(editor(QStringLiteral("Surname")), Qt::Key_Delete);
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dialogs.shown.contains(MemberRegister::kNoSurname));
    EXPECT_EQ(member(kAdams, QStringLiteral("Surname")).toString(), QStringLiteral("Adamson"));
    // The queue is empty now, so this close's question gets No and the changes are thrown away.
    form->close();  // No: discarded
    EXPECT_FALSE(form->isVisible());
}

// An exception that leaves a window's slot (here the PIN button's, while it asks its question) or
// an event handler reaches the station's handler through the program's own application object:
// three "EXCEPTION - " lines in the logbook, and the form and the loop go on.
TEST_F(MemberDetailsFormTest, AnExceptionLeavingAWindowsSlotOrEventReachesTheStationsHandler)
{
    // The running instance must be the program's own application class; the exceptions below reach
    // the station's handler through it.
    ASSERT_NE(qobject_cast<TessoranApplication *>(QCoreApplication::instance()), nullptr);
    // Logbook descriptions that begin with the literal "[9]", in Id order. Only lines added after
    // `before` are compared.
    const auto exceptionLines = [this] {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" WHERE \"Description\" LIKE "
                                           "'[9]%' ORDER BY \"Id\""));
    };
    const QStringList before = exceptionLines();
    openOn(kAdams);
    // Throws out of ask while the PIN button's question is open, so the exception leaves the
    // button's slot rather than the dialog code.
    dialogs.duringQuestion = [](const QString &text) {
        if (text == MemberDetailsForm::kPINQuestion)
            throw std::runtime_error("the PIN store is gone");
    };
    QTest::mouseClick(form->PINBtn(), Qt::LeftButton);
    dialogs.duringQuestion = nullptr;

    // A key press whose handler throws.
    struct ThrowingKeys : QWidget {
        // A local widget whose key handler throws; QTest sends the key straight to it.
        void keyPressEvent(QKeyEvent *) override { throw std::logic_error("a key went wrong"); }
    } keys;
    QTest::keyClick(&keys, Qt::Key_A);

    // Three lines per exception: its type, its message, then the class of the object whose slot or
    // handler it left. That is QPushButton for the PIN button and QWidget for the local widget, in
    // the order thrown.
    EXPECT_EQ(exceptionLines().mid(before.size()),
              (QStringList{QStringLiteral("[9][OFFICE1] EXCEPTION - std::runtime_error"),
                           QStringLiteral("[9][OFFICE1] EXCEPTION - the PIN store is gone"),
                           QStringLiteral("[9][OFFICE1] EXCEPTION - QPushButton"),
                           QStringLiteral("[9][OFFICE1] EXCEPTION - std::logic_error"),
                           QStringLiteral("[9][OFFICE1] EXCEPTION - a key went wrong"),
                           QStringLiteral("[9][OFFICE1] EXCEPTION - QWidget")}));
    // After both exceptions the form is still open, and two more passes leave the loop running.
    EXPECT_TRUE(form->isVisible());
    passes(2);
    EXPECT_TRUE(app->loop().isRunning());
    form->close();
}

// Typing stops at a field's size as it is typed and a paste too long is refused whole, each said in
// a tip that takes no key: what is typed next goes on into the same field (no message box takes
// it, and no key lands in the next field). What fits is saved. A postal code holds real codes
// whole.
TEST_F(MemberDetailsFormTest, TypingStopsAtTheFieldsSizeAndATooLongPasteIsRefusedWhole)
{
    openOn(kAdams);
    QToolButton *post = form->MembersNavigator()->button(DataNavigator::Post);
    // 35 characters against a surname field of 30, so both the pasted and the typed path overflow.
    const QString surname = QStringLiteral("Featherstonehaugh-Cholmondeley-Ashe");  // 35 characters
    const QString stored = member(kAdams, QStringLiteral("Surname")).toString();
    QLineEdit *edit = editor(QStringLiteral("Surname"));
    QLineEdit *first = editor(QStringLiteral("First"));
    const QString firstName = first->text();
    // The tooltip's text only while it shows, otherwise empty, so no stale tip text is read.
    const auto tip = [] { return QToolTip::isVisible() ? QToolTip::text() : QString(); };

    // Pasted: refused whole, the field as it was; the next keys go on into it.
    dialogs.shown.clear();
    // Focus and a full selection first, so an accepted paste would replace the whole field.
    edit->setFocus();
    edit->selectAll();
    QGuiApplication::clipboard()->setText(surname);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), stored);
    // The tip gives the field, its limit and the pasted length: 30 and 35 here.
    EXPECT_EQ(tip(), FieldSizeLimit::message(QStringLiteral("Surname"), 30, 35));
    // Typing right after the refused paste must go on into the same field, proving no message box
    // took the focus.
    QTest::keyClicks(edit, QStringLiteral("Ash"));
    EXPECT_TRUE(edit->text().endsWith(QStringLiteral("Ash"))) << edit->text().toStdString();

    // Typed: it stops at 30 and the rest is not taken anywhere.
    edit->selectAll();
    // Typed one key at a time: keys past the 30th are dropped, not passed on to the next field, so
    // the first name is unchanged.
    QTest::keyClicks(edit, surname);
    EXPECT_EQ(edit->text(), surname.left(30));
    EXPECT_TRUE(tip().contains(QStringLiteral("'Surname' holds at most 30 characters")));
    EXPECT_EQ(first->text(), firstName);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.join(u'|').toStdString();
    // The navigator's post saves the 30 characters that fit, with no message.
    QTest::mouseClick(post, Qt::LeftButton);
    EXPECT_EQ(member(kAdams, QStringLiteral("Surname")).toString(), surname.left(30));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.join(u'|').toStdString();

    // The comments (60) the same way, typed and pasted.
    auto *comments = qobject_cast<QPlainTextEdit *>(form->binder()->editor(QStringLiteral("Comments")));
    ASSERT_NE(comments, nullptr);
    comments->setFocus();
    comments->selectAll();
    // 70 characters against the comments limit of 60; typed, they stop at 60.
    const QString remark = QString(70, u'x');
    QTest::keyClicks(comments, remark);
    EXPECT_EQ(comments->toPlainText(), remark.left(60));
    // The overflow is replaced by a short remark, then 70 characters are pasted. The paste is
    // refused whole and the remark stays.
    comments->selectAll();
    QTest::keyClicks(comments, QStringLiteral("Plays on Tuesdays"));
    QGuiApplication::clipboard()->setText(remark);
    QTest::keyClick(comments, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(comments->toPlainText(), QStringLiteral("Plays on Tuesdays"));
    // The tip names the comments by their label, 'Comments 1', not by the column name.
    EXPECT_TRUE(tip().contains(QStringLiteral("'Comments 1' holds at most 60 characters"))) << tip().toStdString();
    QTest::mouseClick(post, Qt::LeftButton);
    EXPECT_EQ(member(kAdams, QStringLiteral("Comments")).toString(), QStringLiteral("Plays on Tuesdays"));
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.join(u'|').toStdString();

    // A postal code as the post writes it.
    QLineEdit *code = editor(QStringLiteral("Code"));
    code->setFocus();
    code->selectAll();
    // A postal code with a space in it must be saved exactly as typed.
    QTest::keyClicks(code, QStringLiteral("BS1 4DJ"));
    QTest::mouseClick(post, Qt::LeftButton);
    EXPECT_EQ(member(kAdams, QStringLiteral("Code")).toString(), QStringLiteral("BS1 4DJ"));
    form->close();
}

// A click anywhere in an empty masked field (the birth date) puts the cursor at its start, so the
// date typed next is taken and saved.
TEST_F(MemberDetailsFormTest, AClickInAnEmptyMaskedFieldStartsTypingAtItsStart)
{
    // Empties the birth date in the database before the form opens, so the masked editor starts
    // blank.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"BirthDate\" = NULL WHERE \"Mem_No\" = ?"), {kAdams});
    openOn(kAdams);
    QLineEdit *birth = editor(QStringLiteral("BirthDate"));
    ASSERT_FALSE(birth->inputMask().isEmpty());
    // Clicks at the middle and near the right edge, each after moving the cursor to the end; both
    // must put the cursor at position 0.
    for (const int x : {birth->width() / 2, birth->width() - 4}) {
        birth->setCursorPosition(birth->displayText().size());
        QTest::mouseClick(birth, Qt::LeftButton, Qt::NoModifier, QPoint(x, birth->height() / 2));
        EXPECT_EQ(birth->cursorPosition(), 0);
    }
    const QDate born(1985, 3, 24);
    // Types the date's digits in the system format with every non-digit removed, because the mask
    // supplies its own separators.
    QTest::keyClicks(birth,
                     born.toString(EditMask::systemDateFormat()).remove(QRegularExpression(QStringLiteral("[^0-9]"))));
    QTest::mouseClick(form->MembersNavigator()->button(DataNavigator::Post), Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.join(u'|').toStdString();
    // The birth date is stored as a day number and compared with the date's DateTime days.
    EXPECT_DOUBLE_EQ(member(kAdams, QStringLiteral("BirthDate")).toDouble(), DateTime::fromDate(born).days());

    // A field that holds a date keeps the cursor where the click fell.
    QTest::mouseClick(birth, Qt::LeftButton, Qt::NoModifier, QPoint(birth->width() - 4, birth->height() / 2));
    // Once the field holds a date, a click near its end leaves the cursor past the start.
    EXPECT_GT(birth->cursorPosition(), 0);
    form->close();
}

// The member's money written elsewhere while the form edits him is never undone by its save: the
// save is refused with the member message and the form shows him as stored. A payment taken on
// the form itself saves what was typed first, so both stand.
TEST_F(MemberDetailsFormTest, ASaveNeverUndoesMoneyWrittenMeanwhileAndAPaymentHereKeepsWhatWasTyped)
{
    // The row's Id, to which the other station posts its payment.
    const qint64 id =
        raw->value(QStringLiteral("SELECT \"Id\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kAdams}).toLongLong();
    // Starts from a plain account: 100 invoiced on InvMisc1, nothing paid, Amount -100.
    raw->exec(QStringLiteral(
                  "UPDATE \"CLUBLIST\" SET \"SubsOut\" = 0, \"PayOut\" = 0, \"InvMisc1\" = 100, \"PayMisc1\" = 0, "
                  "\"InvMisc2\" = 0, \"PayMisc2\" = 0, \"InvMisc3\" = 0, \"PayMisc3\" = 0, \"InvMisc4\" = 0, "
                  "\"PayMisc4\" = 0, \"InvMisc5\" = 0, \"PayMisc5\" = 0, \"InvMisc6\" = 0, \"PayMisc6\" = 0, "
                  "\"Interest\" = 0, \"Amount\" = -100 WHERE \"Id\" = ?"),
              {id});
    // The PayMisc1 spin box, looked up before the form opens; it is checked for null only once the
    // form is open.
    auto *paid1 = qobject_cast<QDoubleSpinBox *>(form->binder()->editor(QStringLiteral("PayMisc1")));
    openOn(kAdams, 2);
    ASSERT_NE(paid1, nullptr);

    // Another office pays 60 while 10 is typed here.
    paid1->setValue(10);
    ASSERT_EQ(members().state(), Dataset::State::Edit);
    // A second station named OFFICE2 on the same club folder posts a payment of 60 to the same
    // row, under CLERK2.
    ClubStation other(clock, club.path(), false, QStringLiteral("OFFICE2"));
    ASSERT_TRUE(other.start());
    Office office(other.station, *other.data, *other.logbook);
    ASSERT_TRUE(office.payments().PostSubsPayment(id, ptSubsPayment, QStringLiteral("CLERK2"), 60));
    dialogs.shown.clear();
    dialogs.yes();
    // Yes to the unsaved question. The register then refuses the save because the row changed
    // meanwhile, and the form stays open.
    form->close();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(dialogs.shown, (QStringList{MemberDetailsForm::kUnsavedQuestion, MemberRegister::kChangedElsewhere}));
    // The stored row keeps the other station's payment: PayMisc1 is 60 and Amount is -100 + 60 =
    // -40. The typed 10 is not written, and no ledger row appears under CLERK.
    EXPECT_DOUBLE_EQ(member(kAdams, QStringLiteral("PayMisc1")).toDouble(), 60);
    EXPECT_DOUBLE_EQ(member(kAdams, QStringLiteral("Amount")).toDouble(), -40);
    EXPECT_EQ(count(QStringLiteral(
                        "SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Mem_No\" = ? AND \"Operator\" = 'CLERK'"),
                    {kAdams}),
              0);
    // After the refusal the dataset is in Browse and re-read, so the spin box shows the stored 60.
    EXPECT_EQ(members().state(), Dataset::State::Browse);
    EXPECT_DOUBLE_EQ(paid1->value(), 60) << "the form shows the member as stored";

    // Typed here, then paid here: the typed value is saved first, the payment goes on top.
    paid1->setValue(70);
    form->SubsPaymentEdit()->setText(QStringLiteral("25"));
    dialogs.shown.clear();
    dialogs.yes();
    form->SubsPaymentBtnClick();
    EXPECT_DOUBLE_EQ(member(kAdams, QStringLiteral("PayMisc1")).toDouble(), 95);
    EXPECT_DOUBLE_EQ(member(kAdams, QStringLiteral("Amount")).toDouble(), -5);
    EXPECT_DOUBLE_EQ(paid1->value(), 95);
    form->close();
    EXPECT_FALSE(form->isVisible());
}

// Old clubs have two member rows with one number: a payment taken on the form goes to the form's
// row, not to the first row with the number.
TEST_F(MemberDetailsFormTest, ASubscriptionPaymentGoesToTheFormsRowWhenTwoShareANumber)
{
    // A second CLUBLIST row with Adams's number and zero Interest and Amount, inserted after his
    // own so it has the highest Id.
    raw->exec(QStringLiteral(
                  "INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"Sex\", \"Type\", \"S_Code\", "
                  "\"Interest\", \"Amount\") VALUES (?, 'Second', 'Sam', 'M', 'A', 99999, 0, 0)"),
              {kAdams});
    const qint64 second = raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"CLUBLIST\"")).toLongLong();
    const QVariant firstInterest = member(kAdams, QStringLiteral("Interest"));
    members().refreshTable();
    // Located by Id, not by number, so the form opens on the second row rather than on the first
    // row holding the number.
    ASSERT_TRUE(members().locate(QStringLiteral("Id"), second));
    form->SetupMemberForm(2, true);
    dialogs.yes();
    form->SubsPaymentEdit()->setText(QStringLiteral("30"));
    // A payment of 30 on that row moves its Interest to -30 and its Amount to 30.
    form->SubsPaymentBtnClick();
    EXPECT_DOUBLE_EQ(
        raw->value(QStringLiteral("SELECT \"Interest\" FROM \"CLUBLIST\" WHERE \"Id\" = ?"), {second}).toDouble(), -30);
    EXPECT_DOUBLE_EQ(
        raw->value(QStringLiteral("SELECT \"Amount\" FROM \"CLUBLIST\" WHERE \"Id\" = ?"), {second}).toDouble(), 30);
    // The first row with the number, in Id order, keeps the Interest it had.
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"Interest\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ? ORDER BY \"Id\""),
                         {kAdams}),
              firstInterest);
}

// A value typed and followed at once by a click on the navigator's post button (a button that
// takes no focus, so the editor is never left) is saved: whole numbers, money and text alike. A
// page change hands the typed value to the record before anything is posted.
TEST_F(MemberDetailsFormTest, AValueTypedThenPostedAtOnceIsSaved)
{
    using P = MemberDetailsForm::Page;
    struct Case {
        const char *field;
        P page;
        const char *typed;
        const char *stored;
        bool changePageFirst;
    };
    // Whole numbers on the Access page, money on the Financial page and a phone number as text.
    // Only the money case changes page before posting.
    const Case cases[] = {
        {"War_Credit", P::Access, "45", "45", false},
        {"Book_1", P::Access, "3", "3", false},
        {"InvMisc2", P::Financial, "120.5", "120.5", true},
        {"Tel_Home", P::Personal, "021 555 0101", "021 555 0101", false},
    };
    openOn(kAdams);
    QToolButton *post = form->MembersNavigator()->button(DataNavigator::Post);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // The field's page is made current so its editor can take focus and keys.
        form->MemberDetailsPageControl()->setCurrentIndex(int(c.page));
        QWidget *box = form->binder()->editor(QString::fromLatin1(c.field));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        // Spin boxes and line edits select all through different classes; any editor that is not a
        // spin box is treated as a line edit.
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(box))
            spin->selectAll();
        else
            qobject_cast<QLineEdit *>(box)->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        // Leaving the page must hand the typed value to the record: the dataset's field already
        // holds 120.5 before the post.
        if (c.changePageFirst) {
            form->MemberDetailsPageControl()->setCurrentIndex(int(P::Personal));
            EXPECT_EQ(members().fieldByName(QString::fromLatin1(c.field)).asDouble(),
                      QString::fromLatin1(c.stored).toDouble());
        }
        // The typing must have put the dataset into editing, which is what enables post.
        ASSERT_TRUE(post->isEnabled());
        QTest::mouseClick(post, Qt::LeftButton);
        // The editor never loses focus, since the post button takes none. The record must still be
        // saved: the dataset is in Browse and the stored text equals what was typed.
        EXPECT_EQ(members().state(), Dataset::State::Browse);
        EXPECT_EQ(member(kAdams, QString::fromLatin1(c.field)).toString(), QString::fromLatin1(c.stored));
    }
    form->close();
}

// Every page of the member form at the size it opens with, saved as a picture (in
// TESSORAN_SCREENSHOTS, else in screenshots/ of the build folder); every text on it must be
// readable whole.
TEST_F(MemberDetailsFormTest, PicturesOfThePages)
{
    passes(2);
    openOn(kAdams);
    // On a small desktop the form fills it; on a usual one it shows every tab and a whole page.
    EXPECT_EQ(form->openingSize(QSize(800, 600)), QSize(800, 600));
    // Sized as it would open on a 1280x800 desktop before any page is drawn.
    form->resize(form->openingSize(QSize(1280, 800)));
    QTabWidget *pages = form->MemberDetailsPageControl();
    // Hidden tabs are skipped. Each visible page is made current and saved as a picture named
    // after its index and its tab text without spaces.
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i))
            continue;
        pages->setCurrentIndex(i);
        const QString name = QStringLiteral("20-member-%1-%2").arg(i).arg(pages->tabText(i).remove(u' '));
        // savePicture returns the texts it found cut. Each page must have none, and the failure
        // lists them one per line.
        const QStringList cut = savePicture(form.get(), name);
        EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ":\n  " << cut.join(QStringLiteral("\n  ")).toStdString();
    }
    // The history grids are headed as the tables' own, not by raw field names; the date labels
    // show the format the date fields take.
    for (DataGrid *grid : {form->AccountGrid(), form->SubsAccountGrid()}) {
        // Both history grids must head the Mem_No column "Mem No", the table's own caption.
        const int column = grid->columnOf(QStringLiteral("Mem_No"));
        ASSERT_GE(column, 0);
        EXPECT_EQ(grid->model()->headerData(column, Qt::Horizontal).toString(), QStringLiteral("Mem No"));
    }
    // Exactly two labels named DateFormatLabel, each showing the system date format that the date
    // editors take.
    const QList<QLabel *> formats = form->findChildren<QLabel *>(QStringLiteral("DateFormatLabel"));
    ASSERT_EQ(formats.size(), 2);
    for (QLabel *label : formats)
        EXPECT_EQ(label->text(), EditMask::systemDateFormat());
    form->close();
}

TEST_F(MemberDetailsFormTest, DeleteAndRecallNeedTwoYesesAndShowOnlyWhatWasPosted)
{
    openOn(kBrown);
    // Only one Yes is queued: the first question gets Yes and the second, with the queue empty,
    // No, so nothing is deleted and the button still reads Delete.
    dialogs.yes();  // the second question is answered No
    form->DeleteButton()->click();
    EXPECT_TRUE(member(kBrown, QStringLiteral("DelDate")).isNull());
    EXPECT_EQ(form->DeleteButton()->text(), QStringLiteral("Delete"));

    // Two Yeses delete. DelDate becomes today's day number, the button turns to Recall, both
    // payment boxes are disabled and the logbook gets one Delete member line.
    dialogs.yes(2);
    form->DeleteButton()->click();
    EXPECT_EQ(int(member(kBrown, QStringLiteral("DelDate")).toDouble()), clock.now().dayNumber());
    EXPECT_EQ(form->DeleteButton()->text(), QStringLiteral("Recall"));
    EXPECT_FALSE(form->LightsPaymentBox()->isEnabled());
    EXPECT_FALSE(form->SubsPaymentBox()->isEnabled());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Description\" LIKE ?"),
                    {QStringLiteral("%Delete member: [20001] S Brown%")}),
              1);

    // Two more Yeses recall. DelDate is cleared, the button reads Delete again, the lights payment
    // box is enabled and one Recall member line is logged.
    dialogs.yes(2);
    form->DeleteButton()->click();
    EXPECT_TRUE(member(kBrown, QStringLiteral("DelDate")).isNull());
    EXPECT_EQ(form->DeleteButton()->text(), QStringLiteral("Delete"));
    EXPECT_TRUE(form->LightsPaymentBox()->isEnabled());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Description\" LIKE ?"),
                    {QStringLiteral("%Recall member: [20001] S Brown%")}),
              1);
}

TEST_F(MemberDetailsFormTest, NoNavigatorErasesAMemberOrALedgerRow)
{
    // At level 3 the form's own Delete is disabled; its navigator offers none either.
    station().CurrentUser.Level = 3;
    // Brown is opened at level 3, where the form's own Delete is disabled.
    openOn(kBrown);
    DataNavigator *navigator = form->MembersNavigator();
    EXPECT_FALSE(navigator->buttonVisible(DataNavigator::Delete));
    EXPECT_FALSE(navigator->button(DataNavigator::Delete)->isEnabled());
    // Whoever presses it anyway (a keyboard shortcut, a later page) is refused by the register.
    const int registered = count(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\""));
    // Two Yeses are queued so any confirmation passes; the refusal must then come from the
    // register itself.
    dialogs.yes(2);
    // click() fires Delete although the button is hidden and disabled. The last text shown is the
    // register's refusal, and no CLUBLIST row is gone.
    navigator->click(DataNavigator::Delete);
    EXPECT_EQ(dialogs.shown.last(), SData::kMemberNeverDeleted);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\"")), registered);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"), {kBrown}), 1);
    form->close();

    // The members page's navigator, and any navigator put on a ledger or a log, neither.
    EXPECT_FALSE(page->Navigator()->button(DataNavigator::Delete)->isEnabled());
    // A fresh navigator over each of six datasets (members, subscription and lights ledgers,
    // usage, events, logbook) must have Delete disabled.
    for (Dataset *table : {&members(), &data().SubsAccountTable(), &data().LightsAccountTable(), &data().UsageTable(),
                           &data().EventTable(), &data().LogBookTable()}) {
        table->refreshTable();
        DataNavigator any(*table, dialogs);
        EXPECT_FALSE(any.button(DataNavigator::Delete)->isEnabled()) << table->tableName().toStdString();
    }
}

TEST_F(MemberDetailsFormTest, PaymentsWriteTheirLedgerRowAndReceiptOrAreRefused)
{
    // Receipts are on, so a payment asks the receipt question after its confirmation.
    station().parameters.Receipts = true;
    openOn(kAdams, 2);
    // Credit and lights row count before, to show the refused amounts change neither.
    const double credit = member(kAdams, QStringLiteral("S_Credit")).toDouble();
    const int lightsRows = count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\""));

    // Nothing for an empty, zero or negative amount.
    for (const QString &typed : {QString(), QStringLiteral("0"), QStringLiteral("-5"), QStringLiteral("abc")}) {
        form->PaymentAmountEdit()->setText(typed);
        form->LightsPaymentBtnClick();
        EXPECT_EQ(form->PaymentAmountEdit()->text(), QStringLiteral("0"));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\"")), lightsRows);
    EXPECT_EQ(dialogs.shown.size(), 2);  // the refusals of "-5" and "abc"

    // 50.00 into the lights account, with its receipt.
    dialogs.shown.clear();
    // Two Yeses: the payment's confirmation, then the receipt question.
    dialogs.yes(2);
    form->PaymentAmountEdit()->setText(QStringLiteral("50.00"));
    form->LightsPaymentBtnClick();
    // The newest LightsAccount row, taken as this payment's; its Type and Amount are checked.
    const qint64 id = raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"LightsAccount\"")).toLongLong();
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"Type\" FROM \"LightsAccount\" WHERE \"Id\" = ?"), {id}).toInt(), 7);
    EXPECT_DOUBLE_EQ(
        raw->value(QStringLiteral("SELECT \"Amount\" FROM \"LightsAccount\" WHERE \"Id\" = ?"), {id}).toDouble(), 50.0);
    // A lights payment of 50 raises S_Credit by exactly 50.
    EXPECT_DOUBLE_EQ(member(kAdams, QStringLiteral("S_Credit")).toDouble(), credit + 50.0);
    ASSERT_GE(dialogs.shown.size(), 2);
    EXPECT_TRUE(dialogs.shown[0].startsWith(QStringLiteral("Confirm: Payment of Amount ")));
    EXPECT_TRUE(dialogs.shown[0].endsWith(QStringLiteral(" into Lights Account")));
    EXPECT_EQ(dialogs.shown[1], MemberAccountActions::kReceiptQuestion);
    QString text = pdfText();
    // The receipt carries the ledger row's Id after an L, tying it to the row just written.
    EXPECT_TRUE(text.contains(QStringLiteral("L") + QString::number(id))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Lights Account [Operator]"))) << text.toStdString();

    // Into the subscription account: the receipt is that of the payment's row.
    for (const QString &f : QDir(receipts.path()).entryList({QStringLiteral("*.pdf")}))
        QFile::remove(QDir(receipts.path()).filePath(f));
    // Confirmation and receipt again. The older PDFs were removed above, so pdfText reads this
    // payment's receipt.
    dialogs.yes(2);
    form->SubsPaymentEdit()->setText(QStringLiteral("120.50"));
    form->SubsPaymentBtnClick();
    // Adams's newest SubsAccount row of Type 120. Its Id must follow an S on the receipt.
    const qint64 subsId =
        raw->value(QStringLiteral("SELECT MAX(\"Id\") FROM \"SubsAccount\" WHERE \"Type\" = 120 AND \"Mem_No\" = ?"),
                   {kAdams})
            .toLongLong();
    ASSERT_GT(subsId, 0);
    text = pdfText();
    EXPECT_TRUE(text.contains(QStringLiteral("S") + QString::number(subsId))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Subscription Account [Operator]"))) << text.toStdString();
}

// Another station takes the database right after a payment's commit, so the views cannot be read
// again: the payment stands, the person is told it is saved and that the screen lags, the receipt
// is offered, and the next change check shows it.
TEST_F(MemberDetailsFormTest, APaymentSavedWhileTheViewsCannotBeReadIsToldSavedWithItsReceipt)
{
    station().parameters.Receipts = true;
    // Each case pays 50 into one account. It names the column that payment moves and the query
    // counting the payment's ledger rows.
    struct Case {
        const char *account;
        std::function<void()> pay;
        QString column;
        QString rows;
    } cases[] = {
        {"lights",
         [this] {
             form->PaymentAmountEdit()->setText(QStringLiteral("50.00"));
             form->LightsPaymentBtnClick();
         },
         QStringLiteral("S_Credit"), QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 7")},
        {"subscription",
         [this] {
             form->SubsPaymentEdit()->setText(QStringLiteral("50.00"));
             form->SubsPaymentBtnClick();
         },
         QStringLiteral("Amount"), QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Type\" = 120")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.account);
        openOn(kAdams, 2);
        const double before = member(kAdams, c.column).toDouble();
        const int rows = count(c.rows);
        // Holds the courts database from outside right after the next read of the four datasets,
        // so the payment can commit but its views cannot be read again.
        ReadBlocker other(club.courtsFile());
        other.holdAfterNextRead(
            {&members(), &data().LightsAccountTable(), &data().SubsAccountTable(), &data().PlayerLightsAccountTable()});
        dialogs.shown.clear();
        dialogs.yes(2);
        // The hold ends when the logbook gets the line saying the payment was saved but the
        // display could not be read again.
        other.releaseOnLogbookLine(station(), QStringLiteral("Saved, but the display could not be read again - "));
        for (const QString &f : QDir(receipts.path()).entryList({QStringLiteral("*.pdf")}))
            QFile::remove(QDir(receipts.path()).filePath(f));
        // The payment must not throw, although reading its views again failed.
        EXPECT_NO_THROW(c.pay());
        // Ends any hold still in place. noticed() confirms the block was actually met.
        other.release();
        EXPECT_TRUE(other.noticed());

        EXPECT_EQ(count(c.rows), rows + 1);
        // One new ledger row, and the column moved by 50; only the size of the move is checked.
        EXPECT_NEAR(std::abs(member(kAdams, c.column).toDouble() - before), 50.0, 0.001);
        // Whatever else the form says while the other station holds the database, the payment
        // is never said to have failed.
        const QString said = dialogs.shown.join(u'\n');
        EXPECT_EQ(dialogs.shown.filter(QStringLiteral("The payment was not written")).size(), 0) << said.toStdString();
        EXPECT_EQ(dialogs.shown
                      .filter(QStringLiteral("The payment was saved, but the screen could not be brought up "
                                             "to date: "))
                      .size(),
                  1)
            << said.toStdString();
        EXPECT_TRUE(dialogs.shown.contains(MemberAccountActions::kReceiptQuestion)) << said.toStdString();
        EXPECT_FALSE(pdfText().isEmpty());

        // The change check reads the register again.
        form->hide();
        passes(6);
        ASSERT_TRUE(members().locate(QStringLiteral("Mem_No"), kAdams));
        EXPECT_NEAR(members().fieldByName(c.column).value().toDouble(), member(kAdams, c.column).toDouble(), 0.001);
    }
}

TEST_F(MemberDetailsFormTest, SelectedChargesAreReversedOnceAndReversalsNever)
{
    // Three charges to Adams; selectTypes picks them below by Type 1, 3 and 21, and their amounts
    // are -12, -4 and 5.
    SessionCharging &charging = jobs->charging();
    const DateTime now = clock.now();
    ASSERT_TRUE(charging.PostCharges(kAdams, 1, -12.0, 1, 1, QStringLiteral("System"), false, now));
    ASSERT_TRUE(charging.PostCharges(kAdams, 2, -4.0, 3, 1, QStringLiteral("System"), false, now));
    ASSERT_TRUE(charging.PostCharges(kAdams, 1, 5.0, 21, 1, QStringLiteral("System"), false, now));
    openOn(kAdams);
    Dataset &ledger = data().PlayerLightsAccountTable();
    DataGrid *grid = form->AccountGrid();
    const int typeField = ledger.fieldByName(QStringLiteral("Type")).index();
    // Clears the grid's selection, then selects every ledger row whose Type is in the list,
    // matched by model row.
    auto selectTypes = [&](std::initializer_list<int> types) {
        grid->clearSelection();
        for (int row = 0; row < ledger.recordCount(); ++row)
            for (int type : types)
                if (ledger.valueAt(row, typeField).toInt() == type)
                    grid->selectionModel()->select(grid->model()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // No to the question: nothing reversed, the rows stay selected.
    selectTypes({1, 3, 21});
    // No leaves a single row of Type above 20, the one posted here, and all three rows stay
    // selected.
    dialogs.answers = {Dialogs::Answer::No};
    form->ReverseAmountBtnClick();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" > 20")), 1);
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 3);
    dialogs.yes();
    // Yes gives the -12 and -4 charges new rows of 12 and 4, and both originals are flagged
    // Reversed.
    form->ReverseAmountBtnClick();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 21 AND \"Amount\" = 12")),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 23 AND \"Amount\" = 4")),
              1);
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" IN (1, 3) AND \"Reversed\" = 1")),
              2);
    // Row count after the reversal; neither later step may add to it.
    const int rows = count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\""));

    // Again: nothing new.
    selectTypes({1});
    dialogs.yes();
    // A row already reversed, selected again and confirmed, writes nothing.
    form->ReverseAmountBtnClick();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\"")), rows);

    // Not at level 2.
    station().CurrentUser.Level = 2;
    selectTypes({21});
    // At level 2 the button is refused with kReverseLevel before anything is written.
    form->ReverseAmountBtnClick();
    EXPECT_TRUE(dialogs.shown.contains(MemberAccountActions::kReverseLevel));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\"")), rows);
}

// She clicks a charge, "Reverse Amount(s)", Yes; the program's change checks run; then the same
// button again. The grid stays on her row, so the second click is told the row was reversed and
// writes nothing. A row of 0.00 is not offered for reversal, and she is told why.
TEST_F(MemberDetailsFormTest, ReversingTwiceInARowStaysOnTheRowAndWritesOnce)
{
    SessionCharging &charging = jobs->charging();
    const DateTime now = clock.now();
    // Three charges 20, 2 and 1 days back: 0.00, -12 and -4. rowOf finds a row by amount within
    // 0.001.
    ASSERT_TRUE(charging.PostCharges(kAdams, 1, 0.0, 2, 1, QStringLiteral("System"), false, now.addDays(-20)));
    ASSERT_TRUE(charging.PostCharges(kAdams, 1, -12.0, 1, 1, QStringLiteral("System"), false, now.addDays(-2)));
    ASSERT_TRUE(charging.PostCharges(kAdams, 2, -4.0, 3, 1, QStringLiteral("System"), false, now.addDays(-1)));
    openOn(kAdams);
    form->MemberDetailsPageControl()->setCurrentIndex(int(MemberDetailsForm::LightsAccount));
    Dataset &ledger = data().PlayerLightsAccountTable();
    DataGrid *grid = form->AccountGrid();
    // The button itself is clicked, not its handler called, so the run is the one a mouse click
    // gives.
    auto *reverse = form->findChild<QPushButton *>(QStringLiteral("ReverseAmountBtn"));
    ASSERT_NE(reverse, nullptr);
    const int amountField = ledger.fieldByName(QStringLiteral("Amount")).index();
    auto rowOf = [&](double amount) {
        for (int row = 0; row < ledger.recordCount(); ++row)
            if (std::abs(ledger.valueAt(row, amountField).toDouble() - amount) < 0.001)
                return row;
        return -1;
    };
    // Clicks the centre of column 1 of a grid row, making that row the current record.
    auto clickRow = [&](int row) {
        ASSERT_GE(row, 0);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 1)).center());
    };
    auto rows = [&] { return count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\"")); };
    const int rowsBefore = rows();
    const QString said = QStringLiteral("said: ");

    clickRow(rowOf(-12.0));
    // Id of the chosen row, which must still be current after the change checks.
    const qint64 chosen = ledger.fieldByName(QStringLiteral("Id")).asLong();
    dialogs.yes();
    QTest::mouseClick(reverse, Qt::LeftButton);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 21 AND \"Amount\" = 12")),
              1);
    EXPECT_EQ(rows(), rowsBefore + 1);
    passes(6);  // the change checks read the register and the ledgers again
    EXPECT_EQ(ledger.fieldByName(QStringLiteral("Id")).asLong(), chosen);
    // recNo counts from 1 and the grid's rows from 0, so the grid's current row is recNo - 1.
    EXPECT_EQ(grid->currentIndex().row(), ledger.recNo() - 1);

    dialogs.shown.clear();
    // A Yes is queued, but the second click asks no question; it only says the row was reversed
    // already.
    dialogs.yes();
    QTest::mouseClick(reverse, Qt::LeftButton);
    EXPECT_EQ(rows(), rowsBefore + 1);
    EXPECT_EQ(dialogs.shown, QStringList{MemberAccountActions::kAlreadyReversed})
        << (said + dialogs.shown.join(u'|')).toStdString();
    EXPECT_EQ(ledger.fieldByName(QStringLiteral("Id")).asLong(), chosen);

    // The row of 0.00, selected with the reversed one: both told, nothing asked, nothing written.
    dialogs.shown.clear();
    // Clears the Yes left from above, so any question asked now would get No.
    dialogs.answers.clear();
    clickRow(rowOf(0.0));
    // Ctrl-click adds the -12 row to the 0.00 row, leaving two rows selected.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->visualRect(grid->model()->index(rowOf(-12.0), 1)).center());
    ASSERT_EQ(grid->selectionModel()->selectedRows().size(), 2);
    QTest::mouseClick(reverse, Qt::LeftButton);
    EXPECT_EQ(rows(), rowsBefore + 1);
    // One message with both reasons joined by a newline: the -12 row was reversed already and the
    // 0.00 row has nothing to reverse. Nothing is asked or written.
    EXPECT_EQ(dialogs.shown,
              QStringList{MemberAccountActions::kAlreadyReversed + u'\n' + MemberAccountActions::kNothingToReverse})
        << (said + dialogs.shown.join(u'|')).toStdString();
    EXPECT_FALSE(
        raw->value(QStringLiteral("SELECT \"Reversed\" FROM \"LightsAccount\" WHERE \"Amount\" = 0 AND \"Type\" = 2"))
            .toBool());
}

// A payment on the form, and a change another station makes, read the member's history again:
// every grid stays on the row the person had, and the rows she selected stay selected.
TEST_F(MemberDetailsFormTest, PaymentsAndChangesElsewhereLeaveTheHistoryGridsWhereTheyWere)
{
    SessionCharging &charging = jobs->charging();
    // Five charges of -5 to -1, one per day back, give the lights grid at least five rows.
    for (int day = 5; day >= 1; --day)
        ASSERT_TRUE(charging.PostCharges(kAdams, 1, -1.0 * day, 1, 1, QStringLiteral("System"), false,
                                         clock.now().addDays(-day)));
    // Three subscription rows of 30, 20 and 10 written straight into SubsAccount, one per day
    // back.
    for (int day = 3; day >= 1; --day)
        raw->exec(QStringLiteral("INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"FieldName\", \"PostAmount\", "
                                 "\"Type\") VALUES (?, ?, 'INVMISC1', ?, 107)"),
                  {clock.now().addDays(-day).days(), kAdams, 10.0 * day});
    openOn(kAdams);
    form->MemberDetailsPageControl()->setCurrentIndex(int(MemberDetailsForm::LightsAccount));
    Dataset &ledger = data().PlayerLightsAccountTable();
    DataGrid *grid = form->AccountGrid();
    ASSERT_GE(ledger.recordCount(), 5);
    auto click = [&](int row, Qt::KeyboardModifiers keys) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, keys,
                          grid->visualRect(grid->model()->index(row, 1)).center());
    };
    // Row 1 clicked, then row 3 added with Ctrl: two rows selected and row 3 current.
    click(1, {});
    click(3, Qt::ControlModifier);
    const qint64 current = ledger.fieldByName(QStringLiteral("Id")).asLong();
    // Ids of the selected rows, sorted, so the comparison ignores selection order.
    auto selectedIds = [&] {
        QList<qint64> ids;
        for (const QModelIndex &row : grid->selectionModel()->selectedRows())
            ids << ledger.keyAt(row.row());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const QList<qint64> selected = selectedIds();
    ASSERT_EQ(selected.size(), 2);
    Dataset &subs = data().SubsAccountTable();
    ASSERT_GE(subs.recordCount(), 2);
    // The subscription dataset's current record moved to its first row, and that row's key kept.
    ASSERT_TRUE(subs.setRecNo(1));
    const qint64 subsRow = subs.bookmark().key;

    // A lights payment on the financial page.
    dialogs.yes();
    form->PaymentAmountEdit()->setText(QStringLiteral("20.00"));
    // A lights payment of 20 reads the history again. The current row, the selection and the
    // subscription bookmark must all survive it.
    form->LightsPaymentBtnClick();
    EXPECT_EQ(ledger.fieldByName(QStringLiteral("Id")).asLong(), current);
    EXPECT_EQ(selectedIds(), selected);
    EXPECT_EQ(subs.bookmark().key, subsRow);

    // Another station charges another member: the register is read again at the next check.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Credit\" = \"S_Credit\" - 1 WHERE \"Mem_No\" = ?"), {kBrown});
    raw->exec(QStringLiteral("UPDATE \"Tables\" SET \"Last Modified\" = ? WHERE \"Id\" IN (18, 20, 24)"),
              {clock.now().days() + 0.001});
    // Six passes let the change check read again. The current row, grid row, selection and
    // subscription bookmark are checked once more.
    passes(6);
    EXPECT_EQ(ledger.fieldByName(QStringLiteral("Id")).asLong(), current);
    EXPECT_EQ(grid->currentIndex().row(), ledger.recNo() - 1);
    EXPECT_EQ(selectedIds(), selected);
    EXPECT_EQ(subs.bookmark().key, subsRow);
    form->close();
}

// A new junior saved through the form, as the secretary does it: + and Yes, the surname typed,
// the gender and the category chosen (its settings taken over), the subscriptions raised. The
// ledger tells once what he was given: the subscription of 250.00 and the joining fee of 50.00.
TEST_F(MemberDetailsFormTest, ANewMembersLeviesAreWrittenOnceWhenHeIsSaved)
{
    openOn(kAdams);
    dialogs.yes();  // "Are you sure you wish to add a new member?"
    // Insert through the navigator after the queued Yes; the dataset must then be in Insert.
    form->MembersNavigator()->click(DataNavigator::Insert);
    ASSERT_EQ(members().state(), Dataset::State::Insert);
    form->MemberDetailsPageControl()->setCurrentIndex(int(MemberDetailsForm::Personal));
    QLineEdit *surname = editor(QStringLiteral("Surname"));
    ASSERT_NE(surname, nullptr);
    surname->setFocus();
    QTest::keyClicks(surname, QStringLiteral("Zulu"));
    // Button 0 of the gender group chooses the gender.
    QTest::mouseClick(form->GenderGroup()->button(0), Qt::LeftButton);
    QComboBox *category = form->TypeComboBox();
    // Index of the category whose text starts with JN.
    const int junior = category->findText(QStringLiteral("JN"), Qt::MatchStartsWith);
    ASSERT_GE(junior, 0);
    // The combo is first put on a neighbour of JN, then moved onto it with one arrow key, so the
    // change comes from the keyboard with the combo focused. With JN at 4 it is set to 3 and Down
    // reaches 4; with JN at 0 it is set to 1 and Up reaches 0.
    category->setCurrentIndex(junior == 0 ? 1 : junior - 1);
    dialogs.yes(3);  // the access settings, the financial settings, the subscriptions of a new member
    category->setFocus();
    QTest::keyClick(category, junior == 0 ? Qt::Key_Up : Qt::Key_Down);
    // After the three Yeses the new member is saved and the dataset is back in Browse.
    ASSERT_EQ(members().state(), Dataset::State::Browse) << dialogs.shown.join(u'|').toStdString();
    EXPECT_TRUE(dialogs.shown.contains(CategoryRules::kNewMemberSubsQuestion));

    // The number the new member received, read from the dataset's current record.
    const int memberNo = members().fieldByName(QStringLiteral("Mem_No")).asInt();
    ASSERT_GT(memberNo, 0);
    // Read straight from SubsAccount through the raw connection, in Id order, for the new member's
    // number.
    QSqlQuery q(raw->db());
    q.prepare(QStringLiteral("SELECT \"FieldName\", \"PreAmount\", \"PostAmount\", \"NettAmount\", \"Type\" "
                             "FROM \"SubsAccount\" WHERE \"Mem_No\" = ? ORDER BY \"Id\""));
    q.addBindValue(memberNo);
    ASSERT_TRUE(q.exec());
    QStringList ledger;
    // Each ledger row as field name, pre>post amounts, nett and type, with the amounts to two
    // decimals.
    while (q.next())
        ledger << QStringLiteral("%1 %2>%3 %4 %5")
                      .arg(q.value(0).toString().toUpper())
                      .arg(q.value(1).toDouble(), 0, 'f', 2)
                      .arg(q.value(2).toDouble(), 0, 'f', 2)
                      .arg(q.value(3).toDouble(), 0, 'f', 2)
                      .arg(q.value(4).toInt());
    // Exactly two rows: the subscription 0.00>250.00 with nett -250.00, then the joining fee
    // 0.00>50.00 with nett -300.00. The member's Amount is -250 - 50 = -300.
    EXPECT_EQ(ledger, (QStringList{QStringLiteral("INVMISC1 0.00>250.00 -250.00 107"),
                                   QStringLiteral("INVMISC2 0.00>50.00 -300.00 108")}))
        << ledger.join(u'|').toStdString();
    EXPECT_DOUBLE_EQ(member(memberNo, QStringLiteral("Amount")).toDouble(), -300.0);
    form->close();
}

TEST_F(MemberDetailsFormTest, CancellingARangeClearsTheMembersSlotsAndTheSessionsTheyConfirmed)
{
    // Day number of today's date, with no time part.
    const double today = clock.now().date().days();
    // Inserts one BOOKFILE row for a day with ten slot columns, all starting at the given minute.
    // Only the given court holds the member, the name X and the auto code; the rest are 0 or
    // empty. Returns the start as a day fraction: minute 1080 gives day + 0.75.
    auto addSlot = [&](double day, int minute, int court, int memberNo, int autoCode) {
        const double start = day + minute / 1440.0;
        QString columns = QStringLiteral("\"Date\"");
        QString marks = QStringLiteral("?");
        QVariantList values{day};
        for (int c = 1; c <= 10; ++c) {
            columns += QStringLiteral(", \"StartTime%1\", \"PlayerNo_%1\", \"PlayName_%1\", \"AutoCode%1\"").arg(c);
            marks += QStringLiteral(", ?, ?, ?, ?");
            values << start << (c == court ? memberNo : 0) << (c == court ? QStringLiteral("X") : QString())
                   << (c == court ? autoCode : 0);
        }
        raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (%1) VALUES (%2)").arg(columns, marks), values);
        return start;
    };
    // Empties BOOKFILE so only these four rows count.
    raw->exec(QStringLiteral("DELETE FROM \"BOOKFILE\""));
    addSlot(today, 8 * 60, 1, kAdams, 0);  // today, begun: stays
    // Tomorrow at 18:00 on court 2 with an auto code, plus a CourtUsage row starting then and
    // lasting 40 minutes.
    const double confirmed = addSlot(today + 1, 18 * 60, 2, kAdams, 128);
    addSlot(today + 1, 19 * 60, 3, kBrown, 0);   // someone else's
    addSlot(today + 40, 18 * 60, 2, kAdams, 0);  // after the range
    raw->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Court\", \"Active\", \"Mem_No\", "
                             "\"Minutes\", \"Period\", \"Name\") VALUES (?, ?, 2, 4, ?, 40, 1, 'P Adams')"),
              {confirmed, confirmed + 40.0 / 1440, kAdams});
    openOn(kAdams);
    bool lockedMeanwhile = false;
    // Stands in for the range dialog: it checks the default range of today to today + 30 and
    // accepts it unchanged.
    form->hooks().AskCancelRange = [&](DateTime *start, DateTime *end) {
        EXPECT_EQ(start->days(), today);
        EXPECT_EQ(end->days(), today + 30);
        return true;
    };
    // Records whether the interface is locked while the confirmation is open.
    dialogs.duringQuestion = [&](const QString &) { lockedMeanwhile = station().UserInterfaceLocked; };
    dialogs.yes();
    form->DeleteBookingsBtnClick();
    // Today's begun slot stays. Of Adams's two court-2 slots, only the one 40 days ahead, outside
    // the range, is left. Brown's slot stays.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"PlayerNo_1\" = ?"), {kAdams}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"PlayerNo_2\" = ?"), {kAdams}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"PlayerNo_3\" = ?"), {kBrown}), 1);
    // count reads the value here: tomorrow's AutoCode2 is cleared to 0.
    EXPECT_EQ(count(QStringLiteral("SELECT \"AutoCode2\" FROM \"BOOKFILE\" WHERE \"Date\" = ?"), {today + 1}), 0);
    // Also a value, not a count: the confirmed session's Active column, expected to read 9.
    EXPECT_EQ(count(QStringLiteral("SELECT \"Active\" FROM \"CourtUsage\" WHERE \"Court\" = 2 AND \"Mem_No\" = ?"),
                    {kAdams}),
              9);
    // One cancellation is reported, and exactly one Events line records it on court 2.
    EXPECT_TRUE(dialogs.shown.contains(QStringLiteral("1 bookings were cancelled!")));
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM \"Events\" WHERE \"Description\" LIKE '%Booking cancelled: % on Court 2'")),
              1);
    EXPECT_FALSE(lockedMeanwhile);  // the question comes before the lock
    // The lock is released again after the run.
    EXPECT_FALSE(station().UserInterfaceLocked);

    // A start before today is refused and changes nothing.
    form->hooks().AskCancelRange = [&](DateTime *start, DateTime *) {
        *start = DateTime(today - 1);
        return true;
    };
    // Moving the start to yesterday is refused with kStartBeforeToday and leaves the interface
    // unlocked.
    form->DeleteBookingsBtnClick();
    EXPECT_TRUE(dialogs.shown.contains(MemberAccountActions::kStartBeforeToday));
    EXPECT_FALSE(station().UserInterfaceLocked);

    // A slot that cannot be written ends the run with its reason, and the menus are free again.
    raw->refuseWrites(QStringLiteral("refuse"), QStringLiteral("UPDATE"), QStringLiteral("BOOKFILE"),
                      QStringLiteral("slot refused"));
    // With BOOKFILE updates refused, the range reaches today + 45, so the slot 40 days ahead is
    // inside it. Its write fails, the run stops with its reason, none are cancelled and the lock
    // is off.
    form->hooks().AskCancelRange = [&](DateTime *, DateTime *end) {
        *end = DateTime(today + 45);
        return true;
    };
    dialogs.shown.clear();
    dialogs.yes();
    form->DeleteBookingsBtnClick();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"BOOKFILE\" WHERE \"PlayerNo_2\" = ?"), {kAdams}), 1);
    EXPECT_TRUE(dialogs.shown.filter(QStringLiteral("The cancelling of bookings stopped")).size() == 1)
        << dialogs.shown.join(u'|').toStdString();
    EXPECT_TRUE(dialogs.shown.contains(MemberAccountActions::kNoneCancelled));
    EXPECT_FALSE(station().UserInterfaceLocked);
}

TEST_F(MemberDetailsFormTest, ANewMemberNumberGoesThroughEveryHistoryTableOrIsRefused)
{
    // Without automatic numbers, the number field can be typed into.
    station().parameters.AutoNumber = false;
    const double now = clock.now().days();
    raw->exec(QStringLiteral(
                  "INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Amount\", \"Type\") VALUES (?, ?, 1, 7)"),
              {now, kAdams});
    raw->exec(QStringLiteral("INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"Type\") VALUES (?, ?, 120)"),
              {now, kAdams});
    // Brown's session with Adams as all three visitors, so the visitor columns must follow the new
    // number too.
    raw->exec(QStringLiteral("INSERT INTO \"CourtUsage\" (\"Date\", \"Mem_No\", \"Court\", \"Active\", \"Visitor\", "
                             "\"Visitor2\", \"Visitor3\") VALUES (?, ?, 1, 2, ?, ?, ?)"),
              {now, kBrown, kAdams, kAdams, kAdams});
    raw->exec(QStringLiteral(
                  "INSERT INTO \"CourtUsage\" (\"Date\", \"Mem_No\", \"Court\", \"Active\") VALUES (?, ?, 1, 2)"),
              {now, kAdams});
    raw->exec(QStringLiteral("INSERT INTO \"Events\" (\"Date\", \"Mem_No\", \"Description\") VALUES (?, ?, 'x')"),
              {now, kAdams});
    raw->exec(QStringLiteral("INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\") VALUES (?, ?)"), {now, kAdams});
    raw->exec(QStringLiteral("INSERT INTO \"EMails\" (\"Mem_No\", \"Outgoing\") VALUES (?, 1)"), {kAdams});
    raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"PlayerNo_4\") VALUES (?, ?, ?)"),
              {now + 1, now + 1, kAdams});
    // A removed member's number, which must be refused just like one in use.
    raw->exec(QStringLiteral("INSERT INTO \"Deleted\" (\"Mem_No\", \"Surname\") VALUES (55555, 'Gone')"));
    const QStringList history = {
        QStringLiteral("\"LightsAccount\" WHERE \"Mem_No\""), QStringLiteral("\"SubsAccount\" WHERE \"Mem_No\""),
        QStringLiteral("\"CourtUsage\" WHERE \"Mem_No\""),    QStringLiteral("\"CourtUsage\" WHERE \"Visitor\""),
        QStringLiteral("\"CourtUsage\" WHERE \"Visitor2\""),  QStringLiteral("\"CourtUsage\" WHERE \"Visitor3\""),
        QStringLiteral("\"Events\" WHERE \"Mem_No\""),        QStringLiteral("\"InternetLog\" WHERE \"Mem_No\""),
        QStringLiteral("\"EMails\" WHERE \"Mem_No\""),        QStringLiteral("\"BOOKFILE\" WHERE \"PlayerNo_4\"")};
    // Counts how many of the ten places hold at least one row for the number, not how many rows.
    // 10 means every place and 0 none.
    auto rowsOf = [&](int number) {
        int n = 0;
        for (const QString &where : history)
            n += count(QStringLiteral("SELECT COUNT(*) FROM ") + where + QStringLiteral(" = ?"), {number}) > 0 ? 1 : 0;
        return n;
    };
    // All ten places hold Adams before the form opens.
    ASSERT_EQ(rowsOf(kAdams), history.size());
    openOn(kAdams);

    // Refused: a number in use, one a removed member held.
    for (int taken : {kBrown, 55555}) {
        SCOPED_TRACE(taken);
        dialogs.shown.clear();
        QLineEdit *number = form->MemberNoEdit();
        number->selectAll();
        // Each taken number is typed and posted and must bring a message. The row stays Adams
        // under his number with his history in place, and Cancel drops the edit before the next
        // try.
        QTest::keyClicks(number, QString::number(taken));
        form->MembersNavigator()->click(DataNavigator::Post);
        EXPECT_FALSE(dialogs.shown.isEmpty());
        EXPECT_EQ(member(kAdams, QStringLiteral("Surname")).toString(), QStringLiteral("Adams"));
        EXPECT_EQ(rowsOf(kAdams), history.size());
        form->MembersNavigator()->click(DataNavigator::Cancel);
    }

    // Taken: every table follows in the same write, and the form shows his history still.
    QLineEdit *number = form->MemberNoEdit();
    number->selectAll();
    QTest::keyClicks(number, QStringLiteral("12345"));
    // 12345 is free: the member row and all ten places move to it in one post, and the lights
    // history filter follows the new number.
    form->MembersNavigator()->click(DataNavigator::Post);
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"Mem_No\" = 12345 AND \"Surname\" = 'Adams'")),
              1);
    EXPECT_EQ(rowsOf(kAdams), 0);
    EXPECT_EQ(rowsOf(12345), history.size());
    EXPECT_EQ(data().PlayerLightsAccountTable().filterText(), MemberRegister::MemberFilter(12345));
}

TEST_F(MemberDetailsFormTest, ACardReadWhileTheFormWaitsIsOfferedAfterThePassAndTheLoopRunsOn)
{
    // A pseudo-terminal pair in the device folder serves as port 1; the test stops if socat made
    // none.
    PseudoTerminalPair reader(dev.path(), 1);
    ASSERT_TRUE(reader.ready()) << "socat made no pseudo-terminals";
    // Replaces the card formats and the serial settings with one row each, for the computer named
    // office1.
    raw->exec(QStringLiteral("DELETE FROM \"CARDSET\""));
    raw->exec(
        QStringLiteral("INSERT INTO \"CARDSET\" (\"CODEBAR\", \"EXPECTLEN\", \"NUMSTART\", \"NUMLENGTH\", "
                       "\"NAMESTART\", \"NAMELENGTH\", \"TYPESTART\", \"TYPELENGTH\", \"SOT\", \"EOT\", \"EOT_ONE\", "
                       "\"MEMOFFSET\") VALUES (0, 15, 2, 10, 12, 2, 0, 0, 2, 3, 13, 0)"));
    raw->exec(QStringLiteral("DELETE FROM \"RS232\""));
    raw->exec(
        QStringLiteral("INSERT INTO \"RS232\" (\"BAUD\", \"PARITY\", \"DATABITS\", \"STOPBITS\", \"COMM NUMBER\", "
                       "\"Assigned\", \"Computer Name\") VALUES (9600, 'N', 8, 1, 1, 1, 'office1')"));
    // Both tables are re-read, then formats and ports are set up again, so port 1 opens on the
    // pseudo-terminal.
    data().CardSetTable().requery();
    data().RS232Table().requery();
    jobs->serialReaders().SetupCardFormats();
    jobs->serialReaders().SetupComPorts();
    ASSERT_TRUE(jobs->serialReaders().isPortOpen(1));
    // Cards are matched against the Access Number column.
    station().parameters.MemberKeyField = QStringLiteral("Access Number");

    openOn(kAdams);
    // The button makes the form wait for a card, and the scan panel shows.
    form->AccessNumberBtn()->click();
    ASSERT_TRUE(form->ScanWaitPanel()->isVisibleTo(form.get()));
    // Two cards in one frame burst: the first is offered, the second dropped.
    const QByteArray frames = QByteArray("\x02") + "0000424242AB\r\x03" + QByteArray("\x02") + "0000515151CD\r\x03";
    ASSERT_TRUE(reader.write(frames));
    // Waits until the port's buffer holds both frames, so the next pass sees them together.
    ASSERT_TRUE(
        PseudoTerminalPair::waitUntil([&] { return jobs->serialReaders().ComBuffer(1).size() >= frames.size(); }));

    int passesDuringQuestion = 0;
    QString asked;
    // While the question is open, three passes run, and the number of loop passes they add is
    // kept.
    dialogs.duringQuestion = [&](const QString &text) {
        asked = text;
        // The person reads the question; courts and doors go on.
        const int before = app->loop().LoopPassCount;
        passes(3);
        passesDuringQuestion = app->loop().LoopPassCount - before;
    };
    dialogs.yes();
    // The pass takes the card and hides the panel but asks nothing. The question comes once queued
    // events are processed.
    passes(1);  // the pass that takes the card asks nothing
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(form->ScanWaitPanel()->isVisibleTo(form.get()));
    QCoreApplication::processEvents();
    EXPECT_EQ(asked,
              MemberCardAssign::kAssignQuestion.arg(QStringLiteral("424242")) + MemberCardAssign::kAccessNumberNote);
    // Three passes ran while the question was open, so the question did not hold the loop. Yes
    // stored the first card's number, and the second number is in no row.
    EXPECT_EQ(passesDuringQuestion, 3);
    EXPECT_EQ(member(kAdams, QStringLiteral("Access Number")).toInt(), 424242);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"Access Number\" = 515151")), 0);

    // The same card for another member: refused by name.
    form->close();
    openOn(kBrown);
    form->AccessNumberBtn()->click();
    // The same card for Brown is refused with a message naming Adams and his number, and Brown's
    // Access Number stays 0.
    ASSERT_TRUE(reader.write(QByteArray("\x02") + "0000424242AB\r\x03"));
    ASSERT_TRUE(PseudoTerminalPair::waitUntil([&] { return !jobs->serialReaders().ComBuffer(1).isEmpty(); }));
    passes(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.shown.contains(
        MemberCardAssign::kAlreadyAssigned.arg(QStringLiteral("P Adams"), QString::number(kAdams))));
    EXPECT_EQ(member(kBrown, QStringLiteral("Access Number")).toInt(), 0);
}

}  // namespace

namespace {

TEST_F(MemberDetailsFormTest, OnlyAnOutgoingMailIsCopiedAndTheCopyIsUnsent)
{
    // The club's mail address becomes the From address of the copy.
    station().parameters.ClubDetails.EMailAddress = QStringLiteral("office@club.example");
    // An incoming mail for Adams; copying it does nothing and asks nothing.
    raw->exec(QStringLiteral(
                  "INSERT INTO \"EMails\" (\"Mem_No\", \"Outgoing\", \"Subject\", \"Contents\", \"To Address\", "
                  "\"From Address\", \"Sent\", \"Created\") VALUES (?, 0, 'In', 'hello', 'office@club.example', "
                  "'p@example.org', ?, ?)"),
              {kAdams, clock.now().days(), clock.now().days()});
    openOn(kAdams);
    Dataset &mails = data().EMailTable();
    ASSERT_FALSE(mails.isEmpty());
    form->CopyEMailButtonClick();  // incoming: nothing
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"EMails\"")), 1);

    // An outgoing mail, never sent, with one attachment path.
    raw->exec(QStringLiteral(
                  "INSERT INTO \"EMails\" (\"Mem_No\", \"Outgoing\", \"Subject\", \"Contents\", \"To Address\", "
                  "\"Attachments\") VALUES (?, 1, 'Out', 'body', 'p@example.org', '/tmp/a.pdf\n')"),
              {kAdams});
    mails.refreshTable();
    // Made current by its subject, because the copy works on the current mail.
    ASSERT_TRUE(mails.locate(QStringLiteral("Subject"), QStringLiteral("Out")));
    // Two Yeses for the two questions, which must come in the order checked below.
    dialogs.yes(2);
    form->CopyEMailButtonClick();
    EXPECT_EQ(dialogs.shown, QStringList({MemberDetailsForm::kCopyUnsentQuestion, MemberDetailsForm::kCopyQuestion}));
    // The copy is outgoing and unsent, from the club's address, with the same body, attachments
    // and member; there are now two rows titled Out.
    EXPECT_EQ(count(QStringLiteral(
                        "SELECT COUNT(*) FROM \"EMails\" WHERE \"Subject\" = 'Out' AND \"Outgoing\" = 1 AND "
                        "\"Sent\" IS NULL AND \"From Address\" = 'office@club.example' AND \"Contents\" = 'body' "
                        "AND \"Attachments\" = '/tmp/a.pdf\n' AND \"Mem_No\" = ?"),
                    {kAdams}),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"EMails\" WHERE \"Subject\" = 'Out'")), 2);
}

TEST_F(MemberDetailsFormTest, TheMemberReportsUseTheFormsOwnPeriod)
{
    std::vector<std::tuple<int, int, DateTime, DateTime>> runs;
    // Records each report the form starts instead of running it.
    form->hooks().MemberReport = [&](int tag, int memberNo, DateTime start, DateTime end) {
        runs.emplace_back(tag, memberNo, start, end);
    };
    openOn(kBrown);
    // The period set on the form, not the clock's day, must reach every report.
    const DateTime start = DateTime::fromDateAndTime(QDate(2025, 3, 1), QTime(6, 0));
    const DateTime end = DateTime::fromDateAndTime(QDate(2025, 3, 10), QTime(22, 30));
    form->setReportPeriod(start, end);  // as the end of day sets it
    // Buttons MemberReportBtn0 to 5 are clicked once each. Every run must carry its own tag,
    // Brown's number and the period set above, compared as QDateTime.
    for (int tag = 0; tag < 6; ++tag)
        form->findChild<QPushButton *>(QStringLiteral("MemberReportBtn%1").arg(tag))->click();
    ASSERT_EQ(runs.size(), 6u);
    for (int tag = 0; tag < 6; ++tag) {
        EXPECT_EQ(std::get<0>(runs[tag]), tag);
        EXPECT_EQ(std::get<1>(runs[tag]), kBrown);
        EXPECT_EQ(std::get<2>(runs[tag]).toQDateTime(), start.toQDateTime());
        EXPECT_EQ(std::get<3>(runs[tag]).toQDateTime(), end.toQDateTime());
    }
}

}  // namespace

#include "terminal/ui/CourtBookingForm.h"
#include "terminal/ui/CourtLogonForm.h"
#include "terminal/ui/PlayerAccountForm.h"
#include "terminal/ui/TerminalWindows.h"

namespace {

TEST_F(MemberDetailsFormTest, TheBookingsButtonLogsTheMemberOnWhateverHisPinAndClosingTheFormEndsNoLogon)
{
    CourtBookingForm bookingForm;
    CourtLogonForm logonForm;
    PlayerAccountForm accountForm;
    // Terminal windows over the station, the jobs and the three forms made here, so the bookings
    // button has a logon form to show.
    TerminalWindows windows({station(), jobs->logon(), jobs->memberOptions(), jobs->courtBooking(),
                             jobs->playerAccount(), logonForm, bookingForm, accountForm},
                            false);
    // Adams's S_Code is set to 0 before the form opens; the logon must happen whatever it holds.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Code\" = 0 WHERE \"Mem_No\" = ?"), {kAdams});
    openOn(kAdams);
    // The bookings button logs Adams on: the logon form shows, the logon flags hold his number,
    // and one Events line records a logon by operator.
    form->findChild<QPushButton *>(QStringLiteral("MemberBookingsBtn"))->click();
    EXPECT_TRUE(logonForm.isVisible());
    EXPECT_EQ(jobs->logon().LogonFlags().MemberNo, kAdams);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"Events\" WHERE \"Mem_No\" = ? AND \"Description\" LIKE "
                                   "'%Logon - by Operator%'"),
                    {kAdams}),
              1);

    // Closing the member form leaves the logon form up and Adams logged on; the test hides the
    // logon form itself.
    form->close();
    EXPECT_TRUE(logonForm.isVisible());
    EXPECT_EQ(jobs->logon().LogonFlags().MemberNo, kAdams);
    logonForm.hide();
}

}  // namespace

#include "mail/InvoiceMail.h"
#include "mail/MailQueue.h"
#include "platform/ProgressDisplay.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "support/HangBound.h"

namespace {

// Report views that decline any date range and count previews instead of showing them.
class RecordedViews final : public ReportViews {
public:
    bool askDateRange(DateTime *, DateTime *) override { return false; }
    void preview(const LaidOutReport &) override { ++previews; }
    int previews = 0;
};

TEST_F(MemberDetailsFormTest, TheInvoiceButtonsPreviewAndMailTheMembersInvoice)
{
    // Invoice and mail parts built here over the running station and bound to the form, with the
    // queue writing into the club's EMails table.
    MemberSelection selection(station());
    RecordedViews views;
    InvoiceReport invoices(station(), selection, views);
    MailQueue queue(station(), data());
    NullProgressDisplay busy;
    InvoiceMail invoiceMail(station(), data(), queue, invoices, selection, busy);
    bindMemberFormInvoices(*form, invoices, invoiceMail, dialogs);
    station().parameters.EMailTestAddress = QStringLiteral("test@club.example");
    station().parameters.ClubDetails.Customer = QStringLiteral("Tessoran Squash");
    // The club's default save path points at the test's receipts folder.
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"Default Save Data Path\" = ?"), {receipts.path()});

    openOn(kBrown, 2);
    // Printing previews the invoice once, through the recorded views.
    form->findChild<QPushButton *>(QStringLiteral("PrintInvoiceBtn"))->click();
    EXPECT_EQ(views.previews, 1);
    // The mail button queues one EMails row to the test address, titled with the customer name and
    // "Subscription Invoice", with an invoice attachment. The last message names Brown and the
    // address.
    form->findChild<QPushButton *>(QStringLiteral("EMailInvoiceBtn"))->click();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM \"EMails\" WHERE \"To Address\" = 'test@club.example' AND "
                                   "\"Subject\" = 'Tessoran Squash Subscription Invoice' AND \"Mem_No\" = ? AND "
                                   "\"Attachments\" LIKE '%Invoice%'"),
                    {kBrown}),
              1)
        << dialogs.shown.join(u'|').toStdString();
    // The person is told what was done and how the mail goes.
    EXPECT_EQ(dialogs.shown.back(),
              InvoiceMail::kQueued.arg(QStringLiteral("S Brown"), QStringLiteral("test@club.example")));
    EXPECT_EQ(members().fieldByName(QStringLiteral("Mem_No")).asInt(), kBrown);  // the register did not move
}

}  // namespace
