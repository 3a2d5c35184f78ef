// The Reports menu of the real main window over a demo club, connected as the program connects
// it (the invoices' entries slotted in): the entries in their order with their Tags, the PIN listing for the Superuser only, and a
// member listing and an analysis shown in the real criteria dialog and preview.

#include "ui/MainWindowRig.h"

#include "database/SData.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberReports.h"
#include "reports/MemberSelection.h"
#include "reports/MembershipAnalysis.h"
#include "reports/PeriodReports.h"
#include "reports/ui/InvoiceEntries.h"
#include "reports/ui/MemberSelectionForm.h"
#include "reports/ui/ReportPreview.h"
#include "reports/ui/ReportsMenu.h"
#include "reports/ui/SelectMemberDlg.h"
#include "station/UserLevels.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Runs `step` on the next modal window that opens while `armed` holds.
void onNextModal(std::function<void(QWidget *)> step, std::shared_ptr<bool> armed = std::make_shared<bool>(true))
{
    // Polls every 10 ms for the active modal window and re-arms until one appears. Setting
    // `*armed` to false stops the polling, so a step meant for an expected window cannot fire on a
    // later one.
    QTimer::singleShot(10, [step, armed] {
        if (!*armed)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            onNextModal(step, armed);
            return;
        }
        step(modal);
    });
}

class ReportsMenuTest : public MainWindowRig {
protected:
    void SetUp() override
    {
        MainWindowRig::SetUp();
        // If the base fixture failed fatally, nothing below is built.
        if (HasFatalFailure())
            return;

        // As the program's start connects them.
        criteria = std::make_unique<MemberSelectionForm>(form.get());
        picker = std::make_unique<SelectMemberDlg>(form.get());
        selection = std::make_unique<MemberSelection>(app->station());
        views = std::make_unique<WidgetReportViews>(form.get(), clock, dialogs);
        periods = std::make_unique<PeriodReports>(app->station(), *selection, range, *views);
        members = std::make_unique<MemberReports>(app->station(), *selection, range, *views);
        analysis = std::make_unique<MembershipAnalysis>(app->station(), *selection, range, *views);
        picker->bind(&app->data());
        criteria->bind(selection.get(), picker.get());
        connectMemberReports(*members, *criteria, app->userLevels());
        addReportsMenuEntries(form->ReportsMenu(), *periods, *members, *analysis);
        invoices = std::make_unique<InvoiceReport>(app->station(), *selection, *views);
        // The invoice reports show the real criteria dialog, calling `execute(false)`.
        invoices->hooks().criteriaDialog = [this] { return criteria->execute(false); };
        addInvoiceEntries(form->ReportsMenu(), *invoices);
    }
    // Objects are released before the base teardown, with those that use the selection, views or
    // dialogs going first.
    void TearDown() override
    {
        invoices.reset();
        analysis.reset();
        members.reset();
        periods.reset();
        views.reset();
        criteria.reset();
        picker.reset();
        MainWindowRig::TearDown();
    }
    QMenu *subMenu(const char *name) { return form->ReportsMenu()->findChild<QMenu *>(QString::fromLatin1(name)); }
    // Gives each action's text, followed by "=" and its data when the action carries any, as in
    // "Court &Usage=2".
    static QStringList texts(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out << a->text() + (a->data().isValid() ? QStringLiteral("=") + a->data().toString() : QString());
        return out;
    }

    std::unique_ptr<MemberSelectionForm> criteria;
    std::unique_ptr<SelectMemberDlg> picker;
    std::unique_ptr<MemberSelection> selection;
    ReportDateRange range;
    std::unique_ptr<WidgetReportViews> views;
    std::unique_ptr<PeriodReports> periods;
    std::unique_ptr<MemberReports> members;
    std::unique_ptr<MembershipAnalysis> analysis;
    std::unique_ptr<InvoiceReport> invoices;
};

}  // namespace

