// The report windows: the date-range dialog, the criteria dialog with the member picker, the
// preview's saving, the Reports menu entries, and a preview open while the master's session
// check ends a session and writes its log lines.

#include "courts/SessionRig.h"

#include "database/SchemaCatalogue.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberSelection.h"
#include "reports/PeriodReports.h"
#include "reports/ui/DateRangeDlg.h"
#include "reports/ui/InvoiceEntries.h"
#include "reports/ui/MemberSelectionForm.h"
#include "database/ui/ProgressWindow.h"
#include "reports/ui/ReportPageView.h"
#include "reports/ui/ReportPreview.h"
#include "ui/TextFit.h"
#include "reports/ui/ReportsMenu.h"
#include "reports/ui/SelectMemberDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

namespace {

// Runs `step` on the modal dialog once it is shown.
void whenShown(QDialog *dialog, std::function<void()> step)
{
    // The zero-delay shot runs inside the modal loop that shows the dialog. While the dialog is
    // not yet visible, it re-arms itself, so `step` runs only once the dialog is on screen.
    // Because the dialog is the timer's context object, a pending shot is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, dialog, [dialog, step] {
        if (!dialog->isVisible()) {
            whenShown(dialog, step);
            return;
        }
        step();
    });
}

// Report views that need no windows of their own. The date range comes from `from` and `to`, and
// each preview is a local window that lives only for the length of `preview()`.
class PreviewViews : public ReportViews {
public:
    // There is no dialog here, so the date step can never be cancelled.
    bool askDateRange(DateTime *start, DateTime *end) override
    {
        *start = from;
        *end = to;
        return true;
    }
    void preview(const LaidOutReport &report) override
    {
        // Messages raised by the preview go to `dialogs`, where the tests read them back through
        // `texts()`.
        ReportPreview window(report, dialogs);
        window.show();
        // The page count is taken before `whileOpen` runs, so what the hook does cannot change it.
        pages = window.pageCount();
        // The hook runs while the window is shown. The window is closed and destroyed only after
        // the hook returns.
        if (whileOpen)
            whileOpen(window);
        window.close();
    }
    DateTime from, to;
    ScriptedDialogs dialogs;
    int pages = 0;
    std::function<void(ReportPreview &)> whileOpen;
};

// The criteria dialog with its member picker, bound to a selection of its own.
struct CriteriaDialog {
    // The members are declared in the order `selection`, `picker`, `form`, so both objects that
    // `form` binds to already exist when the constructor body runs.
    explicit CriteriaDialog(SessionStation &station) : selection(station.station)
    {
        // The picker reads its member rows from the station's data.
        picker.bind(station.data.get());
        form.bind(&selection, &picker);
    }
    MemberSelection selection;
    SelectMemberDlg picker;
    MemberSelectionForm form;
};

class ReportWindowsTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        startMaster();
        master->station.courts[0].SlotCode = 1;
        // Later tests expect every window title to begin with "Riverside - ".
        master->station.parameters.ClubDetails.Customer = QStringLiteral("Riverside");
        // Only one category, 'SEN' "Senior", is left, so the criteria dialog's type list starts
        // with exactly one entry.
        raw->exec("DELETE FROM \"Categories\"");
        raw->exec("INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\") VALUES ('SEN', 'M', 'Senior')");
    }
    // Shorthand for the master station that `startMaster()` creates.
    SessionStation &m() { return *master; }
    // Today's system logbook, laid out as its menu item lays it out.
    LaidOutReport todaysLogbook(PreviewViews &views)
    {
        // The range is confirmed for today only, and the views' `from` and `to` are left unset.
        ReportDateRange range;
        range.setConfirmed(DateTime(kToday), DateTime(kToday));
        MemberSelection selection(m().station);
        PeriodReports reports(m().station, selection, range, views);
        return reports.layout(PeriodReports::Kind::SystemLogbook);
    }
    void passAt(double when)
    {
        // Each pass first moves the clock on by just over a second. It then sets the wall clock to
        // `when`, counted in days. For example, `at(12, 1) + 20.0 / 86400` is 20 seconds after
        // 12:01.
        clock.advanceMs(1001);
        clock.setWallClock(DateTime(when));
        m().check->CheckSessions();
    }
};

}  // namespace

