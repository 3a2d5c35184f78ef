#include "app/ConfigurationMode.h"
#include "app/ProgramJobs.h"
#include "app/StationApp.h"
#include "app/ui/AboutBox.h"
#include "app/ui/BusyPanel.h"
#include "app/ui/CategoriesConfigPage.h"
#include "app/ui/ClubConfigPage.h"
#include "app/ui/CourtsConfigPage.h"
#include "app/ui/HardwareConfigPage.h"
#include "app/ui/BusyPanel.h"
#include "app/ui/LedIndicator.h"
#include "app/ui/InfoScreenPage.h"
#include "terminal/ui/CourtLogonForm.h"
#include "app/ui/ParametersConfigPage.h"
#include "app/ui/ConfigurationPage.h"
#include "app/ui/CourtDisplay.h"
#include "courts/BookingGridModel.h"
#include "app/ui/DataFilesPage.h"
#include "app/ui/MainForm.h"
#include "app/ui/MembersPage.h"
#include "app/ui/PageControl.h"
#include "app/ui/PasswordDlg.h"
#include "app/ui/PasswordTimeoutNotice.h"
#include "app/ui/UsersPage.h"
#include "station/AppException.h"
#include "database/ClubFolderCreator.h"
#include "station/ConfigurationRules.h"
#include "office/Office.h"
#include "office/YearEnd.h"
#include "office/MemberMaintenance.h"
#include "office/ui/FixMemberDetailsForm.h"
#include "office/ui/MemberDetailsForm.h"
#include "app/ui/MemberFormWiring.h"
#include "courts/MonitoringLoop.h"
#include "office/EndOfDay.h"
#include "office/ui/OfficeRoutinesMenu.h"
#include "database/Dataset.h"
#include "database/DatasetModel.h"
#include "database/EditMask.h"
#include "database/PasswordHash.h"
#include "station/PasswordPrompt.h"
#include "database/SData.h"
#include "database/Station.h"
#include "app/ui/StatusBarPanels.h"
#include "station/StandingWarnings.h"
#include "support/ClubStation.h"
#include "station/UserLevels.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "platform/Clock.h"
#include "platform/ProgressDisplay.h"
#include "support/ScriptedDialogs.h"
#include "support/TestClub.h"
#include "ui/TextFit.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QRegularExpression>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QRadioButton>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The standing warning the panel shows: on one line it may end in an ellipsis, and its tool tip
// holds each warning whole, one a line.
QString shownWarning(const QLabel *panel)
{
    return panel->toolTip().section(u'\n', 0, 0);
}

// The operator's password dialog answering with one typed password.
class TypedPassword final : public PasswordPrompt {
public:
    explicit TypedPassword(QString text) : m_text(std::move(text)) {}
    std::optional<QString> ask() override { return m_text; }

private:
    QString m_text;
};

// The program's main window over a real demo club folder, started as the program starts it:
// the window made, the data module created, the first activation run (the loop entered without
// its timer). Time moves only when the test moves it.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(club.made());
        raw = std::make_unique<RawConnection>(club.courtsFile());
    }
    void TearDown() override
    {
        stop();
        raw.reset();
    }
    void stop()
    {
        form.reset();
        jobs.reset();
        app.reset();
    }

    // `programJobs`: the program's own station jobs, joined to the window as the program joins
    // them; otherwise the loop's jobs do nothing.
    void start(int courts, bool master = true, bool programJobs = false)
    {
        raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"NOOFCOURT\" = ?"), {courts});
        StationApp::Options options;
        options.data.dataFolder = club.path();
        options.data.isLocalFolder = [master](const QString &) { return master; };
        options.loopTimer = false;
        options.computerName = QStringLiteral("office1");
        app = std::make_unique<StationApp>(clock, dialogs, options);
        if (programJobs) {
            jobs = std::make_unique<ProgramJobs>(*app);
            app->setJobs(*jobs);
        }
        Station &station = app->station();
        station.exitHook = [](int) {};
        station.waitMilliSec = [this](int ms) { clock.advanceMs(ms); };
        app->appException().sleep = [this](int ms) { clock.advanceMs(ms); };
        form = std::make_unique<MainForm>(*app);
        if (jobs)
            form->bindBookingRecord(&jobs->bookingRecord());
        form->resize(1200, 780);
        ASSERT_TRUE(app->createDataModule());
        app->FormActivate();
    }

    // Logs an operator in through the User menu's dialog.
    void logIn(const QString &password)
    {
        app->userLevels().hooks().passwordDialog = [password] { return std::make_unique<TypedPassword>(password); };
        app->userLevels().UserMenuClick();
    }
    void addOperator(const QString &name, const QString &password, int level)
    {
        Dataset &ops = app->data().OperatorTable();
        ops.insert();
        ops.fieldByName(QStringLiteral("NAME")).setValue(name);
        ops.fieldByName(QStringLiteral("PASSWORD")).setValue(PasswordHash::make(password, 1000));
        ops.fieldByName(QStringLiteral("LEVEL")).setValue(level);
        ops.fieldByName(QStringLiteral("TIMEOUT")).setValue(0);
        ops.post();
    }

    // Today's booking slots as the daily slot check makes them from the weekday's booking times,
    // with a few members booked, and the court display's query on today.
    void fillTodaysSlots()
    {
        const DateTime today = clock.now().date();
        const QVariantList ids =
            raw->column(QStringLiteral(
                            "SELECT \"Id\" FROM \"BOOKTIME\" WHERE \"Day Of Week\" = ? ORDER BY \"StartTime1\""),
                        {today.dayOfWeek()});
        int row = 0;
        for (const QVariant &id : ids) {
            QStringList columns{QStringLiteral("\"Date\"")};
            QVariantList values{today.days()};
            for (int n = 1; n <= 10; ++n) {
                const double start =
                    raw->value(QStringLiteral("SELECT \"StartTime%1\" FROM \"BOOKTIME\" WHERE \"Id\" = ?").arg(n), {id})
                        .toDouble();
                const int code =
                    raw->value(QStringLiteral("SELECT \"CourtCode%1\" FROM \"BOOKTIME\" WHERE \"Id\" = ?").arg(n), {id})
                        .toInt();
                columns << QStringLiteral("\"StartTime%1\"").arg(n) << QStringLiteral("\"BookCode%1\"").arg(n)
                        << QStringLiteral("\"PlayName_%1\"").arg(n) << QStringLiteral("\"PlayerNo_%1\"").arg(n)
                        << QStringLiteral("\"AutoCode%1\"").arg(n);
                QString name;
                int number = 0;
                int flags = 0;
                if ((row + n) % 3 == 0) {
                    name = QStringLiteral("A Member %1").arg(row * 10 + n);
                    number = 10000 + row * 10 + n;
                    flags = (row + n) % 2 == 0 ? 1 : 128;
                }
                values << today.days() + start << code << name << number << flags;
            }
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i)
                marks << QStringLiteral("?");
            raw->exec(
                QStringLiteral("INSERT INTO \"BOOKFILE\" (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u',')),
                values);
            ++row;
        }
        app->data().SetBookingQueryDay(today.dayNumber());
        Dataset &query = app->data().BookingQuery();
        query.first();
        query.moveBy(12);
    }

    QStringList logbook()
    {
        return raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Logbook\" ORDER BY \"Id\""));
    }
    int count(const QStringList &lines, const QString &text)
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.endsWith(text) ? 1 : 0;
        return n;
    }

    ManualClock clock{DateTime(46000.75)};  // 2025-12-09 18:00 (a Tuesday)
    TestClub club{clock, true};
    ScriptedDialogs dialogs;
    std::unique_ptr<RawConnection> raw;
    std::unique_ptr<StationApp> app;
    std::unique_ptr<ProgramJobs> jobs;
    std::unique_ptr<MainForm> form;
};

// --- the court display ---

// The slot being played shows second from the top of the booking rows, whatever size the window
// had before and as the slots move on.
TEST_F(MainFrameTest, TheCourtDisplayKeepsTheCurrentSlotInViewAcrossResizes)
{
    // The morning: the day's slots after the current one fill every height tried.
    clock.set(DateTime(46000.0 + 6.75 / 24));
    start(4, true, true);
    form->show();
    QCoreApplication::processEvents();
    CourtDisplay *display = form->courtDisplay();
    auto currentRowShown = [display] {
        const std::vector<BookingGridModel::Row> rows = display->bookingGrid().visibleRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Courts[1].Current)
                return int(i);
        return -1;
    };
    jobs->UpdateBookingRecord();
    ASSERT_EQ(currentRowShown(), 1);
    for (const QSize size : {QSize(1200, 900), QSize(1200, 420), QSize(1200, 700), QSize(1200, 480)}) {
        form->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(currentRowShown(), 1) << size.height() << " pixels high, " << display->bookingRows() << " rows";
        // The next slot, found by the loop's five-second job.
        clock.advanceMs(40 * 60 * 1000);
        jobs->UpdateBookingRecord();
        EXPECT_EQ(currentRowShown(), 1) << size.height() << " pixels high, later";
    }
}

