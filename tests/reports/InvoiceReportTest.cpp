// The subscription invoices and the outstanding subscriptions on a small club under a fixed
// locale: golden PDF text (pdftotext -layout) and CSV, the discount tiers as a table, the menu's
// questions, the period text, and that an invoice run writes nothing and moves nothing.

#include "GoldenText.h"
#include "ReportRig.h"

#include "reports/InvoiceReport.h"
#include "reports/ReportExport.h"

#include <QLocale>
#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

using Answer = Dialogs::Answer;

namespace {

// Builds a DateTime from a calendar date, so tier dates and year ends below read as year, month,
// day.
DateTime day(int y, int m, int d)
{
    return DateTime::fromDate(QDate(y, m, d));
}

// Fixture for one club with four Senior members whose money fields set up the invoice cases. The
// InvoiceReport under test is built lazily by invoice() and released in TearDown before the rig is
// torn down.
class InvoiceReportTest : public ReportRig {
protected:
    void SetUp() override
    {
        // The locale is set before the rig's own SetUp, so every figure the report formats uses US
        // conventions. That is why amounts read "$500.00" and the balance question names "$0.00".
        // TearDown restores the C locale so later tests do not inherit it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ReportRig::SetUp();
        TParameters &p = station.parameters;
        TClubDetails &c = p.ClubDetails;
        c.Address1 = QStringLiteral("1 River Road");
        c.Address2 = QStringLiteral("Riverside");
        c.Code = QStringLiteral("7700");
        c.POBox1 = QStringLiteral("PO Box 12");
        c.POCode = QStringLiteral("7701");
        c.TelNumber = QStringLiteral("021 555 0100");
        c.EMailAddress = QStringLiteral("office@riverside.example");
        c.WebAddress = QStringLiteral("www.riverside.example");
        c.BankName = QStringLiteral("First Bank");
        c.BankBranch = QStringLiteral("Main Street");
        c.BankBranchCode = QStringLiteral("250655");
        c.BankAccountNumber = QStringLiteral("62001234567");
        p.MiscDesc[1] = QStringLiteral("Club Fee");
        p.MiscDesc[2] = QStringLiteral("Court Levy");
        p.MiscDesc[3] = QStringLiteral("Bar Levy");
        // Only levies 1 and 2 carry the discount. Levy 3 ("Bar Levy") stays unmarked, so an amount
        // invoiced on it adds to the balance but not to the base that a tier percentage is taken
        // from.
        p.LevyDiscount[1] = true;
        p.LevyDiscount[2] = true;
        // Today is 2008-02-01: the first tier's date has passed, the second is today.
        p.DiscountPercentage[1] = 10, p.DiscountDate[1] = day(2008, 1, 15);
        p.DiscountPercentage[2] = 5, p.DiscountDate[2] = day(2008, 2, 1);
        p.DiscountPercentage[3] = 2.5f, p.DiscountDate[3] = day(2008, 3, 31);
        // With a year end of 31/12/2008, every invoice's period runs from 01/01/2008 to
        // 31/12/2008.
        p.EndOfYearDate = day(2008, 12, 31);
        p.Remarks = QStringLiteral("Please pay by the end of March.");
        p.Remarks2 = QStringLiteral("Thank you for your support.");

        // Replaces the categories with two SEN rows, one for each sex, so that both the men and
        // the women added below have a category row to match.
        raw->exec(QStringLiteral("DELETE FROM \"Categories\""));
        raw->exec(QStringLiteral("INSERT INTO \"Categories\" (\"TypeCode\", \"SexCode\", \"CodeDesc\") VALUES "
                                 "('SEN', 'M', 'Senior'), ('SEN', 'F', 'Senior Ladies')"));
        // Smith owes 500 (her stored balance is stale: the invoice works it out again), Jones is
        // paid up, Brown is in credit with a levy paid but not invoiced, Dlamini owes less than
        // any discount.
        member(1001, "Smith", "Anna", "F", {{"InvMisc1", 300}, {"InvMisc2", 200}, {"Amount", 0}},
               {{"Address1", "4 Oak Lane"},
                {"Suburb", "Riverside"},
                {"Code", "7700"},
                {"CellPhone", "082 555 0001"},
                {"Tel_Home", "021 555 0001"},
                {"E_Mail_Adr", "anna@example.org"}});
        // Jones is invoiced 300 and pays 300 on the same levy. The zero balance means no tier is
        // offered.
        member(1002, "Jones", "Ben", "M", {{"InvMisc1", 300}, {"PayMisc1", 300}, {"Amount", 0}});
        member(1003, "Brown", "Carl", "M",
               {{"SubsOut", -20}, {"PayOut", 20}, {"PayMisc3", 50}, {"Interest", 1.5}, {"Amount", 48.5}});
        // Dlamini has 300 invoiced and 290 paid, leaving 10 owed on a marked levy. A 5% tier on
        // 300 would be 15, so this member exercises the cap that keeps a discount at or below the
        // debt.
        member(1004, "Dlamini", "Dora", "F", {{"InvMisc1", 300}, {"PayMisc1", 290}, {"Amount", -10}});
        // The rows were written with raw SQL, so the register dataset is refreshed before the
        // selection form and member profile are set up for the walks.
        data->ClublistTable().refreshTable();
        selection.SetupSelectionForm(true);
        selection.SetupMemberProfile({true}, {true, true, true});
    }
    void TearDown() override
    {
        // Released before the rig's TearDown because the report was built from the rig's station,
        // selection and views.
        invoices.reset();
        ReportRig::TearDown();
        QLocale::setDefault(QLocale::c());
    }