TEST_F(ReportWindowsTest, DateRangeDialogDefaultsResetCancelAndKeptValues)
{
    // No parent window is given. The views use the rig's clock and its scripted dialogs.
    WidgetReportViews views(nullptr, clock, m().dialogs);
    DateTime start, end;
    // Cancel: false. The dialog is made on first use with a week ago to today, both at 00:00.
    QTimer::singleShot(0, [&] {
        DateRangeDlg *dlg = views.dateRangeDlg();
        ASSERT_TRUE(dlg);
        whenShown(dlg, [dlg] {
            // `days()` counts in days, so a time of 00:00 leaves a whole number: a week ago is
            // `kToday - 7`.
            EXPECT_EQ(dlg->startValue().days(), kToday - 7);
            EXPECT_EQ(dlg->endValue().days(), kToday);
            dlg->reject();
        });
    });
    EXPECT_FALSE(views.askDateRange(&start, &end));

    // Reset: yesterday to today at 06:00, the dialog stays open; OK takes the values.
    DateRangeDlg *dlg = views.dateRangeDlg();
    whenShown(dlg, [dlg] {
        // The reset button sets yesterday to today, both at 06:00. Only the end time is then
        // changed before OK is pressed.
        dlg->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
        EXPECT_TRUE(dlg->isVisible());
        dlg->EndTPick->setTime(QTime(22, 30));
        dlg->accept();
    });
    ASSERT_TRUE(views.askDateRange(&start, &end));
    // 06:00 is a quarter of a day, so the start is `kToday - 1 + 0.25`.
    EXPECT_DOUBLE_EQ(start.days(), kToday - 1 + 0.25);
    // 22:30 is 22.5 / 24 = 0.9375 of a day. That fraction is not exact in floating point, so the
    // check allows a tolerance.
    EXPECT_NEAR(end.days(), kToday + 22.5 / 24, 1e-9);

    // The next report shows the last range again.
    whenShown(dlg, [dlg] { dlg->accept(); });
    ASSERT_TRUE(views.askDateRange(&start, &end));
    EXPECT_NEAR(end.days(), kToday + 22.5 / 24, 1e-9);
}

TEST_F(ReportWindowsTest, CriteriaDialogBuildsTheProfileAndPicksTheRange)
{
    CriteriaDialog dialog(m());
    MemberSelection &selection = dialog.selection;
    SelectMemberDlg &picker = dialog.picker;
    MemberSelectionForm &form = dialog.form;

    // Uncheck "Male" with the list's own "Deselect All" then check two again; pick the start
    // member on the picker's second row (by surname: Bob Baker); OK.
    whenShown(&form, [&] {
        // The gender list has three entries and the type list one, from the single category left
        // by SetUp.
        EXPECT_EQ(form.GenderCheckBox->count(), 3);
        EXPECT_EQ(form.TypeCheckBox->count(), 1);
        EXPECT_EQ(form.StartMemberLabel->text(), QStringLiteral("None"));
        EXPECT_TRUE(form.ExcludeDeletedCheckBox->isChecked());
        form.SelectAll(form.GenderCheckBox, false);
        // Items 0 and 2 are ticked again and item 1 stays off. The profile therefore names the
        // ticked entries, "Female None".
        form.GenderCheckBox->item(0)->setCheckState(Qt::Checked);
        form.GenderCheckBox->item(2)->setCheckState(Qt::Checked);
        form.ExcludeDeletedCheckBox->setChecked(false);
        // This is armed before `StartEndMemberClick`, which opens the picker modally. The nested
        // step therefore runs inside the picker's loop, while the form's own loop is still open.
        whenShown(&picker, [&] {
            // The three rows are sorted by surname, so row 1 is member 1002, B Baker.
            ASSERT_EQ(picker.grid()->rowCount(), 3);
            picker.grid()->selectRow(1);
            picker.accept();
        });
        form.StartEndMemberClick(0);
        EXPECT_EQ(form.StartMemberLabel->text(), QStringLiteral("[1002] B Baker"));
        // A cancelled end pick clears the end member.
        selection.EndMember.Mem_No = 1003;
        whenShown(&picker, [&] { picker.reject(); });
        form.StartEndMemberClick(1);
        EXPECT_EQ(selection.EndMember.Mem_No, 0);
        EXPECT_EQ(form.EndMemberLabel->text(), QStringLiteral("None"));
        form.accept();
    });
    // `execute()` returns true only when the form is accepted. The checks below read what the
    // accepted form wrote into `selection`.
    ASSERT_TRUE(form.execute());
    EXPECT_EQ(selection.MemberProfile, QStringLiteral("[Genders: Female None ] "));
    EXPECT_EQ(selection.StartMember.Mem_No, 1002);
    EXPECT_FALSE(selection.ExcludeDeleted);
}