// A pass with nothing new for the booking rows paints nothing; one that moves the current slot
// on repaints them.
TEST_F(MainFrameTest, TheBookingRowsRepaintOnlyWhenWhatTheyShowChanges)
{
    start(4, true, true);
    form->show();
    jobs->UpdateBookingRecord();
    QCoreApplication::processEvents();
    auto *rows = form->courtDisplay()->findChild<QWidget *>(QStringLiteral("Courts1to5DBCtrlGrid"));
    ASSERT_NE(rows, nullptr);
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    rows->installEventFilter(&counter);

    for (int pass = 0; pass < 3; ++pass) {
        clock.advanceMs(1000);
        jobs->UpdateBookingRecord();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, 0);

    clock.advanceMs(40 * 60 * 1000);  // the next slot is played
    jobs->UpdateBookingRecord();
    QCoreApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    rows->removeEventFilter(&counter);
}

// Court panels 1 to 5 on top, 6 to 10 below; the columns share the width of a half.
TEST_F(MainFrameTest, CourtDisplayLayoutForFourAndSevenCourts)
{
    struct Case {
        int courts;
        bool lowerHalf;
        std::vector<std::pair<int, int>> sameColumn;  // a lower court under an upper one
    };
    const Case cases[] = {{4, false, {}}, {7, true, {{6, 1}, {7, 2}}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.courts);
        start(c.courts);
        form->show();
        QCoreApplication::processEvents();
        CourtDisplay *display = form->courtDisplay();
        const CourtDisplayLayout &layout = display->layout();
        EXPECT_EQ(display->lowerHalf()->isVisible(), c.lowerHalf);
        EXPECT_EQ(layout.columns, std::min(c.courts, 5));
        const int width = (display->upperHalf()->width() - 100 - (layout.columns - 1) * 7) / layout.columns;
        EXPECT_EQ(layout.columnWidth, width);
        EXPECT_GE(layout.rows, 1);
        for (int court = 1; court <= 10; ++court) {
            QLabel *panel = display->courtPanel(court);
            EXPECT_EQ(panel->isVisibleTo(display), court <= c.courts) << court;
            if (court > c.courts)
                continue;
            const int position = (court - 1) % 5 + 1;
            EXPECT_EQ(panel->x(), 70 + (position - 1) * (width + 7)) << court;
            EXPECT_EQ(panel->width(), width) << court;
            EXPECT_EQ(display->playTimeRect(court, 0).left(), panel->x()) << court;
        }
        for (const auto &[lower, upper] : c.sameColumn) {
            EXPECT_EQ(display->courtPanel(lower)->x(), display->courtPanel(upper)->x());
            EXPECT_EQ(display->courtPanel(lower)->width(), display->courtPanel(upper)->width());
            EXPECT_GT(display->courtPanel(lower)->mapTo(display, QPoint()).y(),
                      display->courtPanel(upper)->mapTo(display, QPoint()).y());
        }
        // The court's name captions its panel.
        EXPECT_EQ(display->courtPanel(1)->text(), app->station().courts.front().CourtDesc.trimmed());
        stop();
    }
}

// --- configuration mode ---

TEST_F(MainFrameTest, ConfigurationModeIsLoggedOnceWhenEnteredAndOnceWhenLeft)
{
    start(4);
    addOperator(QStringLiteral("BOSS"), QStringLiteral("boss"), 0);
    logIn(QStringLiteral("boss"));
    ASSERT_EQ(app->station().CurrentUser.Level, 0);
    Station &station = app->station();

    form->selectMainPage(MainForm::TabConfiguration);
    EXPECT_TRUE(station.configurationMode);
    EXPECT_FALSE(app->appException().isInstalled());
    form->selectMainPage(MainForm::TabMembers);
    form->selectMainPage(MainForm::TabDataFiles);
    form->selectMainPage(MainForm::TabCourts);
    EXPECT_FALSE(station.configurationMode);
    EXPECT_TRUE(app->appException().isInstalled());

    const QStringList lines = logbook();
    EXPECT_EQ(count(lines, ConfigurationMode::kActive), 1);
    EXPECT_EQ(count(lines, ConfigurationMode::kCancelled), 1);
    EXPECT_LT(lines.indexOf(QRegularExpression(QStringLiteral(".*Configuration Mode active$"))),
              lines.indexOf(QRegularExpression(QStringLiteral(".*Configuration Mode cancelled$"))));
}

TEST_F(MainFrameTest, LoggingInWhileTheConfigurationIsShownEndsTheModeOnce)
{
    start(4);
    addOperator(QStringLiteral("BOSS"), QStringLiteral("boss"), 0);
    logIn(QStringLiteral("boss"));
    form->selectMainPage(MainForm::TabConfiguration);
    ASSERT_FALSE(app->appException().isInstalled());

    logIn(QStringLiteral("boss"));
    EXPECT_FALSE(app->station().configurationMode);
    EXPECT_TRUE(app->appException().isInstalled());
    EXPECT_EQ(form->currentMainPage(), MainForm::TabCourts);
    EXPECT_EQ(count(logbook(), ConfigurationMode::kCancelled), 1);
    // Showing another page afterwards has nothing more to end.
    form->selectMainPage(MainForm::TabMembers);
    EXPECT_EQ(count(logbook(), ConfigurationMode::kCancelled), 1);

    // A long routine started from the configuration returns to the Courts page at its end, and
    // configuration mode ends with the page.
    form->selectMainPage(MainForm::TabConfiguration);
    app->userLevels().LockUserInterface(true);
    EXPECT_FALSE(form->MainPageControl()->isEnabled());
    app->userLevels().LockUserInterface(false);
    EXPECT_TRUE(form->MainPageControl()->isEnabled());
    EXPECT_EQ(form->currentMainPage(), MainForm::TabCourts);
    EXPECT_FALSE(app->station().configurationMode);
    EXPECT_TRUE(app->appException().isInstalled());
    EXPECT_EQ(count(logbook(), ConfigurationMode::kCancelled), 2);
}

// --- the data browser ---