TEST_F(ReportsMenuTest, TheEntriesStandInTheirOrderWithTheirTags)
{
    EXPECT_EQ(texts(form->ReportsMenu()),
              (QStringList{"&Member's", "&Light's Account", "&Sub's Account", "Court &Usage=2", "Member &Activity=3",
                           "&Internet Activity=5", "S&ystem Activity=4", "&User Defined Reports or Export",
                           "Membership &Categories", "Ac&tive Members", "&Deleted Members", "&New Members",
                           "Membership &Analysis", "Analysis over a &Period"}));
    EXPECT_EQ(texts(subMenu("MembersReportsMenu")),
              (QStringList{"&Contact Details=10", "&Addresses=11", "&PIN Numbers=12", "&Membership Card Labels=13",
                           "&Envelope Address Labels=14", "&Invoices"}));
    EXPECT_EQ(texts(subMenu("LightsAccountMenu")), (QStringList{"&Balances=8", "&Transactions=1"}));
    EXPECT_EQ(texts(subMenu("SubsAccountMenu")), (QStringList{"&Balances=9", "&Transactions=0"}));
}

TEST_F(ReportsMenuTest, PinCodesAreOfferedAndRunOnlyForTheSuperuser)
{
    QMenu *memberMenu = subMenu("MembersReportsMenu");
    QAction *pins = form->ReportsMenu()->findChild<QAction *>(QStringLiteral("PINNumbers1"));
    ASSERT_TRUE(pins);

    // Level 2: hidden, and its handler shows nothing.
    app->station().CurrentUser.Level = 2;
    // The visibility check runs when the menu is about to show, so the signal is emitted by hand.
    Q_EMIT memberMenu->aboutToShow();
    EXPECT_FALSE(pins->isVisible());
    bool modalOpened = false;
    const auto armed = std::make_shared<bool>(true);
    // The flag is cleared once the trigger returns. This keeps an idle poll from closing a window
    // in a later step.
    onNextModal(
        [&](QWidget *w) {
            modalOpened = true;
            w->close();
        },
        armed);
    pins->trigger();
    *armed = false;
    EXPECT_FALSE(modalOpened);

    // Level 1: offered; the criteria dialog, then the preview of the listing, with the menus
    // locked while it runs.
    app->station().CurrentUser.Level = 1;
    Q_EMIT memberMenu->aboutToShow();
    EXPECT_TRUE(pins->isVisible());
    QString title;
    int pages = 0;
    bool locked = false;
    // The first modal window must be the criteria dialog. While it is open, the check reads the
    // lock and then arms a second poll for the preview that follows OK.
    onNextModal([&](QWidget *w) {
        ASSERT_EQ(w, criteria.get());
        locked = app->station().UserInterfaceLocked;
        onNextModal([&](QWidget *preview) {
            auto *p = qobject_cast<ReportPreview *>(preview);
            ASSERT_TRUE(p);
            title = p->windowTitle();
            pages = p->pageCount();
            p->close();
        });
        criteria->accept();
    });
    pins->trigger();
    EXPECT_TRUE(locked);
    // The lock is released once the report has run.
    EXPECT_FALSE(app->station().UserInterfaceLocked);
    EXPECT_TRUE(title.endsWith(QStringLiteral(" - Member PIN Codes"))) << title.toStdString();
    EXPECT_GE(pages, 1);
}

TEST_F(ReportsMenuTest, TheMembershipAnalysisOpensInThePreviewAndSavesInEveryFormat)
{
    QString title;
    QTemporaryDir dir;
    onNextModal([&](QWidget *w) {
        auto *p = qobject_cast<ReportPreview *>(w);
        ASSERT_TRUE(p);
        title = p->windowTitle();
        for (const char *name : {"a.pdf", "a.rtf", "a.csv", "a.xml", "a.xlsx"}) {
            EXPECT_TRUE(p->saveTo(dir.filePath(QString::fromLatin1(name)))) << name;
            EXPECT_GT(QFileInfo(dir.filePath(QString::fromLatin1(name))).size(), 0) << name;
        }
        p->close();
    });
    // The analysis goes straight to the preview. The step saves every format from inside the
    // preview's loop.
    form->ReportsMenu()->findChild<QAction *>(QStringLiteral("Analysis1"))->trigger();
    EXPECT_TRUE(title.contains(QStringLiteral(" - Membership Analysis as at "))) << title.toStdString();
    // The date in the title must not be written with slashes.
    EXPECT_FALSE(title.contains(u'/'));
}