TEST_F(ReportWindowsTest, CriteriaDialogOffersTheCategoriesAsTheyAreNowAndReadsTicksByCode)
{
    CriteriaDialog dialog(m());
    MemberSelection &selection = dialog.selection;
    MemberSelectionForm &form = dialog.form;
    // Reads the type entries' labels in the order the list shows them.
    const auto typeTexts = [&form] {
        QStringList texts;
        for (int i = 0; i < form.TypeCheckBox->count(); ++i)
            texts << form.TypeCheckBox->item(i)->text();
        return texts;
    };
    // Lists the codes of the selected member types, in the selection's own order.
    const auto selected = [&selection] {
        QStringList codes;
        for (const TMemberType &t : selection.MemberTypes)
            if (t.Selected)
                codes << t.TypeCode;
        return codes;
    };
    // A first run builds the lists from the one category present at SetUp.
    whenShown(&form, [&] { form.accept(); });
    ASSERT_TRUE(form.execute());

    // A category added while the program runs; printing a report over a dated source rebuilds the
    // lists. The next report offers it, ticked, and its members are selected.
    raw->exec("INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\") VALUES ('JUN', 'F', 'Junior')");
    // Rebuilding adds "Junior" after "Senior", ticked by default, so both codes come back
    // selected.
    selection.SetupSelectionForm(true);
    whenShown(&form, [&] {
        EXPECT_EQ(typeTexts(), (QStringList{"Senior", "Junior"}));
        form.accept();
    });
    ASSERT_TRUE(form.execute());
    EXPECT_EQ(selected(), (QStringList{"SEN", "JUN"}));

    // A category removed and another added: the tick taken off "Veteran" leaves out the veterans,
    // not the category that now sits where "Veteran" sat before.
    raw->exec("DELETE FROM \"Categories\" WHERE \"TypeCode\" = 'SEN'");
    raw->exec("INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\") VALUES ('VET', 'M', 'Veteran')");
    // After this rebuild, "Veteran" sits at index 1, where "Junior" sat in the previous run. Only
    // `VET` may lose its tick, which shows that ticks are read by code.
    selection.SetupSelectionForm(true);
    whenShown(&form, [&] {
        EXPECT_EQ(typeTexts(), (QStringList{"Junior", "Veteran"}));
        if (QListWidgetItem *veteran = form.TypeCheckBox->item(1))
            veteran->setCheckState(Qt::Unchecked);
        form.accept();
    });
    ASSERT_TRUE(form.execute());
    EXPECT_EQ(selected(), QStringList{"JUN"});
    // The profile names the categories that are still ticked, here "Junior" alone.
    EXPECT_EQ(selection.MemberProfile, QStringLiteral("[Types: Junior ] "));

    // The ticks of the last report are offered again.
    whenShown(&form, [&] {
        // The item is checked for existence before its state is read, so a missing row fails the
        // test instead of crashing it.
        EXPECT_TRUE(form.TypeCheckBox->item(1) && form.TypeCheckBox->item(1)->checkState() == Qt::Unchecked);
        form.accept();
    });
    ASSERT_TRUE(form.execute());
    EXPECT_EQ(selected(), QStringList{"JUN"});
}

TEST_F(ReportWindowsTest, PreviewSavesEveryFormatAndSaysWhatFailed)
{
    PreviewViews views;
    // Today's logbook lays out as a single page.
    const LaidOutReport report = todaysLogbook(views);
    ReportPreview preview(report, views.dialogs);
    EXPECT_EQ(preview.pageCount(), 1);
    EXPECT_TRUE(preview.PrintAction && preview.SaveAction && preview.CloseAction);
    QTemporaryDir dir;
    // The file's extension selects the format. Each save must succeed and leave a non-empty file.
    for (const char *name : {"log.pdf", "log.rtf", "log.csv", "log.xml", "log.xlsx"}) {
        EXPECT_TRUE(preview.saveTo(dir.filePath(QString::fromLatin1(name)))) << name;
        EXPECT_GT(QFileInfo(dir.filePath(QString::fromLatin1(name))).size(), 0) << name;
    }
    // The "missing" folder does not exist inside the temporary directory, so the save fails. The
    // last message shown names the file.
    EXPECT_FALSE(preview.saveTo(dir.filePath(QStringLiteral("missing/log.csv"))));
    ASSERT_FALSE(views.dialogs.texts().isEmpty());
    EXPECT_TRUE(views.dialogs.texts().last().contains(QStringLiteral("log.csv")));
}