// Every grid of the data browser shows its table as it stands; only the e-mails are edited, and
// the navigator offers insert, delete, post and cancel only there.
TEST_F(MainFrameTest, DataBrowserGridsAreReadOnlyExceptTheEMails)
{
    start(4);
    fillTodaysSlots();
    const double now = clock.now().days();
    raw->exec(
        QStringLiteral(
            "INSERT INTO \"Events\" (\"Date\", \"Mem_No\", \"Name\", \"Description\") VALUES (?, 10001, 'P Adams', 'x')"),
        {now});
    raw->exec(
        QStringLiteral(
            "INSERT INTO \"CourtUsage\" (\"Date\", \"Mem_No\", \"Name\", \"Court\", \"Active\") VALUES (?, 10001, 'P Adams', 1, 1)"),
        {now});
    raw->exec(
        QStringLiteral(
            "INSERT INTO \"SubsAccount\" (\"Date\", \"Mem_No\", \"Name\", \"Type\") VALUES (?, 10001, 'P Adams', 1)"),
        {now});
    raw->exec(
        QStringLiteral("INSERT INTO \"EMails\" (\"Mem_No\", \"Subject\", \"Outgoing\") VALUES (10001, 'Fixtures', 1)"));
    raw->exec(
        QStringLiteral(
            "INSERT INTO \"InternetLog\" (\"Date\", \"Mem_No\", \"Court\", \"Activity\") VALUES (?, 10001, 1, 1)"),
        {now});
    raw->exec(
        QStringLiteral("INSERT INTO \"Deleted\" (\"Surname\", \"First\", \"Mem_No\") VALUES ('Old', 'Member', 99001)"));
    RawConnection status(club.statusFile());
    status.exec(QStringLiteral(
        "INSERT INTO \"Status\" (\"Computer Name\", \"Master\", \"Status\") VALUES ('OFFICE1', 'Master', 'Shared')"));
    addOperator(QStringLiteral("BOSS"), QStringLiteral("boss"), 1);
    logIn(QStringLiteral("boss"));
    form->selectMainPage(MainForm::TabDataFiles);

    DataFilesPage *page = form->dataFilesPage();
    for (int p = 0; p < DataFilesPage::PageCount; ++p) {
        const auto which = DataFilesPage::Page(p);
        SCOPED_TRACE(page->DataPageControl()->tabText(p).toStdString());
        page->showPage(which);
        DataGrid *grid = page->grid(which);
        DatasetModel *model = grid->model();
        ASSERT_GT(model->rowCount(), 0);
        const bool mail = which == DataFilesPage::EMails;
        bool anyEditable = false;
        for (int c = 0; c < model->columnCount(); ++c) {
            const Qt::ItemFlags flags = model->flags(model->index(0, c));
            anyEditable = anyEditable || (flags & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
        }
        EXPECT_EQ(anyEditable, mail);
        EXPECT_EQ(grid->editTriggers() == QAbstractItemView::NoEditTriggers, !mail);
        for (DataNavigator::Button b :
             {DataNavigator::Insert, DataNavigator::Delete, DataNavigator::Post, DataNavigator::Cancel})
            EXPECT_EQ(page->Navigator()->buttonVisible(b), mail);
        if (!mail) {
            const QVariant before = model->data(model->index(0, 0), Qt::EditRole);
            EXPECT_FALSE(model->setData(model->index(0, 0), QStringLiteral("7")));
            EXPECT_EQ(model->data(model->index(0, 0), Qt::EditRole), before);
        }
    }
    // The Status rows stayed as the station wrote them.
    EXPECT_EQ(status.value(QStringLiteral("SELECT \"Status\" FROM \"Status\"")).toString(), QStringLiteral("Shared"));
    EXPECT_TRUE(dialogs.shown.empty());
}

// --- the user levels applied to the window ---

TEST_F(MainFrameTest, EachLevelSeesItsMenusPagesAndThePinOnlyAtTheTop)
{
    start(7);
    struct Case {
        int level;
        bool tabs, menus, configuration, pin, bookings, utilities;
    };
    const Case cases[] = {
        {0, true, true, true, true, true, true},       {1, true, true, true, true, true, true},
        {2, true, true, false, false, false, false},   {3, true, true, false, false, false, false},
        {4, false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        const QString password = QStringLiteral("pw%1").arg(c.level);
        if (c.level < 4)
            addOperator(QStringLiteral("OP%1").arg(c.level), password, c.level);
        logIn(c.level < 4 ? password : QString());
        ASSERT_EQ(app->station().CurrentUser.Level, c.level);
        PageControl *pages = form->MainPageControl();
        EXPECT_EQ(pages->tabsShown(), c.tabs);
        EXPECT_EQ(form->menuBar()->isVisibleTo(form.get()), c.menus);
        EXPECT_EQ(pages->pageVisible(MainForm::TabConfiguration), c.configuration);
        EXPECT_EQ(pages->pageVisible(MainForm::TabDataFiles), c.configuration);
        EXPECT_EQ(form->currentMainPage(), MainForm::TabCourts);  // the court display, always
        EXPECT_EQ(form->membersPage()->MembersGrid()->fieldVisible(QStringLiteral("S_Code")), c.pin);
        EXPECT_EQ(form->dataFilesPage()->grid(DataFilesPage::Deleted)->fieldVisible(QStringLiteral("S_Code")), c.pin);
        EXPECT_EQ(form->dataFilesPage()->pageVisible(DataFilesPage::Bookings), c.bookings);
        EXPECT_EQ(form->UtilitiesMenu()->menuAction()->isVisible(), c.utilities);
        EXPECT_EQ(form->TestExceptPanel()->isVisibleTo(form.get()), c.utilities);
    }
}

// --- the configuration forms ---

TEST_F(MainFrameTest, ConfigurationFormsEditTheSetupRowThroughItsRules)
{
    start(4);
    addOperator(QStringLiteral("SUPER"), QStringLiteral("super"), 1);
    logIn(QStringLiteral("super"));
    form->selectMainPage(MainForm::TabConfiguration);
    ConfigurationPage *config = form->configurationPage();
    ClubConfigPage *club = config->club();

    // The club's name is for level 0 only; the other details are edited and posted.
    EXPECT_TRUE(club->ClubNameEdit()->isReadOnly());
    auto *phone = qobject_cast<QLineEdit *>(club->binder()->editor(QStringLiteral("TELNUMBER")));
    ASSERT_NE(phone, nullptr);
    phone->setText(QStringLiteral("021 555 0199"));
    Q_EMIT phone->textEdited(phone->text());
    auto *endOfYear = qobject_cast<QLineEdit *>(club->binder()->editor(QStringLiteral("End of Year Date")));
    ASSERT_NE(endOfYear, nullptr);
    endOfYear->setText(QDate(2026, 2, 28).toString(EditMask::systemDateFormat()));
    Q_EMIT endOfYear->textEdited(endOfYear->text());
    club->navigator()->click(DataNavigator::Post);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"TELNUMBER\" FROM \"Setup\"")).toString(),
              QStringLiteral("021 555 0199"));
    EXPECT_EQ(DateTime(raw->value(QStringLiteral("SELECT \"End of Year Date\" FROM \"Setup\"")).toDouble()).toQDate(),
              QDate(2026, 2, 28));
    EXPECT_EQ(app->data().SetupTable().state(), Dataset::State::Browse);

    // The mailbox password is never shown.
    EXPECT_EQ(club->MailPasswordEdit()->echoMode(), QLineEdit::Password);

    // A port typed into its box and posted at once with the navigator (which takes no focus).
    club->pages()->setCurrentIndex(club->pages()->count() - 1);
    auto *smtpPort = qobject_cast<QSpinBox *>(club->binder()->editor(QStringLiteral("SMTP Port")));
    ASSERT_NE(smtpPort, nullptr);
    smtpPort->setFocus();
    smtpPort->selectAll();
    QTest::keyClicks(smtpPort, QStringLiteral("59129"));
    QTest::mouseClick(club->navigator()->button(DataNavigator::Post), Qt::LeftButton);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"SMTP Port\" FROM \"Setup\"")).toInt(), 59129);

    // The option box is bit 1 of "LIGHTSENSE"; the row is stored when it is posted.
    ParametersConfigPage *parameters = config->parameters();
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"LIGHTSENSE\" = 6"));
    app->data().SetupTable().refreshTable();
    parameters->OpponentLogonCheckBox()->setChecked(true);
    parameters->OpponentLogonCheckBoxClick();
    EXPECT_EQ(app->data().SetupTable().state(), Dataset::State::Edit);
    parameters->navigator()->click(DataNavigator::Post);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"LIGHTSENSE\" FROM \"Setup\"")).toInt(), 7);
    EXPECT_TRUE(dialogs.shown.empty());

    // A date that does not exist is refused with a message and the field keeps its value.
    endOfYear->setText(QStringLiteral("31/02/2026"));
    Q_EMIT endOfYear->textEdited(endOfYear->text());
    Q_EMIT endOfYear->editingFinished();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown.front().kind, Dialogs::Kind::Error);
    EXPECT_EQ(endOfYear->text(), QDate(2026, 2, 28).toString(EditMask::systemDateFormat()));
    club->navigator()->click(DataNavigator::Cancel);
    dialogs.shown.clear();

    // The grids edit through the table's rules: a time switch refuses a time that is none.
    DataGrid *timers = config->hardware()->grid(HardwareConfigPage::Timers);
    DatasetModel *model = timers->model();
    const QModelIndex cell = model->index(0, timers->columnOf(QStringLiteral("TIME_1_ON")));
    EXPECT_FALSE(model->setData(cell, QStringLiteral("25:00")));
    EXPECT_EQ(dialogs.texts(), QStringList{ConfigurationRules::kInvalidTimeMessage});
    EXPECT_TRUE(model->setData(cell, QStringLiteral("07:30")));
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"TIME_1_ON\" FROM \"TIMERS\" WHERE \"Id\" = 1")).toString(),
              QStringLiteral("07:30"));
}