    // Adds a Senior member through the rig, then writes each named money field and each text field
    // straight into that member's row. Fields that are not named keep whatever addMember stored.
    void member(double no, const QString &surname, const QString &first, const QString &sex,
                std::vector<std::pair<const char *, double>> money,
                std::vector<std::pair<const char *, const char *>> texts = {})
    {
        addMember(no, surname, first, sex, QStringLiteral("SEN"));
        for (const auto &[field, value] : money)
            raw->setMember(no, QLatin1String(field), value);
        for (const auto &[field, value] : texts)
            raw->setMember(no, QLatin1String(field), QString::fromUtf8(value));
    }

    InvoiceReport &invoice()
    {
        // Created on first use, so a test can change parameters before the report exists. The
        // criteria hook stands in for the real dialog. It sets up the form and profile again and
        // returns true, so every menu run goes ahead as if the criteria were confirmed.
        if (!invoices) {
            invoices = std::make_unique<InvoiceReport>(station, selection, views);
            invoices->hooks().criteriaDialog = [this] {
                selection.SetupSelectionForm(false);
                selection.SetupMemberProfile({true}, {true, true, true});
                return true;
            };
        }
        return *invoices;
    }

    // Every row of a table as text, in Id order.
    QStringList rowsOf(const QString &table)
    {
        QSqlQuery q(data->ADOConnection());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY \"Id\"").arg(table)));
        // Joins each row's cells with '|'. The resulting list compares equal before and after a
        // run only if no value changed and no row was added or removed.
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << q.value(i).toString();
            rows << cells.join(u'|');
        }
        return rows;
    }

    static QStringList pageTexts(const LaidOutReport &report)
    {
        // Produces one string per page, with the page's texts joined by newlines. Tests can then
        // search for texts that sit next to each other, such as a levy's label followed by its
        // three amounts.
        QStringList pages;
        for (const LaidOutPage &p : report.pages)
            pages << p.texts().join(u'\n');
        return pages;
    }

    // Null until invoice() first runs; reset in TearDown.
    std::unique_ptr<InvoiceReport> invoices;
};

}  // namespace

TEST_F(InvoiceReportTest, InvoicesFromTheMenuMatchTheirGoldenPdfTextOnePagePerMember)
{
    // Every balance, not only hard copies, printed (not mailed).
    dialogs.answers = {Answer::Yes, Answer::No, Answer::No};
    // Runs the full menu path. The three questions are answered in order, and the result is a
    // single preview that is compared with the stored pdftotext golden.
    invoice().InvoicesClick();
    ASSERT_EQ(views.previews.size(), 1u);
    const LaidOutReport &report = views.previews[0];
    // Four pages, one per member. The Yes to the first question accepts balances of $0.00 and
    // above, so the paid-up and in-credit members print as well.
    ASSERT_EQ(report.pages.size(), 4u);
    EXPECT_EQ(dialogs.texts().value(0),
              QStringLiteral("Do you wish to print invoices with outstanding balances less than or equal to $0.00? "));
    // The third question asked is the e-mail one; answering No keeps the run on paper.
    EXPECT_EQ(dialogs.texts().value(2), InvoiceReport::kEMailQuestion);
    compareGolden(QStringLiteral("invoices.txt"), pdfText(report));
    // The report flags are given back after the run.
    EXPECT_TRUE(selection.SelectAllBalances);
    EXPECT_FALSE(selection.SelectHardCopyOnly);
}