// Each of the 1200 pages holds one line, "Page n", so the painting of any single page can be
// counted.
TEST(ReportPreviewPages, APreviewOfAThousandPagesPaintsOnlyThePagesInView)
{
    LaidOutReport report;
    report.title = QStringLiteral("Long");
    for (int i = 0; i < 1200; ++i) {
        LaidOutPage page;
        PlacedItem item;
        item.rect = QRectF(40, 40, 200, 14);
        item.lines = {QStringLiteral("Page %1").arg(i + 1)};
        item.lineHeight = 14;
        page.items.push_back(item);
        report.pages.push_back(page);
    }
    ScriptedDialogs dialogs;
    ReportPreview preview(report, dialogs);
    preview.resize(1000, 800);
    preview.show();
    ReportPageView *view = preview.pageView();
    // `grab()` paints the viewport at once, without waiting for an update.
    view->viewport()->grab();
    EXPECT_EQ(preview.pageCount(), 1200);
    // In a window 1000 by 800, the view paints only the one to three pages in sight, not all 1200.
    EXPECT_GE(view->pagesPainted(), 1);
    EXPECT_LE(view->pagesPainted(), 3);
    const int before = view->pagesPainted();
    // Pages are counted from 0. Jumping to page 900 may paint at most three more pages.
    view->showPage(900);
    view->viewport()->grab();
    EXPECT_EQ(view->currentPage(), 900);
    EXPECT_LE(view->pagesPainted() - before, 3);
    // Back where it was: the page painted then is kept.
    view->showPage(0);
    const int again = view->pagesPainted();
    view->viewport()->grab();
    EXPECT_EQ(view->pagesPainted(), again);
}

TEST(ReportPreviewPages, AReportStillBeingLaidOutShowsItsPagesAsTheyComeAndPrintsOnceWhole)
{
    LaidOutReport report;
    report.title = QStringLiteral("Growing");
    const auto addPage = [&report](int n) {
        LaidOutPage page;
        PlacedItem item;
        item.name = QStringLiteral("Row");
        item.rect = QRectF(40, 40, 200, 14);
        item.lines = {QStringLiteral("Page %1").arg(n)};
        item.lineHeight = 14;
        page.items.push_back(item);
        page.bands.push_back({BandType::Detail, 40, 40, 0, 1});
        report.pages.push_back(page);
    };
    // A running layout marks pages that are still arriving. `followLayout()` brings the window up
    // to the pages present so far.
    report.pages.setLayout(ReportPages::Layout::Running);
    addPage(1);
    ScriptedDialogs dialogs;
    ReportPreview preview(report, dialogs);
    preview.show();
    preview.followLayout();
    EXPECT_EQ(preview.pageCount(), 1);
    // Printing and saving stay disabled until the layout is whole.
    EXPECT_FALSE(preview.PrintAction->isEnabled());
    EXPECT_FALSE(preview.SaveAction->isEnabled());
    EXPECT_EQ(preview.layoutText(), QStringLiteral("Laying out the report: 1 page so far"));
    addPage(2);
    preview.followLayout();
    EXPECT_EQ(preview.layoutText(), QStringLiteral("Laying out the report: 2 pages so far"));
    preview.pageView()->showPage(1);
    EXPECT_EQ(preview.pageView()->currentPage(), 1);

    // A save asked for now waits for the last page, the window thread turning meanwhile.
    QTimer::singleShot(0, &preview, [&] {
        addPage(3);
        report.pages.setLayout(ReportPages::Layout::Whole);
    });
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("whole.csv"));
    ASSERT_TRUE(preview.saveTo(csv));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The CSV holds one line per page item, in page order.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Page 1\nPage 2\nPage 3\n"));
    // A successful save shows no message.
    EXPECT_TRUE(dialogs.texts().isEmpty());
    // Whole: the toolbar offers printing and saving.
    preview.followLayout();
    EXPECT_EQ(preview.pageCount(), 3);
    EXPECT_TRUE(preview.PrintAction->isEnabled());
    EXPECT_TRUE(preview.SaveAction->isEnabled());
    EXPECT_TRUE(preview.layoutText().isEmpty());
    EXPECT_TRUE(preview.isVisible());

    // A layout that fails while its preview is open closes the preview.
    LaidOutReport failing;
    // A second, still-running report starts from the first report's opening page.
    failing.pages.setLayout(ReportPages::Layout::Running);
    failing.pages.push_back(report.pages[0]);
    ReportPreview second(failing, dialogs);
    second.show();
    second.followLayout();
    EXPECT_TRUE(second.isVisible());
    // A stopped layout makes `saveTo` fail with `kNotWhole` and write no file. The next
    // `followLayout()` then rejects and closes the window.
    failing.pages.setLayout(ReportPages::Layout::Stopped);
    EXPECT_FALSE(second.saveTo(dir.filePath(QStringLiteral("part.csv"))));
    EXPECT_EQ(dialogs.texts(), QStringList{ReportPreview::kNotWhole});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("part.csv"))));
    second.followLayout();
    EXPECT_FALSE(second.isVisible());
    EXPECT_EQ(second.result(), int(QDialog::Rejected));
}