// In a grid and in the operator's name typing stops at the field's size, and a paste too long is
// refused whole, said in a tip that takes no key; what fits is saved.
TEST_F(MainFrameTest, TypingStopsAtTheFieldsSizeInTheGridsAndTheUsersPage)
{
    start(4);
    addOperator(QStringLiteral("SUPER"), QStringLiteral("super"), 1);
    logIn(QStringLiteral("super"));
    form->selectMainPage(MainForm::TabConfiguration);
    CourtsConfigPage *courts = form->configurationPage()->courts();
    courts->pages()->setCurrentIndex(CourtsConfigPage::PeriodsTab);
    DataGrid *grid = courts->PeriodsGrid();
    const QModelIndex cell = grid->model()->index(0, grid->columnOf(QStringLiteral("DESCRIPT")));
    const qint64 id = app->data().PeriodsTable().fieldByName(QStringLiteral("Id")).asLong();
    const auto stored = [&] {
        return raw->value(QStringLiteral("SELECT \"DESCRIPT\" FROM \"PERIODS\" WHERE \"Id\" = ?"), {id}).toString();
    };
    const auto tip = [] { return QToolTip::isVisible() ? QToolTip::text() : QString(); };
    const QString before = stored();

    // A paste too long changes nothing; Esc leaves the cell as it was.
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto *editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("Early Morning"));  // DESCRIPT holds 10
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), before);
    EXPECT_TRUE(tip().contains(QStringLiteral("holds at most 10 characters"))) << tip().toStdString();
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(), before);

    // Typed: it stops at 10, and Enter saves what fits.
    grid->edit(cell);
    editor = qobject_cast<QLineEdit *>(grid->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Early Morning"));
    EXPECT_EQ(editor->text(), QStringLiteral("Early Morn"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(stored(), QStringLiteral("Early Morn"));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();

    // The operator's name holds 10.
    UsersPage *users = form->configurationPage()->users();
    users->NameEdit()->setFocus();
    users->NameEdit()->selectAll();
    QTest::keyClicks(users->NameEdit(), QStringLiteral("Superintendent"));
    EXPECT_EQ(users->NameEdit()->text(), QStringLiteral("Superinten"));
    EXPECT_TRUE(tip().contains(QStringLiteral("holds at most 10 characters")));
    users->PostBtnClick();
    EXPECT_TRUE(
        raw->strings(QStringLiteral("SELECT \"NAME\" FROM \"OPERATOR\"")).contains(QStringLiteral("Superinten")));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

// The period colours and the information text's colour are stored with red in the low byte.
// Every grid selects white on navy; the USB page's lamps differ lit and unlit; the busy panel
// keeps the button face, blue 8-point text for the rebuilds' progress and turns yellow with blue
// 12-point text for the exclusive-use wait.
TEST_F(MainFrameTest, SelectionLampAndBusyPanelColours)
{
    start(4);
    const QList<DataGrid *> grids = form->findChildren<DataGrid *>();
    ASSERT_GT(grids.size(), 5);
    for (DataGrid *grid : grids) {
        EXPECT_EQ(grid->palette().color(QPalette::Active, QPalette::Highlight), QColor(0, 0, 0x80))
            << grid->objectName().toStdString();
        EXPECT_EQ(grid->palette().color(QPalette::Inactive, QPalette::Highlight), QColor(0, 0, 0x80));
        EXPECT_EQ(grid->palette().color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::white));
    }
    // The members grid draws its own cells: a selected member in those colours too.
    DataGrid *members = form->membersPage()->findChild<DataGrid *>(QStringLiteral("MembersGrid"));
    ASSERT_NE(members, nullptr);
    QColor text;
    QColor background;
    ASSERT_TRUE(members->cellColours(0, 0, true, text, background));
    EXPECT_EQ(background, QColor(0, 0, 0x80));
    EXPECT_EQ(text, QColor(Qt::white));

    LedIndicator lamp;
    lamp.resize(18, 18);
    const QColor unlit = lamp.grab().toImage().pixelColor(9, 11);
    lamp.setLit(true);
    const QColor lit = lamp.grab().toImage().pixelColor(9, 11);
    EXPECT_GT(lit.green() - unlit.green(), 100) << lit.name().toStdString() << " " << unlit.name().toStdString();
    EXPECT_LT(std::abs(unlit.red() - unlit.green()), 16);  // grey, not a darker green

    BusyPanel *busy = form->busyPanel();
    const QColor face = busy->parentWidget()->palette().color(QPalette::Button);
    busy->showProgress(QStringLiteral("Busy deleting existing bookings....please wait"), 40);
    EXPECT_EQ(busy->palette().color(QPalette::Window), face);
    EXPECT_EQ(busy->label()->palette().color(QPalette::WindowText), QColor(0, 0, 0xFF));
    EXPECT_EQ(busy->label()->font().pointSize(), 8);
    EXPECT_TRUE(busy->progressBar()->isVisibleTo(busy));
    EXPECT_EQ(busy->size(), QSize(330, 80));
    busy->hide();
    busy->showYellow(QStringLiteral("Master Computer [OFFICE1] Request for EXCLUSIVE Use of Database ...."), 30);
    EXPECT_EQ(busy->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(busy->label()->font().pointSize(), 12);
    busy->hide();
}

TEST_F(MainFrameTest, ColoursAreStoredWithRedInTheLowByte)
{
    start(4);
    addOperator(QStringLiteral("SUPER"), QStringLiteral("super"), 1);
    logIn(QStringLiteral("super"));
    form->selectMainPage(MainForm::TabConfiguration);
    ConfigurationPage *config = form->configurationPage();

    CourtsConfigPage *courts = config->courts();
    courts->pages()->setCurrentIndex(CourtsConfigPage::PeriodsTab);
    app->data().PeriodsTable().setRecNo(2);
    courts->chooseColour = [](const QColor &) { return std::optional<QColor>(QColor(0xFF, 0x80, 0x00)); };
    courts->PeriodColorButton()->click();
    courts->PeriodsGrid()->parentWidget()->findChild<DataNavigator *>()->click(DataNavigator::Post);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"Color\" FROM \"PERIODS\" WHERE \"Id\" = 2")).toInt(), 0x000080FF);

    InfoScreenPage *info = config->infoScreen();
    info->chooseColour = [](const QColor &) { return std::optional<QColor>(QColor(0x00, 0x00, 0xFF)); };
    info->ColorBtnClick();
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"Player Information Color\" FROM \"Setup\"")).toInt(), 0x00FF0000);
    EXPECT_EQ(info->InfoMemo()->palette().color(QPalette::Text), QColor(0x00, 0x00, 0xFF));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(MainFrameTest, TheInfoScreenFontIsStoredWithItsRowAndUsedByTheTerminal)
{
    start(4);
    addOperator(QStringLiteral("SUPER"), QStringLiteral("super"), 1);
    logIn(QStringLiteral("super"));
    form->selectMainPage(MainForm::TabConfiguration);
    InfoScreenPage *info = form->configurationPage()->infoScreen();
    QFont chosen(QStringLiteral("Serif"), 23);
    chosen.setBold(true);
    info->chooseFont = [&chosen](const QFont &) { return std::optional<QFont>(chosen); };
    info->FontBtnClick();
    const QString stored = raw->value(QStringLiteral("SELECT \"Player Information Font\" FROM \"Setup\"")).toString();
    ASSERT_FALSE(stored.isEmpty());
    QFont read;
    ASSERT_TRUE(read.fromString(stored));
    EXPECT_EQ(read.pointSize(), 23);
    EXPECT_TRUE(read.bold());
    EXPECT_EQ(info->InfoMemo()->font().pointSize(), 23);

    // A page made afresh over the row shows the stored font; so does the terminal.
    InfoScreenPage again(app->data().SetupTable(), dialogs);
    EXPECT_EQ(again.InfoMemo()->font().pointSize(), 23);
    CourtLogonForm logon;
    logon.setPlayerInformation(QStringLiteral("Courts close at 22:00"), 0, stored);
    EXPECT_EQ(logon.RichEdit()->font().pointSize(), 23);
    EXPECT_TRUE(logon.RichEdit()->font().bold());
    logon.setPlayerInformation(QStringLiteral("Courts close at 22:00"), 0, QString());
    EXPECT_NE(logon.RichEdit()->font().pointSize(), 23);
}

// --- the operator's password dialog ---

// Keys typed into whatever window has the keyboard, as the window system delivers them.
void typeIntoFocusWindow(const QString &text)
{
    for (const QChar c : text) {
        QWindow *window = QGuiApplication::focusWindow();
        ASSERT_NE(window, nullptr);
        QTest::keyClick(window, c.toLatin1());
    }
}