TEST_F(InvoiceReportTest, DiscountTiersPaidUpAndCreditMembers)
{
    // Lays the invoices out directly over a walk of the register, with none of the menu's
    // questions, so every member in the walk gets a page.
    const QStringList pages = pageTexts(invoice().layoutRange(*MemberSelection::openWalk(*data), false));
    ASSERT_EQ(pages.size(), 4);
    // Smith: levies 1 and 2 carry the mark; tier 1 has passed, tiers 2 and 3 are offered on 500.
    const QString smith = pages[0];
    // Tier 2 is 5% of 500, which is 25, leaving -500 + 25 = -475 to settle. Tier 3 is 2.5%, which
    // is 12.50, leaving -487.50. Amounts owed are printed in brackets.
    for (const QString &wanted :
         {QStringLiteral("Club Fee *"), QStringLiteral("Court Levy *"), QStringLiteral("($500.00)"),
          QStringLiteral("Total Amount Due to Club"), QStringLiteral("$25.00"), QStringLiteral("($475.00)"),
          QStringLiteral("$12.50"), QStringLiteral("($487.50)"), QStringLiteral("082 555 0001"),
          QStringLiteral("Fees for the period from 01/01/2008 to 31/12/2008")})
        EXPECT_TRUE(smith.contains(wanted)) << wanted.toStdString() << "\n" << smith.toStdString();
    // Tier 1 at 10% would show 50 off and (450.00), but its date of 15/01 is before today, so the
    // figure must not appear.
    EXPECT_FALSE(smith.contains(QStringLiteral("($450.00)")));  // the passed tier
    // Jones is paid up, Brown in credit: no discount, and "Due to You".
    for (int page : {1, 2}) {
        EXPECT_EQ(pages[page].count(QStringLiteral("--")), 6) << pages[page].toStdString();
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Total Amount Due to You")));
    }
    // Brown's levy 3: invoiced 0, paid 50.
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Bar Levy\n$0.00\n$50.00\n$50.00"))) << pages[2].toStdString();
}

TEST_F(InvoiceReportTest, FiguresFollowTheTierRules)
{
    // Each case gives one member's money fields, the Amount that figures() recomputes (negative
    // means owed), and each tier as "discount/settlement", or "-" when it is not offered.
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, double>> money;
        double amount;
        std::array<const char *, 3> tiers;  // "discount/settlement", "-" not offered
    } cases[] = {
        {"owes on marked levies", {{"InvMisc1", 300}, {"InvMisc2", 200}}, -500, {"-", "25/-475", "12.5/-487.5"}},
        {"an unmarked levy is no part of the discount",
         {{"InvMisc1", 100}, {"InvMisc3", 400}},
         -500,
         {"-", "5/-495", "2.5/-497.5"}},
        {"the discount never exceeds what is owed",
         {{"InvMisc1", 300}, {"PayMisc1", 290}},
         -10,
         {"-", "10/0", "7.5/-2.5"}},
        {"paid up", {{"InvMisc1", 300}, {"PayMisc1", 300}}, 0, {"-", "-", "-"}},
        {"in credit", {{"InvMisc1", 300}, {"PayMisc1", 400}}, 100, {"-", "-", "-"}},
        {"owes only last year's balance", {{"SubsOut", -80}}, -80, {"-", "-", "-"}},
    };
    // Each case empties CLUBLIST and adds member 2000 alone, so the new walk stands on that
    // member. In the capped case, 5% of the marked 300 is 15, which is cut to the 10 owed, leaving
    // 0 to settle. The 2.5% tier is 7.50, leaving -10 + 7.50 = -2.50.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\""));
        member(2000, "Case", "Test", "M", c.money);
        auto walk = MemberSelection::openWalk(*data);
        // figures() is given the walk, the parameters and the rig clock's today. Tier 1 (15/01)
        // has lapsed, while tier 2 (today) and tier 3 (31/03) are open, which is why the first
        // column of every case is "-".
        const InvoiceReport::TInvoiceFigures f = InvoiceReport::figures(*walk, station.parameters, clock.now());
        EXPECT_DOUBLE_EQ(f.Amount, c.amount);
        for (int i = 0; i < 3; ++i) {
            const auto &t = f.Tiers[std::size_t(i)];
            // QString::number drops trailing zeros, so the expected strings read "12.5" and "0"
            // rather than two-decimal amounts.
            const QString got = t.Offered ? QString::number(t.Discount) + u'/' + QString::number(t.Settlement)
                                          : QStringLiteral("-");
            EXPECT_EQ(got.toStdString(), c.tiers[std::size_t(i)]) << "tier " << i + 1;
        }
    }
    // The worked example: 300 and 200 marked, balance -500, 10 % open: 50 off, -450 to settle.
    station.parameters.DiscountDate[1] = day(2008, 2, 29);
    // Moving tier 1's date past today reopens it. The member is rebuilt afterwards so the check
    // works on the same -500 balance: 10% of the marked 500 is 50, leaving -450.
    raw->exec(QStringLiteral("DELETE FROM \"CLUBLIST\""));
    member(2000, "Case", "Test", "M", {{"InvMisc1", 300}, {"InvMisc2", 200}});
    const auto f = InvoiceReport::figures(*MemberSelection::openWalk(*data), station.parameters, clock.now());
    EXPECT_DOUBLE_EQ(f.Tiers[0].Discount, 50);
    EXPECT_DOUBLE_EQ(f.Tiers[0].Settlement, -450);
}