TEST(ProgressWindowCancel, ACancellableRunOffersCancelAndHoldsTheOfficeWindows)
{
    QWidget owner;
    ProgressWindow progress(&owner);
    // Cancelling must be allowed before `open()` for the window to show the button and lock the
    // other windows.
    progress.allowCancel(true);
    progress.open(QStringLiteral("Riverside - Listing"), QStringLiteral("Preparing the report ..."), 10, 0);
    auto *cancel = progress.window()->findChild<QPushButton *>(QStringLiteral("CancelButton"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(progress.window()->windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(progress.cancelRequested());
    // Clicking only records the request. The window stays open until `close()`.
    cancel->click();
    EXPECT_TRUE(progress.cancelRequested());
    progress.close();

    // A routine that cannot stop shows no "Cancel" and leaves the other windows alone.
    progress.allowCancel(false);
    // The same window and button are reused. Reopening without cancel hides the button and clears
    // the earlier request.
    progress.open(QStringLiteral("Data Archive"), QStringLiteral("Archiving Data"), 10, 0);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(progress.cancelRequested());
    EXPECT_EQ(progress.window()->windowModality(), Qt::NonModal);
    progress.close();
}

// The preview opens at the screen's size with a whole page shown, window manager or not; its
// picture is saved with the others.
TEST_F(ReportWindowsTest, APreviewOpensAtTheScreensSizeWithAWholePage)
{
    PreviewViews views;
    const LaidOutReport report = todaysLogbook(views);
    ReportPreview preview(report, views.dialogs);
    preview.show();
    // The expected size is the available area of the preview's own screen.
    const QSize screen = preview.screen()->availableGeometry().size();
    EXPECT_EQ(preview.size(), screen);
    const QStringList cut = savePicture(&preview, QStringLiteral("30-report-preview"));
    // `savePicture` returns a list of strings. Any entry fails the test, and the entries are
    // printed one per line.
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
}

TEST_F(ReportWindowsTest, ReportsMenuEntriesRunTheirReports)
{
    ReportDateRange range;
    PreviewViews views;
    views.from = DateTime(kToday);
    views.to = DateTime(kToday);
    MemberSelection selection(m().station);
    PeriodReports reports(m().station, selection, range, views);
    QMenu menu;
    addPeriodReportEntries(&menu, reports);
    // Each menu entry must exist under its object name and carry its report tag in `data()`.
    const struct {
        const char *name;
        int tag;
    } entries[] = {{"LightsTransactions", 1}, {"SubsTransactions", 0},  {"CourtUsage1", 2},
                   {"MemberActivity1", 3},    {"InternetActivity1", 5}, {"SystemActivity1", 4}};
    for (const auto &e : entries) {
        QAction *a = menu.findChild<QAction *>(QString::fromLatin1(e.name));
        ASSERT_TRUE(a) << e.name;
        EXPECT_EQ(a->data().toInt(), e.tag);
    }
    QStringList titles;
    // A triggered entry runs through `PreviewViews::preview`, so each report's title is collected
    // before its window closes.
    views.whileOpen = [&](ReportPreview &p) { titles << p.windowTitle(); };
    menu.findChild<QAction *>(QStringLiteral("CourtUsage1"))->trigger();
    menu.findChild<QAction *>(QStringLiteral("SubsTransactions"))->trigger();
    EXPECT_EQ(titles, (QStringList{"Riverside - Member Court Usage", "Riverside - Member Subs Account"}));
}

TEST_F(ReportWindowsTest, InvoiceEntriesPreviewTheInvoicesAndTheOutstandingSubscriptions)
{
    // Every member becomes a male 'SEN', so all of them match the profile that the hook sets
    // below.
    raw->exec("UPDATE \"CLUBLIST\" SET \"Sex\" = 'M', \"Type\" = 'SEN'");
    ReportDateRange range;
    PreviewViews views;
    MemberSelection selection(m().station);
    PeriodReports reports(m().station, selection, range, views);
    InvoiceReport invoices(m().station, selection, views);
    // This stands in for the criteria dialog. The profile ticks the single category and all three
    // genders, matching the dialog's lists.
    invoices.hooks().criteriaDialog = [&selection] {
        selection.SetupSelectionForm(false);
        selection.SetupMemberProfile({true}, {true, true, true});
        return true;
    };
    QMenu menu;
    addPeriodReportEntries(&menu, reports);
    addInvoiceEntries(&menu, invoices);
    const QMenu *subs = menu.findChild<QMenu *>(QStringLiteral("SubsAccountMenu"));
    ASSERT_TRUE(subs);
    // After the invoice entries are added, the subscriptions menu holds exactly two actions, with
    // balances first under tag 9.
    ASSERT_EQ(subs->actions().size(), 2);
    EXPECT_EQ(subs->actions()[0]->objectName(), QStringLiteral("SubsBalances"));
    EXPECT_EQ(subs->actions()[0]->data().toInt(), 9);

    QStringList shown;
    views.whileOpen = [&](ReportPreview &p) { shown << p.windowTitle() + u' ' + QString::number(p.pageCount()); };
    // Every balance, not only hard copies, not by mail: one page per member.
    m().dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::No, Dialogs::Answer::No};
    menu.findChild<QAction *>(QStringLiteral("Invoices1"))->trigger();
    // Only hard copies: nobody asked for one, and the preview shows an empty report.
    m().dialogs.answers = {Dialogs::Answer::Yes, Dialogs::Answer::Yes};
    // This time the second answer is Yes, so only hard copies are wanted. Nobody asked for one, so
    // the report has 0 pages.
    menu.findChild<QAction *>(QStringLiteral("Invoices1"))->trigger();
    menu.findChild<QAction *>(QStringLiteral("SubsBalances"))->trigger();
    // The three previews come in trigger order: 3 invoice pages, 0 pages, then 1 page of
    // outstanding subscriptions.
    EXPECT_EQ(shown.join(u'|').toStdString(), "Riverside - Subscription Invoice 3|Riverside - Subscription Invoice 0|"
                                              "Riverside - Outstanding Subscriptions 1");
}

TEST_F(ReportWindowsTest, APreviewOpenWhileTheSessionCheckEndsASessionLosesNothing)
{
    const qint64 id = addUsage(1, 0, at(12, 1), 40, kAnn, "A Archer");
    m().stamps->ResetUsageQuery();
    const double started = at(12, 1) + 20.0 / 86400;
    // A pass 20 seconds after the 12:01 start makes the usage active.
    passAt(started);
    ASSERT_EQ(usage(id, "Active").toInt(), 1);

    ReportDateRange range;
    range.setConfirmed(DateTime(kToday), DateTime(kToday));
    PreviewViews views;
    MemberSelection selection(m().station);
    PeriodReports reports(m().station, selection, range, views);
    int logLinesBefore = 0;
    // All of this runs while the preview is on screen: a pass 40 minutes, 40.0 / 1440 days, after
    // the start ends the session; pending events are processed; and a logbook line is added.
    views.whileOpen = [&](ReportPreview &preview) {
        EXPECT_TRUE(preview.isVisible());
        logLinesBefore = int(logLines().size());
        // The session ends and is charged while the preview shows the court usage.
        passAt(started + 40.0 / 1440);
        QApplication::processEvents();
        m().logbook->AddLogbookEntry(QStringLiteral("Logged while a report was shown"), 0);
    };
    reports.showReport(PeriodReports::Kind::CourtUsage);
    EXPECT_EQ(views.pages, 1);
    // Active 2 shows the session was ended. The ledger gains a second charge after the first.
    EXPECT_EQ(usage(id, "Active").toInt(), 2);
    EXPECT_EQ(ledger(kAnn), (QStringList{"1:-18.00:82.00", "2:-3.60:78.40"}));
    EXPECT_TRUE(anyContains(events(), QStringLiteral("End session: Court 1 ")));
    EXPECT_TRUE(anyContains(logLines(), QStringLiteral("Logged while a report was shown")));
    EXPECT_GT(int(logLines().size()), logLinesBefore);
    // After the session ends, court 0 no longer holds a usage bookmark.
    EXPECT_FALSE(master->station.courts[0].UsageBookmark);
}