TEST_F(MainFrameTest, APasswordTypedAfterTheDialogTimedOutReachesNothing)
{
    start(4);
    addOperator(QStringLiteral("BOSS"), QStringLiteral("bossword36"), 0);
    form->show();
    QCoreApplication::processEvents();
    int logonKeys = 0;
    form->hooks().LogonBtnKeyUp = [&logonKeys] { ++logonKeys; };
    const QStringList logBefore = logbook();

    // The real dialog from the User menu: half the password typed, then its 30 s are up.
    bool dialogSeen = false;
    QTimer::singleShot(0, form.get(), [&dialogSeen] {
        auto *dlg = qobject_cast<PasswordDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dialogSeen = true;
        QTest::keyClicks(dlg->Password(), QStringLiteral("boss"));
        dlg->Timer1Timer();
    });
    form->UserMenu()->trigger();
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(app->station().CurrentUser.Name, QStringLiteral("Default"));
    EXPECT_EQ(app->station().CurrentUser.Level, 4);

    // The outcome is shown, and the notice has the keyboard; the loop's next pass focuses the
    // log-on button of the court display behind it.
    QCoreApplication::processEvents();
    auto *notice = qobject_cast<PasswordTimeoutNotice *>(form->passwordTimeoutNotice());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->textLabel()->text().startsWith(QStringLiteral("No password was entered within 30 seconds")));
    form->FocusLogonButton();
    ASSERT_EQ(QGuiApplication::focusWindow(), notice->windowHandle());

    // The rest of the password and Enter, typed on as if the dialog were still there.
    typeIntoFocusWindow(QStringLiteral("word36"));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->passwordTimeoutNotice(), nullptr);  // Enter closed the notice
    EXPECT_EQ(logonKeys, 0);                            // no member log-on was opened
    EXPECT_EQ(app->station().CurrentUser.Level, 4);
    // Nothing typed is in a log: the logbook got the user line only, the member log nothing.
    QStringList added = logbook().mid(logBefore.size());
    EXPECT_EQ(added.filter(QStringLiteral("word")).size() + added.filter(QStringLiteral("36")).size(), 0)
        << added.join(u'\n').toStdString();
    EXPECT_EQ(added.filter(QStringLiteral("User logon - Name: Default  Level: 4")).size(), 1);
    EXPECT_TRUE(raw->strings(QStringLiteral("SELECT \"Description\" FROM \"Events\"")).isEmpty());

    // With the notice gone, a key on the log-on button starts the member log-on again.
    form->FocusLogonButton();
    form->activateWindow();
    QCoreApplication::processEvents();
    QTest::keyClick(form->courtDisplay()->logonButton(), Qt::Key_5);
    EXPECT_EQ(logonKeys, 1);
    // The release of a key pressed in another window (Enter that closed a dialog) is not one.
    QTest::keyRelease(form->courtDisplay()->logonButton(), Qt::Key_Return);
    EXPECT_EQ(logonKeys, 1);
    // A mouse click there is the mouse's log-on, not the keyboard's; the space bar is a key.
    int mouseLogons = 0;
    form->hooks().LogonPanelDblClick = [&mouseLogons] { ++mouseLogons; };
    QTest::mouseClick(form->courtDisplay()->logonButton(), Qt::LeftButton);
    EXPECT_EQ(logonKeys, 1);
    EXPECT_EQ(mouseLogons, 1);
    QTest::keyClick(form->courtDisplay()->logonButton(), Qt::Key_Space);
    EXPECT_EQ(logonKeys, 2);
    EXPECT_EQ(mouseLogons, 1);
}

// --- pictures of the pages, for a person to look at ---

// Every page of the main window at its starting size, the about box, the password dialog and its
// time-out notice, saved as PNG files (in TESSORAN_SCREENSHOTS, else in screenshots/ of the
// build folder); every text on them must be readable whole.
TEST_F(MainFrameTest, PicturesOfThePages)
{
    // The pictures go to TESSORAN_SCREENSHOTS, or to screenshots/ in the build folder.
    QString folder = qEnvironmentVariable("TESSORAN_SCREENSHOTS");
    if (folder.isEmpty())
        folder = QStringLiteral(TESSORAN_BUILD_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    start(7);
    form->resize(1024, 700);  // the window's own size at start
    fillTodaysSlots();
    for (int active : {2, 2, 9, 4, 3, 0, 1}) {
        raw->exec(
            QStringLiteral(
                "INSERT INTO \"CourtUsage\" (\"Date\", \"End Date\", \"Mem_No\", \"Name\", \"Court\", \"Charge\", \"Minutes\", "
                "\"Active\", \"Period\") VALUES (?, ?, 10001, 'P Adams', ?, 4.0, 40, ?, 2)"),
            {clock.now().days() - 0.1, clock.now().days() - 0.07, active % 4 + 1, active});
    }
    form->show();
    // Each picture, and every text in it a person cannot read whole.
    auto save = [&](const QString &name, QWidget *window = nullptr) {
        if (!window)
            window = form.get();
        QCoreApplication::processEvents();
        window->grab().save(folder + u'/' + name + QStringLiteral(".png"));
        const QStringList cut = cutTexts(window);
        EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ":\n  " << cut.join(QStringLiteral("\n  ")).toStdString();
    };
    save(QStringLiteral("01-terminal-level"));
    addOperator(QStringLiteral("BOSS"), QStringLiteral("boss"), 0);
    logIn(QStringLiteral("boss"));
    save(QStringLiteral("02-courts"));
    form->selectMainPage(MainForm::TabMembers);
    save(QStringLiteral("03-members"));
    form->selectMainPage(MainForm::TabConfiguration);
    ConfigurationPage *config = form->configurationPage();
    QTabWidget *tabs = config->ConfigPageControl();
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i))
            continue;
        tabs->setCurrentIndex(i);
        save(QStringLiteral("04-config-%1-%2").arg(i).arg(tabs->tabText(i).remove(u' ')));
        for (QTabWidget *inner : tabs->widget(i)->findChildren<QTabWidget *>()) {
            if (inner->parentWidget() != tabs->widget(i) && inner->parentWidget()->parentWidget() != tabs->widget(i))
                continue;
            for (int j = 1; j < inner->count(); ++j) {
                inner->setCurrentIndex(j);
                save(QStringLiteral("04-config-%1-%2-%3")
                         .arg(i)
                         .arg(j)
                         .arg(inner->tabText(j).remove(u' ').remove(u'+')));
            }
            inner->setCurrentIndex(0);
        }
    }
    form->selectMainPage(MainForm::TabDataFiles);
    QTabWidget *data = form->dataFilesPage()->DataPageControl();
    for (int i = 0; i < data->count(); ++i) {
        if (!data->isTabVisible(i))
            continue;
        data->setCurrentIndex(i);
        save(QStringLiteral("05-data-%1-%2").arg(i).arg(data->tabText(i).remove(u' ')));
    }
    form->selectMainPage(MainForm::TabCourts);
    form->showBusyPanel(QStringLiteral("Master Computer [OFFICE1] Request for EXCLUSIVE Use of Database ...."), 30);
    form->setBusyProgress(12);
    save(QStringLiteral("06-busy-panel"));
    form->hideBusyPanel();
    form->AboutClick();
    save(QStringLiteral("07-about"), form->aboutBox());
    form->aboutBox()->hide();

    // The operator's password dialog, and the notice its time-out leaves.
    PasswordDlg password(form.get());
    password.show();
    save(QStringLiteral("08-password"), &password);
    password.hide();
    form->showPasswordTimeout();
    save(QStringLiteral("09-password-timeout"), form->passwordTimeoutNotice());
    form->passwordTimeoutNotice()->close();
}

}  // namespace

