/*
 * Prints a member's payment receipt. PrintReceipt looks the member's name up in CLUBLIST and fills
 * a receipt record, then calls build to make a one-page report with no data source. It lays that
 * report out and sends it to the default printer. When printing fails, it writes the laid-out
 * receipt as a PDF into the given folder instead. The returned text is empty after a successful
 * print; otherwise it holds the printer error and either the saved path or the PDF error.
 */
#include "reports/ReceiptReport.h"

#include "database/ConfigRecords.h"
#include "database/DatabaseError.h"
#include "database/SData.h"
#include "database/WriteTransaction.h"
#include "platform/Money.h"
#include "reports/FixedReport.h"
#include "reports/Report.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"

#include <QDir>
#include <QSqlQuery>

namespace {

const ReportFont kText{QStringLiteral("Times New Roman"), 11, false, false};
const ReportFont kBold{QStringLiteral("Times New Roman"), 11, true, false};
const ReportFont kTitle{QStringLiteral("Times New Roman"), 16, true, false};

}  // namespace

// Short date followed by the 24-hour time with seconds, used for both the receipt date and the
// print date.
QString ReceiptReport::dateTimeText(DateTime when)
{
    return when.toShortDate() + QLatin1Char(' ') + when.toQDateTime().toString(QStringLiteral("HH:mm:ss"));
}

void ReceiptReport::build(Report &report, const TClubDetails &club, const TReceipt &receipt, DateTime printTime)
{
    report.title = QStringLiteral("Member Payment Receipt");
    report.page.orientation = PageOrientation::Portrait;
    report.baseFont = kText;
    // With no source the detail band is laid out a single time, carrying the receipt's fixed
    // values.
    report.source = nullptr;  // the detail band prints once
    report.printTime = printTime;

    // The header: the title with the club's details.
    ReportBand &header = report.band(BandType::Title);
    header.height = 200;
    header
        .addLabel(QStringLiteral("TitleLabel"), QStringLiteral("Member Payment Receipt"), 0, 0, 700, TextAlign::Centre)
        .font = kTitle;
    header.addLabel(QStringLiteral("ClubNameLabel"), club.Customer, 0, 36, 700, TextAlign::Centre).font = kBold;
    FixedReport::addClubAddress(header, club, 64, 18, kText);
    header.lineBelow = true;

    // The receipt itself.
    ReportBand &detail = report.band(BandType::Detail);
    detail.height = 260;
    // Adds a bold caption at x 0 (180 wide) and its value at x 190 (500 wide) on the same line;
    // the caption's element name is the value's name plus "Caption".
    auto pair = [&detail](const QString &caption, const QString &name, const QString &value, double top) {
        detail.addLabel(name + QStringLiteral("Caption"), caption, 0, top, 180).font = kBold;
        detail.addLabel(name, value, 190, top, 500).font = kText;
    };
    pair(QStringLiteral("Receipt Date:"), QStringLiteral("ReceiptDateLabel"), dateTimeText(receipt.ReceiptDate), 20);
    pair(QStringLiteral("Membership Number:"), QStringLiteral("MemberNoLabel"), QString::number(receipt.MemberNo), 44);
    // The member's name goes on its own line under the membership number, with no caption.
    detail.addLabel(QStringLiteral("MemberNameLabel"), receipt.MemberName, 190, 68, 500).font = kText;
    pair(QStringLiteral("Receipt No:"), QStringLiteral("ReceiptIdLabel"), receipt.ReceiptId, 92);
    detail
        .addLabel(QStringLiteral("DescriptionLabel"),
                  QStringLiteral("Received from above member for ") + receipt.What + QStringLiteral(" the amount of: "),
                  0, 132, 520)
        .font = kText;
    detail.addLabel(QStringLiteral("AmountLabel"), CurrencyText(receipt.Amount), 530, 132, 170, TextAlign::Right).font =
        kBold;
    pair(QStringLiteral("System Operator: "), QStringLiteral("OperatorNameLabel"), receipt.Operator, 180);
    pair(QStringLiteral("Date Printed:"), QStringLiteral("PrintDateLabel"), dateTimeText(printTime), 204);
}

QString ReceiptReport::PrintReceipt(SData &data, const TClubDetails &club, int memberNo, const QString &what,
                                    const QString &operatorName, double amount, const QString &receiptId,
                                    DateTime receiptDate, DateTime printTime, const QString &pdfFolder)
{
    // The name starts empty and is filled from the lookup below. A database error returns its
    // message at once, without printing anything.
    TReceipt receipt{memberNo, QString(), what, operatorName, amount, receiptId, receiptDate};
    try {
        QSqlQuery q(data.ADOConnection());
        WriteTransaction::exec(q,
                               QStringLiteral("SELECT \"First\", \"Surname\" FROM \"CLUBLIST\" WHERE \"Mem_No\" = ?"),
                               {memberNo});
        if (q.next())
            receipt.MemberName = (q.value(0).toString().left(1) + QLatin1Char(' ') + q.value(1).toString()).trimmed();
    } catch (const DatabaseError &e) {
        return QString::fromUtf8(e.what());
    }
    // An unknown member, or one with both name fields empty (the trimmed result is then empty),
    // gets "?" on the receipt.
    if (receipt.MemberName.isEmpty())
        receipt.MemberName = QStringLiteral("?");
    Report report;
    build(report, club, receipt, printTime);
    const LaidOutReport laid = ReportLayout::run(report);
    QString error;
    if (ReportPainter::printToDefaultPrinter(laid, &error))
        return QString();
    // No printer: the receipt is kept as a PDF for printing elsewhere, in its folder (made when a
    // new user's account has none yet).
    const QString pdf = QDir(pdfFolder).filePath(QStringLiteral("Receipt %1.pdf").arg(receiptId));
    // The folder is created before the PDF is written, and the file is named after the receipt id.
    QDir().mkpath(pdfFolder);
    QString pdfError;
    if (ReportPainter::writePdf(laid, pdf, &pdfError))
        return error + QStringLiteral(" The receipt was saved as ") + QDir::toNativeSeparators(pdf);
    return error + QLatin1Char(' ') + pdfError;
}
