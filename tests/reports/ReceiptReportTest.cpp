// The payment receipt laid out and written as a PDF, read back with pdftotext.

#include "database/ConfigRecords.h"
#include "platform/Money.h"
#include "reports/ReceiptReport.h"
#include "reports/Report.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"
#include "reports/ReportRig.h"
#include "terminal/LogonController.h"
#include "support/HangBound.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Builds a member payment receipt from club details and one ledger row, lays it out, writes it as
// a PDF and checks that the extracted text holds every expected label and value. The path is
// ReceiptReport::build, then ReportLayout::run, then ReportPainter::writePdf, then pdftotext, so
// each stage must pass before the next is checked. A second test calls PrintReceipt with a folder
// and, when no printer takes the receipt, expects the PDF saved there and its path named in the
// returned message.
TEST(ReceiptReportTest, ReceiptShowsTheClubTheMemberTheLedgerRowAndTheAmountOnOneA4PortraitPage)
{
    TClubDetails club;
    club.Customer = QStringLiteral("Harbour Squash Club");
    club.Address1 = QStringLiteral("12 Quay Street");
    club.POBox1 = QStringLiteral("PO Box 77");
    club.TelNumber = QStringLiteral("021 555 0101");
    club.EMailAddress = QStringLiteral("office@harbour.example");
    // Aggregate initialisation is positional, so these values must follow the member order of
    // TReceipt.
    ReceiptReport::TReceipt receipt{10001,
                                    QStringLiteral("P Adams"),
                                    QStringLiteral("Light Account [Remote]"),
                                    QStringLiteral("P Adams"),
                                    50,
                                    QStringLiteral("L4321"),
                                    DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(10, 15, 30))};
    // A print time one minute after the receipt time, so the two formatted date texts below differ
    // and each must be found on its own.
    const DateTime printed = DateTime::fromDateAndTime(QDate(2024, 7, 10), QTime(10, 16, 0));
    Report report;
    ReceiptReport::build(report, club, receipt, printed);
    EXPECT_EQ(report.page.orientation, PageOrientation::Portrait);
    const LaidOutReport laid = ReportLayout::run(report);
    // Exactly one page: a receipt that spills onto a second page fails here, before any PDF is
    // written.
    ASSERT_EQ(laid.pages.size(), 1u);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
    ASSERT_TRUE(ReportPainter::writePdf(laid, pdf));
    QProcess p;
    // With -layout the text keeps its horizontal placement, and "-" sends it to standard output,
    // which is read below instead of a file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The wait is bounded, so a missing or stuck pdftotext fails the test rather than hanging it.
    ASSERT_TRUE(finishedInTime(p));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // The amount and both dates are formatted with the same helpers the report uses, so the test
    // does not depend on how money or dates are written; the whole extracted text is printed on
    // any miss.
    for (const QString &wanted :
         {QStringLiteral("Member Payment Receipt"), QStringLiteral("Harbour Squash Club"),
          QStringLiteral("12 Quay Street"), QStringLiteral("PO Box 77"), QStringLiteral("021 555 0101"),
          QStringLiteral("office@harbour.example"), QStringLiteral("Receipt Date:"),
          QStringLiteral("Membership Number:"), QStringLiteral("10001"), QStringLiteral("P Adams"),
          QStringLiteral("Receipt No:"), QStringLiteral("L4321"),
          QStringLiteral("Received from above member for Light Account [Remote] the amount of:"), CurrencyText(50),
          QStringLiteral("System Operator:"), QStringLiteral("Date Printed:"),
          ReceiptReport::dateTimeText(receipt.ReceiptDate), ReceiptReport::dateTimeText(printed)})
        EXPECT_TRUE(text.contains(wanted)) << wanted.toStdString() << "\n" << text.toStdString();
}

namespace {

// ReportRig supplies the data, station and clock used below.
class ReceiptFallbackTest : public ReportRig {};

// Without a printer the receipt is kept as a PDF in the folder given, which is made when a new
// user's account has none yet; the message names the file.
TEST_F(ReceiptFallbackTest, WithoutAPrinterTheReceiptIsSavedInItsFolderMadeWhenMissing)
{
    addMember(10001, QStringLiteral("Adams"), QStringLiteral("Peter"), QStringLiteral("M"), QStringLiteral("SN"));
    QTemporaryDir home;
    // Only the path is made here; the folder itself does not exist until PrintReceipt creates it.
    const QString folder = home.filePath(QStringLiteral("Documents"));
    const QString text = ReceiptReport::PrintReceipt(*data, station.parameters.ClubDetails, 10001,
                                                     QStringLiteral("Lights Account [CLERK]"), QStringLiteral("CLERK"),
                                                     50, QStringLiteral("L17"), clock.now(), clock.now(), folder);
    // An empty message means the receipt went to a printer, so there is no file to check.
    if (text.isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    // The file name is built from the receipt number passed to PrintReceipt, here L17.
    const QString pdf = QDir(folder).filePath(QStringLiteral("Receipt L17.pdf"));
    EXPECT_TRUE(QFileInfo::exists(pdf)) << text.toStdString();
    // The path must appear with the platform's native separators, as a user would read it.
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(pdf))) << text.toStdString();
}

}  // namespace