// Typing and clicking in the member form keep the operator logged in; once he has been idle for
// longer than his time-out he is replaced by "Timeout" and every office window he opened closes at
// once, its unsaved changes dropped: nothing is written in the name of "Timeout".
TEST_F(MainFrameTest, AnIdleOperatorsOfficeWindowsCloseAndNothingIsWrittenInTheTimeoutsName)
{
    start(4, true, true);
    MemberDetailsForm memberForm(form.get());
    bindMemberForm(memberForm, {*app, *jobs, nullptr, nullptr, {}, {}});
    form->setMemberForm(&memberForm);
    form->show();
    addOperator(QStringLiteral("ANNA"), QStringLiteral("anna"), 1);
    raw->exec(QStringLiteral("UPDATE \"OPERATOR\" SET \"TIMEOUT\" = 90 WHERE \"NAME\" = 'ANNA'"));
    app->data().OperatorTable().refreshTable();
    logIn(QStringLiteral("anna"));
    ASSERT_EQ(app->station().CurrentUser.Name, QStringLiteral("ANNA"));
    const auto passes = [this](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advanceMs(1001);
            app->loop().pass();
        }
    };

    Dataset &members = app->data().ClublistTable();
    ASSERT_TRUE(members.locate(QStringLiteral("Mem_No"), 10001));
    memberForm.SetupMemberForm(0, true);
    form->AboutClick();
    auto *surname = qobject_cast<QLineEdit *>(memberForm.binder()->editor(QStringLiteral("Surname")));
    ASSERT_NE(surname, nullptr);
    surname->setFocus();
    surname->selectAll();
    // Two minutes of work in the member form: a key now and then, a click.
    for (const QString &keys : {QStringLiteral("Ad"), QStringLiteral("am"), QStringLiteral("son")}) {
        passes(60);
        QTest::keyClicks(surname, keys);
    }
    QTest::mouseClick(memberForm.MemberDetailsPageControl()->tabBar(), Qt::LeftButton);
    ASSERT_EQ(app->station().CurrentUser.Name, QStringLiteral("ANNA"));
    ASSERT_TRUE(memberForm.isVisible());
    EXPECT_EQ(members.state(), Dataset::State::Edit);

    passes(91);
    EXPECT_EQ(app->station().CurrentUser.Name, UserLevels::kTimeoutUserName);
    EXPECT_EQ(app->station().CurrentUser.Level, UserLevels::kTerminalLevel);
    EXPECT_FALSE(memberForm.isVisible());
    EXPECT_FALSE(form->aboutBox()->isVisible());
    EXPECT_FALSE(app->station().memberDetailsOpen);
    EXPECT_FALSE(dialogs.texts().contains(MemberDetailsForm::kUnsavedQuestion));
    EXPECT_EQ(members.state(), Dataset::State::Browse);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT \"Surname\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = 10001")).toString(),
              QStringLiteral("Adams"));
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Operator\" = 'Timeout'")).toInt(),
              0);
    EXPECT_EQ(count(logbook(), QStringLiteral("the changes to member [10001] in Member Details were not saved")), 1);
}

TEST_F(MainFrameTest, CategoriesPageUpdatesTheMembersOfItsCategory)
{
    start(4);
    addOperator(QStringLiteral("BOSS"), QStringLiteral("boss"), 0);
    logIn(QStringLiteral("boss"));
    Office office(app->station(), app->data(), app->logbook());
    office.categories().hooks().LockUserInterface = [this](bool lock) { app->userLevels().LockUserInterface(lock); };
    form->bindOffice(office);
    // Every demo member gets the PIN the register asks for, so no member stops the run.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Code\" = 5000 + \"Id\" WHERE COALESCE(\"S_Code\", 0) = 0"));
    raw->exec(QStringLiteral("UPDATE \"Categories\" SET \"Crt_Access\" = '12'"));
    app->data().ClublistTable().requery();
    app->data().CategoryTable().requery();
    const QString code = app->data().CategoryTable().fieldByName(QStringLiteral("TypeCode")).asString();
    const QString gender = app->data().CategoryTable().fieldByName(QStringLiteral("SexCode")).asString();
    const int expected =
        raw->value(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE TRIM(\"Type\") = ? AND \"Sex\" = ? AND "
                                  "COALESCE(\"DelDate\", 0) <= 2"),
                   {code, gender})
            .toInt();
    ASSERT_GT(expected, 0);

    form->selectMainPage(MainForm::TabConfiguration);
    CategoriesConfigPage *page = form->configurationPage()->categories();
    dialogs.shown.clear();
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes, Dialogs::Answer::No};
    page->TransferBtn()->click();
    EXPECT_EQ(dialogs.texts().last(),
              QStringLiteral("Category update complete - %1 Members settings updated!").arg(expected));
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE \"Crt_Access\" = '12'")).toInt(),
              expected);
    EXPECT_FALSE(app->station().UserInterfaceLocked);
    EXPECT_FALSE(form->busyPanel()->isVisible());
    EXPECT_EQ(form->currentMainPage(), MainForm::TabCourts);  // the unlock shows the Courts page
}

TEST_F(MainFrameTest, TheLightsAccountBrowserReversesTheSelectedRowsOnceAtLevelsZeroAndOne)
{
    start(4);
    Office office(app->station(), app->data(), app->logbook());
    form->bindOffice(office);
    const int member =
        raw->value(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" ORDER BY \"Id\" LIMIT 1")).toInt();
    raw->exec(QStringLiteral(
                  "INSERT INTO \"LightsAccount\" (\"Date\", \"Mem_No\", \"Amount\", \"Type\", \"Court\", \"Period\") "
                  "VALUES (46000.5, ?, -12.5, 1, 2, 1), (46000.6, ?, 30, 5, 0, 0)"),
              {member, member});
    Dataset &ledger = app->data().LightsAccountTable();
    ledger.requery();
    DataGrid *grid = form->dataFilesPage()->grid(DataFilesPage::LightsAccount);
    ASSERT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    grid->attach();  // as when the page is first shown
    const auto selectOurRows = [&] {
        grid->clearSelection();
        for (int row = 0; row < ledger.recordCount(); ++row) {
            const double amount = ledger.valueAt(row, ledger.fieldByName(QStringLiteral("Amount")).index()).toDouble();
            if (amount == -12.5 || amount == 30)
                grid->selectionModel()->select(grid->model()->index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    };
    const auto reversals = [&] {
        return raw->value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" IN (21, 25)")).toInt();
    };

    // Level 3 reverses nothing, whatever is selected.
    app->station().CurrentUser.Level = 3;
    selectOurRows();
    form->AccountGridMouseUp(office);
    EXPECT_EQ(reversals(), 0);

    app->station().CurrentUser.Level = 1;
    // No to the question: nothing reversed, and the rows stay selected for another try.
    selectOurRows();
    dialogs.answers = {Dialogs::Answer::No};
    form->AccountGridMouseUp(office);
    EXPECT_EQ(reversals(), 0);
    EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 2);
    dialogs.answers = {Dialogs::Answer::Yes};
    form->AccountGridMouseUp(office);
    EXPECT_EQ(dialogs.shown.back().text, QStringLiteral("Are you sure you want to reverse these amounts?"));
    EXPECT_EQ(reversals(), 2);
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
    // The same rows again: already reversed, nothing more.
    selectOurRows();
    dialogs.answers = {Dialogs::Answer::Yes};
    form->AccountGridMouseUp(office);
    EXPECT_EQ(reversals(), 2);
}

TEST_F(MainFrameTest, ThePenaltyCheckShowsTheMainWindowsBusyPanelForItsRun)
{
    start(4);
    Office office(app->station(), app->data(), app->logbook());
    form->bindOffice(office);
    Station &station = app->station();
    station.courts[0].Penalty[2] = 7.5f;
    const int member =
        raw->value(QStringLiteral("SELECT \"Mem_No\" FROM \"CLUBLIST\" ORDER BY \"Id\" LIMIT 1")).toInt();
    const QDate yesterday = clock.now().toQDate().addDays(-1);
    const double date = DateTime::fromDate(yesterday).days();
    raw->exec(QStringLiteral("INSERT INTO \"BOOKFILE\" (\"Date\", \"StartTime1\", \"BookCode1\", \"PlayerNo_1\", "
                             "\"AutoCode1\") VALUES (?, ?, 2, ?, 0)"),
              {date, date + 0.5, member});
    QStringList shown;  // what the panel says while the check lets the window paint
    station.waitMilliSec = [&](int ms) {
        if (!form->busyPanel()->isHidden())
            shown << form->busyPanel()->label()->text();
        clock.advanceMs(ms);
    };

    EXPECT_TRUE(office.penalties().CheckPenalties(yesterday));
    // Painted before the walk, and again between its batches should the walk outlast one (the
    // batches follow the real time, so a busy machine may make more of them): each time the
    // panel says what runs.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(),
              QStringLiteral("Checking for court penalties: ") + yesterday.toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(shown.filter(shown.first()).size(), shown.size()) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(form->busyPanel()->isHidden());
    EXPECT_EQ(raw->column(QStringLiteral(
                              "SELECT \"Amount\" FROM \"LightsAccount\" WHERE \"Mem_No\" = ? AND \"Type\" = 8"),
                          {member}),
              QVariantList{-7.5});
}

