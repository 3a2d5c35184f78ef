#pragma once

#include "platform/DateTime.h"

#include <QString>

class Report;
class SData;
struct TClubDetails;

// The printed payment receipt (TR_ReceiptForm): A4 portrait in Times New Roman, the club's details
// under the title "Member Payment Receipt", the member, the receipt's number and date, what was
// paid and by whom taken.
class ReceiptReport {
public:
    struct TReceipt {
        int MemberNo = 0;
        QString MemberName;
        QString What;  // e.g. "Light Account [Remote]"
        QString Operator;
        double Amount = 0;
        QString ReceiptId;  // "L" or "S" + the ledger row's "Id"
        DateTime ReceiptDate;
    };

    // Fills the report with the receipt's labels and captions.
    static void build(Report &report, const TClubDetails &club, const TReceipt &receipt, DateTime printTime);

    // Prints one receipt for member `memberNo` (his name read by his number through a query of its
    // own) at once on the default printer. Returns an empty text when it printed; else what went
    // wrong, and with no printer the receipt is written as a PDF into `pdfFolder` (made when it is
    // missing) and the text names that file.
    static QString PrintReceipt(SData &data, const TClubDetails &club, int memberNo, const QString &what,
                                const QString &operatorName, double amount, const QString &receiptId,
                                DateTime receiptDate, DateTime printTime, const QString &pdfFolder);

    // The date and time as a receipt shows them.
    static QString dateTimeText(DateTime when);
};