TEST_F(InvoiceReportTest, WithEveryPercentageZeroTheDiscountBlockIsEmpty)
{
    // With every percentage zero, no tier is offered to any member.
    for (int i = 1; i <= 3; ++i)
        station.parameters.DiscountPercentage[i] = 0;
    const QStringList pages = pageTexts(invoice().layoutRange(*MemberSelection::openWalk(*data), false));
    ASSERT_EQ(pages.size(), 4);
    // Smith still owes 500 on marked levies, yet the page has no Settlement heading and no "--"
    // cells. Brown's page keeps the same six "--" it shows when the percentages are set.
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Settlement")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("--")));  // a discountable total, no tier
    EXPECT_EQ(pages[2].count(QStringLiteral("--")), 6);     // nothing to discount
}

TEST_F(InvoiceReportTest, AnswerNoToTheBalanceQuestionTakesOnlyMembersBelowTheMinimum)
{
    // The balance question filters on the stored Amount. Smith's stale 0 and Jones's 0 are not
    // below the $0.00 minimum, and Brown's 48.5 is above it. With No, only Dlamini at -0.01
    // remains, even though Smith's recomputed balance is -500.
    raw->exec(QStringLiteral("UPDATE \"CLUBLIST\" SET \"Amount\" = -0.01 WHERE \"Mem_No\" = 1004"));
    dialogs.answers = {Answer::No, Answer::No, Answer::No};
    invoice().InvoicesClick();
    ASSERT_EQ(views.previews.size(), 1u);
    const QStringList pages = pageTexts(views.previews[0]);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Dora Dlamini")));

    // Hard copies only: nobody asked for one, so there is nothing to show, and no mail question.
    dialogs.shown.clear();
    // Yes to all balances, then Yes to hard copies only. The run still opens a preview, an empty
    // one, and stops before the e-mail question.
    dialogs.answers = {Answer::Yes, Answer::Yes};
    invoice().InvoicesClick();
    ASSERT_EQ(views.previews.size(), 2u);
    EXPECT_TRUE(views.previews[1].empty());
    EXPECT_FALSE(dialogs.texts().contains(InvoiceReport::kEMailQuestion));
}

TEST_F(InvoiceReportTest, PeriodRunsFromTheDayAfterTheEndOneYearEarlier)
{
    // The period starts on the day after the end date one year earlier. An end of 31/12/2008
    // starts on 01/01/2008, and an end of 30/06/2008 starts on 01/07/2007. Dates print day first
    // even under the US default locale.
    EXPECT_EQ(InvoiceReport::periodText(day(2008, 12, 31)),
              QStringLiteral("Fees for the period from 01/01/2008 to 31/12/2008"));
    EXPECT_EQ(InvoiceReport::periodText(day(2008, 6, 30)),
              QStringLiteral("Fees for the period from 01/07/2007 to 30/06/2008"));
}