// The night's remote backup could not be made: the warning stays on the status bar, also after
// the restart that follows the close, and at another station, until an operator who is logged on
// clicks it and says the club has dealt with it. A click at the court terminal does nothing.
TEST_F(MainFrameTest, AWarningTheClubMustActOnStaysOnTheStatusBarUntilAnOperatorHasSeenIt)
{
    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Day Date\" = ?"), {clock.now().date().addDays(-1).days()});
    start(4, true, true);
    QLabel *panel = form->statusPanels()->StandingWarningPanel();
    EXPECT_FALSE(panel->isVisibleTo(form.get()));
    jobs->endOfDay().hooks().BackupDataBase = [](int kind, const QString &, bool) { return kind != 1; };
    jobs->endOfDay().CheckEndOfDay();
    ASSERT_TRUE(panel->isVisibleTo(form.get()));
    const QString warning =
        QStringLiteral("[OFFICE1] Warning: End of Day routine - unable to create remote backup for ")
        + clock.now().date().addDays(-1).toShortDate();
    EXPECT_EQ(shownWarning(panel), warning);

    // The next start of the program (and any other station) reads it from the logbook.
    stop();
    start(4, true, true);
    panel = form->statusPanels()->StandingWarningPanel();
    ASSERT_TRUE(panel->isVisibleTo(form.get()));
    EXPECT_EQ(shownWarning(panel), warning);

    // Nobody logged on: a click does nothing.
    dialogs.shown.clear();
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(panel->isVisibleTo(form.get()));

    addOperator(QStringLiteral("DESK"), QStringLiteral("desk"), 3);
    logIn(QStringLiteral("desk"));
    ASSERT_EQ(app->station().CurrentUser.Level, 3);
    dialogs.shown.clear();
    dialogs.answers = {Dialogs::Answer::No};
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_EQ(dialogs.texts(), QStringList{StandingWarnings::kSeenQuestion.arg(warning)});
    EXPECT_TRUE(panel->isVisibleTo(form.get()));
    dialogs.answers = {Dialogs::Answer::Yes};
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisibleTo(form.get()));
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"Logbook\" WHERE \"Description\" LIKE ?"),
                         {QStringLiteral("%Warnings seen by DESK")})
                  .toInt(),
              1);

    // Seen: the next start shows nothing.
    stop();
    start(4, true, true);
    EXPECT_FALSE(form->statusPanels()->StandingWarningPanel()->isVisibleTo(form.get()));
}

// Two stations: a warning one of them raises shows on the other's status bar within one 5-second
// group of its loop, and once an operator has seen it on either station it goes from the other
// one within one group too, not at some later look (on PostgreSQL the stations tell each other).
TEST_F(MainFrameTest, AWarningRaisedOrSeenOnAnotherStationShowsOrGoesWithinSeconds)
{
    start(4, true, true);
    QLabel *panel = form->statusPanels()->StandingWarningPanel();
    ClubStation other(clock, club.path(), false, QStringLiteral("OFFICE2"));
    ASSERT_TRUE(other.start());
    StandingWarnings there(other.station);
    there.watch(EndOfDay::kStandingWarnings);
    there.Read();
    const auto fiveSecondGroup = [this] {
        clock.advanceMs(MonitoringLoop::kFiveSecondMs + 1);
        app->loop().pass();
        QCoreApplication::processEvents();
    };
    fiveSecondGroup();
    ASSERT_FALSE(panel->isVisibleTo(form.get()));

    // Raised on the other station: shown here.
    const QString text = QStringLiteral("Warning: End of Day routine - unable to create remote backup for 08/12/2025");
    other.station.AddLogbookEntry(text, 2);
    there.Add(text);
    fiveSecondGroup();
    ASSERT_TRUE(panel->isVisibleTo(form.get()));
    EXPECT_EQ(shownWarning(panel), QStringLiteral("[OFFICE2] ") + text);

    // Seen there: gone here.
    there.Seen(QStringLiteral("CLERK"));
    fiveSecondGroup();
    EXPECT_FALSE(panel->isVisibleTo(form.get()));

    // Raised here and seen here: shown there, then gone there, each at its next look.
    app->station().AddLogbookEntry(text, 2);
    app->standingWarnings().Add(text);
    clock.advanceMs(MonitoringLoop::kFiveSecondMs + 1);
    there.Refresh();
    EXPECT_EQ(there.Pending(), QStringList{QStringLiteral("[OFFICE1] ") + text});
    app->standingWarnings().Seen(QStringLiteral("DESK"));
    clock.advanceMs(MonitoringLoop::kFiveSecondMs + 1);
    there.Refresh();
    EXPECT_TRUE(there.Pending().isEmpty());
}

TEST_F(MainFrameTest, PostBalancesInTheMaintenanceMenuPostsTheManualMarkersWithTheMenusLocked)
{
    start(4);
    addOperator(QStringLiteral("BOSS"), QStringLiteral("boss"), 0);
    logIn(QStringLiteral("boss"));
    Office office(app->station(), app->data(), app->logbook());
    office.balancePosting().hooks().LockUserInterface = [this](bool lock) {
        app->userLevels().LockUserInterface(lock);
    };
    form->bindOffice(office);
    // The progress window notes whether the menus were held while it showed.
    struct MenuWatch final : ProgressDisplay {
        MainForm *form = nullptr;
        bool maintenanceEnabled = true;
        void open(const QString &, const QString &, int, int) override
        {
            maintenanceEnabled = form->MaintenanceMenu()->menuAction()->isEnabled();
        }
        void setText(const QString &) override {}
        void setMaximum(int) override {}
        void setPosition(int) override {}
        void close() override {}
    } watch;
    watch.form = form.get();
    office.balancePosting().setProgress(&watch);

    const QList<QAction *> items = form->MaintenanceMenu()->actions();
    ASSERT_TRUE(form->PostBalances1());
    EXPECT_EQ(form->PostBalances1()->text(), QStringLiteral("Post Balances"));
    EXPECT_LT(items.indexOf(form->PostBalances1()), items.indexOf(form->Restart1()));

    raw->exec(QStringLiteral("UPDATE \"Setup\" SET \"End of Month Day\" = 25"));
    const int members =
        raw->value(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\" WHERE COALESCE(\"DelDate\", 0) <= 2")).toInt();
    ASSERT_GT(members, 0);
    dialogs.shown.clear();
    dialogs.answers = {Dialogs::Answer::Yes};
    form->PostBalances1()->trigger();
    // It ends by saying what it did.
    EXPECT_EQ(dialogs.texts(), (QStringList{BalancePosting::kQuestion, BalancePosting::kPosted.arg(members)}));
    EXPECT_FALSE(watch.maintenanceEnabled);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 43")).toInt(),
              members);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Type\" = 43")).toInt(), members);
    EXPECT_FALSE(app->station().UserInterfaceLocked);
    EXPECT_TRUE(form->MaintenanceMenu()->menuAction()->isEnabled());
    // Again the same day: nothing is missing, and it says so.
    dialogs.shown.clear();
    dialogs.answers = {Dialogs::Answer::Yes};
    form->PostBalances1()->trigger();
    EXPECT_EQ(dialogs.texts(), (QStringList{BalancePosting::kQuestion, BalancePosting::kAllPostedBefore}));
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"LightsAccount\" WHERE \"Type\" = 43")).toInt(),
              members);
    office.balancePosting().setProgress(nullptr);
}

