#pragma once

#include "mail/MailQueue.h"

#include <QString>
#include <QStringList>

class Dataset;
class InvoiceReport;
class MemberSelection;
class ProgressDisplay;
class SData;
class Station;

// The e-mailed subscription invoices: one rich-text invoice file per member, queued as the
// attachment of a mail to the member (or to the test address). The members are those of the
// selection's walk, over exactly the range the printed invoices cover; the register is not moved
// or filtered. An invoice that could not be written is not mailed (the member is named in one
// message after the run), and a file that a queued, unsent mail still attaches is never written
// over: the new invoice takes the next free name.
class InvoiceMail {
public:
    static const QString kAlertQuestion;  // "Do you wish to be alerted for those members without email addresses?"
    static const QString kBody;           // "Attached please find your membership subscription invoice."
    static const QString kQueued;         // the member form's invoice was queued: %1 the member, %2 the address

    InvoiceMail(Station &station, SData &data, MailQueue &queue, InvoiceReport &invoices, MemberSelection &selection,
                ProgressDisplay &busy);

    // The invoices of the selected members from the walk's current row (the walk of the selection
    // run, placed at the start member). Returns the number of mails queued.
    int EMailInvoices(Dataset &walk);
    // The member form's "eMail Invoice": the invoice of member `memberNo` written and queued, whatever
    // the selection, and the person told so (kQueued). False when nothing was queued (the reason
    // shown).
    bool EMailMemberInvoice(double memberNo);

    // The invoice file of a member: GetDocumentName("Invoice") with ".rtf"; when a queued unsent
    // mail attaches that file, the name gets "-2", "-3", ... before the extension.
    QString InvoiceFileName(const MailQueue::Member &member) const;

private:
    // Writes the invoice of the cursor's current row and queues its mail (to `address`, when
    // given). False when nothing was queued; a file that failed is added to `failed`.
    bool mailRow(Dataset &row, bool alert, QStringList *failed, QString *address = nullptr);
    // The files the unsent outgoing mails attach.
    QStringList pendingAttachments() const;

    Station &m_station;
    SData &m_data;
    MailQueue &m_queue;
    InvoiceReport &m_invoices;
    MemberSelection &m_selection;
    ProgressDisplay &m_busy;
};