TEST_F(InvoiceReportTest, AnInvoiceRunWritesNothingAndLeavesTheRegisterWhereItWas)
{
    // Puts the register into a state the runs must keep: filtered to leave out 1002, with the
    // cursor on 1003. A snapshot of every CLUBLIST row is then taken.
    Dataset &reg = data->ClublistTable();
    reg.setFilter(FilterExpr::ne(QStringLiteral("Mem_No"), 1002));
    reg.setFiltered(true);
    ASSERT_TRUE(reg.locate(QStringLiteral("Mem_No"), 1003));
    const QStringList before = rowsOf(QStringLiteral("CLUBLIST"));

    dialogs.answers = {Answer::Yes, Answer::No, Answer::No};
    // Three runs in a row: the invoices preview, one member's invoice saved as RTF, and the
    // outstanding subscriptions preview. None of them may write to CLUBLIST or SubsAccount.
    invoice().InvoicesClick();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Invoice-1001.rtf"));
    QString error;
    ASSERT_TRUE(invoice().MemberInvoice(1001, true, file, &error)) << error.toStdString();
    invoice().SubsBalancesClick();

    EXPECT_EQ(rowsOf(QStringLiteral("CLUBLIST")), before);
    EXPECT_EQ(raw->value(QStringLiteral("SELECT COUNT(*) FROM \"SubsAccount\"")).toInt(), 0);
    // Browse state, the filter still on, the cursor on 1003 and three visible records together
    // show that the walks moved their own datasets and not the register.
    EXPECT_EQ(reg.state(), Dataset::State::Browse);
    EXPECT_TRUE(reg.filtered());
    EXPECT_EQ(reg.fieldByName(QStringLiteral("Mem_No")).asInt(), 1003);
    EXPECT_EQ(reg.recordCount(), 3);
    // The walks took the register's filter: Jones is in neither report.
    ASSERT_EQ(views.previews.size(), 2u);
    // Three pages, for 1001, 1003 and 1004, because 1002 is hidden by the filter the walk took
    // over.
    EXPECT_EQ(views.previews[0].pages.size(), 3u);
    EXPECT_FALSE(pageTexts(views.previews[1]).join(u'\n').contains(QStringLiteral("Jones")));

    // The member form's entry: one member's invoice as rich text.
    QFile rtf(file);
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    const QByteArray bytes = rtf.readAll();
    // Only the RTF header and the member names are checked. The file holds 1001's name and no
    // other member's.
    EXPECT_TRUE(bytes.startsWith("{\\rtf1"));
    EXPECT_TRUE(bytes.contains("Anna Smith"));
    EXPECT_FALSE(bytes.contains("Dora"));
    // An unknown number returns false and writes the message into error. The file written earlier
    // is not checked again.
    EXPECT_FALSE(invoice().MemberInvoice(9999, true, file, &error));
    EXPECT_EQ(error, QStringLiteral("There is no member number 9999."));
}

TEST_F(InvoiceReportTest, OutstandingSubscriptionsMatchTheirGoldenTextAndTotalTheirRows)
{
    // Starting at 1002 prints rows from that member on, which gives three detail rows.
    selection.StartMember = {1002, QStringLiteral("Jones"), QStringLiteral("Ben"), QStringLiteral("B Jones")};
    invoice().SubsBalancesClick();
    ASSERT_EQ(views.previews.size(), 1u);
    const LaidOutReport &report = views.previews[0];
    // The outstanding subscriptions report lays out in landscape, and its title joins the club
    // name to the report name.
    EXPECT_EQ(report.page.orientation, PageOrientation::Landscape);
    EXPECT_EQ(report.title, QStringLiteral("Riverside Squash Club - Outstanding Subscriptions"));
    compareGolden(QStringLiteral("outstanding.csv"), ReportExport::csv(report));
    compareGolden(QStringLiteral("outstanding.txt"), pdfText(report));

    // Every total is the sum of its column's printed rows (from the start member on).
    std::map<double, double> sums;  // left edge -> sum
    // Each numeric column is summed by its cell's left edge, counting any printed cell that holds
    // a decimal point as an amount.
    int rows = 0;
    std::optional<PrintedBand> summary;  // the report's bands are unpacked page by page: a copy
    for (const PrintedBand &b : report.bands) {
        if (b.type == BandType::Detail) {
            ++rows;
            for (const PrintedCell &c : b.cells)
                if (c.text.contains(u'.'))
                    sums[c.left] += c.text.toDouble();
        } else if (b.type == BandType::Summary) {
            summary = b;
        }
    }
    EXPECT_EQ(rows, 3);
    ASSERT_TRUE(summary);
    int checked = 0;
    // A summary cell is checked only when a detail column shares its left edge. Sixteen such cells
    // must each equal their column's sum, formatted to two places.
    for (const PrintedCell &c : summary->cells) {
        if (!sums.count(c.left))
            continue;
        EXPECT_EQ(c.text, QString::number(sums[c.left], 'f', 2)) << c.name.toStdString();
        ++checked;
    }
    EXPECT_EQ(checked, 16);
}