// The year end and the member maintenance are reached through the real menus; their handlers
// check the operator themselves; the fix dialog's Abort drops that member's choices.
TEST_F(MainFrameTest, YearEndAndMaintenanceRunFromTheMenusOfTheMainWindow)
{
    start(4);
    addOperator(QStringLiteral("BOSS"), QStringLiteral("boss"), 0);
    addOperator(QStringLiteral("DESK"), QStringLiteral("desk"), 2);
    Office office(app->station(), app->data(), app->logbook());
    form->bindOffice(office);
    OfficeRoutinesMenu *menus = form->officeRoutinesMenu();
    ASSERT_NE(menus, nullptr);
    EXPECT_TRUE(form->UtilitiesMenu()->actions().contains(menus->EndOfYearRoutines()->menuAction()));
    EXPECT_EQ(menus->EndOfYearRoutines()->title(), QStringLiteral("End of Year Routines"));
    for (QAction *item : {menus->CheckMemberNumbers1(), menus->CheckDatabase1(), menus->UpdateMembershipLabelFlags1(),
                          menus->CreatePINCodes1(), menus->RemoveDeletedMembers1()})
        EXPECT_TRUE(form->MaintenanceMenu()->actions().contains(item)) << item->text().toStdString();

    // An operator of level 2 sees no such menu, and the handler refuses him too.
    logIn(QStringLiteral("desk"));
    EXPECT_FALSE(form->MaintenanceMenu()->menuAction()->isVisible());
    dialogs.shown.clear();
    menus->CheckMemberNumbers1()->trigger();
    menus->CalculateOutstandingSubs1()->trigger();
    EXPECT_EQ(dialogs.texts(), QStringList(2, kOfficeRoutineNotPermitted));

    logIn(QStringLiteral("boss"));
    ASSERT_TRUE(form->MaintenanceMenu()->menuAction()->isVisible());
    const int members = raw->value(QStringLiteral("SELECT COUNT(*) FROM \"CLUBLIST\"")).toInt();
    ASSERT_GT(members, 1);
    raw->exec(QStringLiteral("DELETE FROM \"SubsAccount\""));
    dialogs.shown.clear();
    dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    menus->CalculateOutstandingSubs1()->trigger();
    EXPECT_EQ(dialogs.texts().last(), YearEnd::kBalanceComplete) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\" WHERE \"Type\" = 115")).toInt(), members);
    EXPECT_TRUE(QDir(club.path() + QStringLiteral("/Data Backups")).exists());
    EXPECT_FALSE(app->station().UserInterfaceLocked);
    EXPECT_FALSE(form->busyPanel()->isVisible());

    // Duplicate numbers: the grid sorted by number, one message.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Mem_No\" = (SELECT MIN(\"Mem_No\") FROM \"CLUBLIST\") "
                             "WHERE \"Id\" = (SELECT MAX(\"Id\") FROM \"CLUBLIST\")"));
    dialogs.shown.clear();
    menus->CheckMemberNumbers1()->trigger();
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts().value(0).startsWith(MemberMaintenance::kDuplicateNumber));
    EXPECT_EQ(app->data().ClublistTable().indexFieldNames(), QStringLiteral("Mem_No"));

    // The database check with the real dialog: Abort first, then a gender and category chosen.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"S_Code\" = 5000 + \"Id\", \"DelDate\" = NULL"));
    const qint64 id = raw->value(QStringLiteral("SELECT MIN(\"Id\") FROM \"CLUBLIST\"")).toLongLong();
    const QString goodType =
        raw->value(QStringLiteral(
                       "SELECT TRIM(\"TypeCode\") FROM \"Categories\" WHERE \"SexCode\" = 'F' ORDER BY \"Id\" LIMIT 1"))
            .toString();
    ASSERT_FALSE(goodType.isEmpty());
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Type\" = 'Q', \"Sex\" = 'M' WHERE \"Id\" = ?"), {id});
    QStringList shownMembers;
    bool abort = true;
    menus->fixDialogShown = [&](FixMemberDetailsForm &dialog) {
        shownMembers << dialog.NumberLabel()->text();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Fix Member Details"));
        EXPECT_EQ(dialog.TypeComboBox()->currentIndex(), -1);
        EXPECT_EQ(dialog.TypeComboBox()->placeholderText(), MemberMaintenance::kSelectCategory);
        QTimer::singleShot(0, &dialog, [&dialog, &abort, goodType] {
            const QStringList cut = savePicture(&dialog, QStringLiteral("fix-member-details"));
            EXPECT_TRUE(cut.isEmpty()) << cut.join(u'|').toStdString();
            dialog.genderButton(1)->click();
            for (int i = 0; i < dialog.TypeComboBox()->count(); ++i)
                if (dialog.TypeComboBox()->itemText(i).left(2).trimmed() == goodType) {
                    dialog.TypeComboBox()->setCurrentIndex(i);
                    dialog.TypeComboBoxChange(i);
                    break;
                }
            (abort ? dialog.AbortButton() : dialog.BitBtn1())->click();
        });
    };
    dialogs.answers = {Dialogs::Answer::Yes};
    menus->CheckDatabase1()->trigger();
    ASSERT_EQ(shownMembers.size(), 1);
    EXPECT_EQ(
        raw->value(QStringLiteral("SELECT \"Type\" || \"Sex\" FROM \"CLUBLIST\" WHERE \"Id\" = ?"), {id}).toString(),
        QStringLiteral("QM"));
    abort = false;
    dialogs.answers = {Dialogs::Answer::Yes};
    menus->CheckDatabase1()->trigger();
    EXPECT_EQ(shownMembers.size(), 2);
    EXPECT_EQ(
        raw->value(QStringLiteral("SELECT \"Type\" || \"Sex\" FROM \"CLUBLIST\" WHERE \"Id\" = ?"), {id}).toString(),
        goodType + QStringLiteral("F"));
    EXPECT_FALSE(app->station().UserInterfaceLocked);
}

// The members grid's searches bind what is typed (quotes and the wildcard characters are plain
// characters) and the grid sorts names without regard to case. A search by name leaves the number
// field empty; a number typed in part moves the grid at each digit to the first member whose
// number begins with it.
TEST_F(MainFrameTest, MembersGridSearchesTakeAwkwardTextLiterallyAndSortWithoutCase)
{
    raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\""));
    int number = 1000;
    for (const char *surname : {"adams", "Baker", "carter", "O'Brien", "Obst", "Pct!Club", "Pct%Club", "Under1Score",
                                "Under_Score", "SMALL", "smith"}) {
        raw->exec(QStringLiteral("INSERT INTO \"CLUBLIST\" (\"Mem_No\", \"Surname\", \"First\", \"Sex\", \"Type\") "
                                 "VALUES (?, ?, 'Jo', 'M', 'A')"),
                  {++number, QString::fromLatin1(surname)});
    }
    start(4);
    addOperator(QStringLiteral("BOSS"), QStringLiteral("boss"), 0);
    logIn(QStringLiteral("boss"));
    form->selectMainPage(MainForm::TabMembers);
    MembersPage *page = form->membersPage();
    Dataset &members = app->data().ClublistTable();
    members.requery();
    page->SetIndexFieldNames(QStringLiteral("Surname;First"));
    QStringList order;
    for (members.first(); !members.eof(); members.next())
        order << members.fieldByName(QStringLiteral("Surname")).asString();
    EXPECT_EQ(order.mid(0, 3),
              (QStringList{QStringLiteral("adams"), QStringLiteral("Baker"), QStringLiteral("carter")}));

    const struct {
        const char *typed;
        const char *found;
    } cases[] = {
        {"o'b", "O'Brien"}, {"Pct%", "Pct%Club"}, {"under_", "Under_Score"}, {"sm", "SMALL"}, {"SMI", "smith"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        page->FindSurnameEdit()->clear();
        members.first();
        QTest::keyClicks(page->FindSurnameEdit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(members.fieldByName(QStringLiteral("Surname")).asString(), QLatin1String(c.found));
        EXPECT_TRUE(page->FindNumberEdit()->text().isEmpty());
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(u'|').toStdString();

    // By number: sorted by number, the names emptied, the grid following each digit.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Mem_No\" = 20001 WHERE \"Surname\" = 'SMALL'"));
    members.refreshTable();
    page->FindNumberEdit()->clear();
    const struct {
        QChar digit;
        const char *found;
    } digits[] = {{u'2', "SMALL"}, {u'0', "SMALL"}, {u'0', "SMALL"}, {u'0', "SMALL"}, {u'1', "SMALL"}};
    for (const auto &d : digits) {
        QTest::keyClick(page->FindNumberEdit(), d.digit.toLatin1());
        EXPECT_EQ(members.fieldByName(QStringLiteral("Surname")).asString(), QLatin1String(d.found))
            << page->FindNumberEdit()->text().toStdString();
    }
    page->FindNumberEdit()->clear();
    for (const auto &[typed, found] : {std::pair{"1", "adams"}, std::pair{"100", "adams"}, std::pair{"1004", "O'Brien"},
                                       std::pair{"101", "smith"}}) {
        page->FindNumberEdit()->clear();
        members.last();
        QTest::keyClicks(page->FindNumberEdit(), QString::fromLatin1(typed));
        EXPECT_EQ(members.fieldByName(QStringLiteral("Surname")).asString(), QLatin1String(found)) << typed;
    }
    EXPECT_EQ(members.indexFieldNames(), QStringLiteral("Mem_No"));
    EXPECT_TRUE(page->FindSurnameEdit()->text().isEmpty());
}
