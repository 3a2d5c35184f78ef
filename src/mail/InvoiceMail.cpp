/*
 * Writes each selected member's invoice to a file and queues it as an attachment of a mail to that
 * member, or to the test address when one is set. InvoiceFileName keeps a new file from taking the
 * name of an attachment still waiting to be sent. mailRow handles one member and records failures
 * as text, which EMailInvoices and EMailMemberInvoice show in one error message after their runs.
 */
#include "mail/InvoiceMail.h"

#include "database/Dataset.h"
#include "database/FilterExpr.h"
#include "database/SData.h"
#include "database/Station.h"
#include "mail/MailText.h"
#include "platform/ProgressDisplay.h"
#include "reports/InvoiceReport.h"
#include "reports/MemberSelection.h"
#include "reports/ReportCursor.h"
#include "database/MemberName.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

const QString InvoiceMail::kAlertQuestion =
    QStringLiteral("Do you wish to be alerted for those members without email addresses?");
const QString InvoiceMail::kBody = QStringLiteral("Attached please find your membership subscription invoice.");
const QString InvoiceMail::kQueued =
    QStringLiteral("The invoice of %1 is waiting to be sent to %2 - to send it, click on the Send button on the Data "
                   "Files|eMails page.");

namespace {

MailQueue::Member rowMember(const Dataset &row)
{
    MailQueue::Member m;
    for (int i = 0; i < row.fieldCount(); ++i)
        if (row.field(i).isData())
            m.insert(row.field(i).name(), row.field(i).value());
    return m;
}

// Paths are compared in absolute, cleaned form, so differently written paths to the same file
// match.
QString samePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

InvoiceMail::InvoiceMail(Station &station, SData &data, MailQueue &queue, InvoiceReport &invoices,
                         MemberSelection &selection, ProgressDisplay &busy)
    : m_station(station), m_data(data), m_queue(queue), m_invoices(invoices), m_selection(selection), m_busy(busy)
{
}

QStringList InvoiceMail::pendingAttachments() const
{
    QStringList files;
    QSqlQuery q(m_data.ADOConnection());
    q.setForwardOnly(true);
    // Only mails not yet sent count; a failing query gives an empty list, so the first name is
    // used unchanged.
    if (!q.exec(QStringLiteral(
            "SELECT \"Attachments\" FROM \"EMails\" WHERE \"Sent\" IS NULL AND \"Attachments\" IS NOT NULL")))
        return files;
    while (q.next())
        for (const QString &entry : MailText::attachmentEntries(q.value(0).toString()))
            if (!entry.trimmed().isEmpty())
                files << samePath(entry.trimmed());
    return files;
}

QString InvoiceMail::InvoiceFileName(const MailQueue::Member &member) const
{
    const QString name = samePath(m_queue.GetDocumentName(QStringLiteral("Invoice"), &member, QStringLiteral(".rtf")));
    const QStringList pending = pendingAttachments();
    if (!pending.contains(name))
        return name;
    // chopped(4) removes the ".rtf" given to GetDocumentName, and the loop tries -2, -3 and so on;
    // with X.rtf and X-2.rtf pending, it returns X-3.rtf.
    const QString stem = name.chopped(4);  // without ".rtf"
    for (int n = 2;; ++n) {
        const QString next = stem + u'-' + QString::number(n) + QStringLiteral(".rtf");
        if (!pending.contains(next))
            return next;
    }
}

bool InvoiceMail::mailRow(Dataset &row, bool alert, QStringList *failed, QString *queuedTo)
{
    const MailQueue::Member member = rowMember(row);
    const QString name = MailQueue::memberName(member) + QStringLiteral(" [")
                         + MailQueue::value(member, QStringLiteral("Mem_No")) + u']';
    const QString file = InvoiceFileName(member);
    QString error;
    // A failed invoice file makes no mail; the failure is recorded with the member's name and
    // number.
    if (!m_invoices.WriteRowInvoice(row, file, &error)) {
        *failed << name + QStringLiteral(": ") + error;
        return false;
    }
    const QString test = m_station.parameters.EMailTestAddress.trimmed();
    // A non-blank test address replaces every member's address, so the mails of a test run all go
    // there.
    const QString address = !test.isEmpty() ? test : MailQueue::value(member, QStringLiteral("E_Mail_Adr")).trimmed();
    // queuedTo receives the address even when queuing then fails.
    if (queuedTo)
        *queuedTo = address;
    try {
        return m_queue.AddEMail(address,
                                m_station.parameters.ClubDetails.Customer + QStringLiteral(" Subscription Invoice"),
                                file, alert, m_queue.EMailMemberHeader(kBody, member), MailQueue::memberNumber(member),
                                &member);
    } catch (const std::exception &e) {
        // The queue's row was not written: the mails are read again.
        m_data.EMailTable().refreshTable();
        *failed << name + QStringLiteral(": the mail was not queued: ") + QString::fromUtf8(e.what());
        return false;
    }
}

int InvoiceMail::EMailInvoices(Dataset &walk)
{
    const bool alert = m_station.dialogs().confirm(kAlertQuestion);
    Dataset &mails = m_data.EMailTable();
    m_busy.open(QString(), QStringLiteral("Creating email invoices ..."), walk.recordCount());
    mails.disableControls();
    int added = 0, position = 0;
    QStringList failed;
    // The loop also stops on an empty walk; the position counts every row, valid or not, to match
    // the recordCount maximum of the busy panel.
    for (; !walk.eof() && !walk.isEmpty(); walk.next()) {
        m_busy.setPosition(++position);
        if (m_station.waitMilliSec)
            m_station.waitMilliSec(0);
        if (!m_selection.MemberValid(walk))
            continue;
        m_busy.setText(QStringLiteral("Creating email invoice for: ") + GetMemberName(walk));
        if (mailRow(walk, alert, &failed))
            ++added;
    }
    mails.enableControls();
    m_busy.close();
    if (!failed.isEmpty())
        m_station.dialogs().error(QStringLiteral("These invoices were not e-mailed:\n") + failed.join(u'\n'));
    return added;
}

bool InvoiceMail::EMailMemberInvoice(double memberNo)
{
    // The member is read through a cursor of its own, filtered to Mem_No equal to memberNo.
    std::unique_ptr<Dataset> cursor = OwnReportCursor(m_data, QStringLiteral("CLUBLIST"));
    cursor->setFilter(FilterExpr::eq(QStringLiteral("Mem_No"), memberNo));
    cursor->setFiltered(true);
    cursor->open();
    if (cursor->isEmpty()) {
        // The number is printed without decimals, so 1234.0 shows as 1234.
        m_station.dialogs().error(QStringLiteral("There is no member number ") + QString::number(memberNo, 'f', 0)
                                  + u'.');
        return false;
    }
    QStringList failed;
    QString address;
    // A single invoice always asks for the alert, whereas the batch asks the person once.
    const bool queued = mailRow(*cursor, true, &failed, &address);
    if (!failed.isEmpty())
        m_station.dialogs().error(QStringLiteral("This invoice was not e-mailed:\n") + failed.join(u'\n'));
    if (queued)
        m_station.dialogs().information(kQueued.arg(GetMemberName(*cursor), address));
    return queued;
}
