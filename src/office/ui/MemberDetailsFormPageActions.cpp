// The member form: the actions of its pages: payments and invoices, reports and bookings, mail.

#include "office/ui/MemberDetailsForm.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "database/ui/DataGrid.h"
#include "database/ui/FieldBinder.h"
#include "mail/MailQueue.h"
#include "mail/ui/AttachmentList.h"
#include "office/Office.h"
#include "database/MemberName.h"
#include "terminal/LogonController.h"
#include "platform/GuardedConnect.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTimeEdit>

// --- money ---

void MemberDetailsForm::LightsPaymentBtnClick()
{
    // The amount is read before postPending(), and the box is set back to "0" whether or not the
    // pending edit was posted. A refused post therefore also throws away the typed amount, and
    // nothing is paid.
    const QString text = m_lightsAmount->text();
    if (postPending())
        m_office->accountActions().LightsPayment(memberNo(), text);
    m_lightsAmount->setText(QStringLiteral("0"));
    // The header is redrawn after every click, whether a payment was made or not.
    updateHeader();
}

// The lights payment goes by member number. This one is keyed by the current row's bookmark key,
// and the bound editors are refreshed afterwards so that the financial page shows the figures as
// they stand after the payment.
void MemberDetailsForm::SubsPaymentBtnClick()
{
    const QString text = m_subsAmount->text();
    // Posted first (or refused, and then nothing is paid), so that the payment and what was
    // typed both stand; the payment goes to this row by its "Id".
    if (postPending())
        m_office->accountActions().SubsPayment(members().bookmark().key, text);
    m_subsAmount->setText(QStringLiteral("0"));
    m_binder->refresh();
    updateHeader();
}

// A click in the lights ledger asks for a receipt for the ledger's current row, found by its "Id".
// An inactive or empty ledger does nothing.
void MemberDetailsForm::AccountGridMouseUp()
{
    Dataset &ledger = m_data->PlayerLightsAccountTable();
    if (ledger.isActive() && !ledger.isEmpty())
        m_office->accountActions().LightsReceipt(ledger.fieldByName(QStringLiteral("Id")).asLong());
}

// This works the same way as the lights ledger click, but on the subscription ledger and its own
// receipt.
void MemberDetailsForm::SubsAccountGridMouseUp()
{
    Dataset &ledger = m_data->SubsAccountTable();
    if (ledger.isActive() && !ledger.isEmpty())
        m_office->accountActions().SubsReceipt(ledger.fieldByName(QStringLiteral("Id")).asLong());
}

void MemberDetailsForm::ReverseAmountBtnClick()
{
    Dataset &ledger = m_data->PlayerLightsAccountTable();
    QItemSelectionModel *selection = m_accountGrid->selectionModel();
    if (!ledger.isActive() || ledger.isEmpty() || !selection)
        return;
    // The "Id" column index is looked up once. Each selected grid row's Id is then read by row
    // number through valueAt, without moving the cursor. For example, selecting grid rows 2 and 5
    // gives two Ids.
    const int idField = ledger.fieldByName(QStringLiteral("Id")).index();
    std::vector<qint64> ids;
    for (const QModelIndex &row : selection->selectedRows())
        ids.push_back(ledger.valueAt(row.row(), idField).toLongLong());
    // The pending edit is only posted when at least one row is selected. With no selection,
    // ReverseRows gets an empty list together with the current row's Id.
    if (!ids.empty() && !postPending())
        return;
    // The ledger is read again on the row the person had; the selection goes, so a second click
    // asks about nothing but the row she stands on. Answered No, the rows stay selected.
    if (m_office->accountActions().ReverseRows(ids, ledger.fieldByName(QStringLiteral("Id")).asLong())
        == MemberAccountActions::kDeclined)
        return;
    m_accountGrid->clearSelection();
    updateHeader();
}

void MemberDetailsForm::UpdateSubsBtnClick()
{
    // A refused post cancels the update. UpdateMemberSubs(false) runs inside guarded(), and the
    // binder is refreshed so the recalculated amounts show.
    if (!postPending())
        return;
    guarded([&] { m_office->categories().UpdateMemberSubs(false); });
    m_binder->refresh();
    updateHeader();
}

void MemberDetailsForm::PrintInvoiceBtnClick()
{
    // Both invoice buttons do nothing unless their hook is wired. The hook is tested before
    // postPending(), so an unwired hook never causes a post.
    if (m_hooks.PrintInvoice.wired() && postPending())
        m_hooks.PrintInvoice(memberNo());
}

void MemberDetailsForm::EMailInvoiceBtnClick()
{
    if (m_hooks.EMailInvoice.wired() && postPending())
        m_hooks.EMailInvoice(memberNo());
}

// --- reports and bookings ---

void MemberDetailsForm::setReportPeriod(DateTime start, DateTime end)
{
    // Each DateTime is split over a date editor and a time editor; reportStart() and reportEnd()
    // join the pairs back together.
    m_startDate->setDate(start.toQDate());
    m_startTime->setTime(start.toQTime());
    m_endDate->setDate(end.toQDate());
    m_endTime->setTime(end.toQTime());
}

DateTime MemberDetailsForm::reportStart() const
{
    return DateTime::fromDateAndTime(m_startDate->date(), m_startTime->time());
}

DateTime MemberDetailsForm::reportEnd() const
{
    return DateTime::fromDateAndTime(m_endDate->date(), m_endTime->time());
}

void MemberDetailsForm::MemberReportBtnClick(int tag)
{
    // The tag is the button's index, 0 to 5, on the reports page. It is passed on unchanged with
    // the member number and the chosen period.
    if (m_hooks.MemberReport.wired())
        guarded([&] { m_hooks.MemberReport(tag, memberNo(), reportStart(), reportEnd()); });
}

void MemberDetailsForm::MemberBookingsBtnClick()
{
    // Nothing happens without a logon controller, or when posting the pending edit is refused.
    if (!m_logon || !postPending())
        return;
    // The office has identified the member: he is logged on without his PIN.
    guarded([&] { m_logon->CourtsButtonClick(true); });
}

bool MemberDetailsForm::askCancelRange(DateTime *start, DateTime *end)
{
    // The date-range dialog with only its two dates.
    QDialog dialog(this);
    // The date editors are children of the stack-held dialog and go with it. The start and end
    // values are only written on OK, so Cancel leaves the caller's values as they were.
    dialog.setWindowTitle(QStringLiteral("Select Range for which to Cancel Bookings"));
    auto *from = new QDateEdit(start->toQDate(), &dialog);
    auto *to = new QDateEdit(end->toQDate(), &dialog);
    from->setCalendarPopup(true);
    to->setCalendarPopup(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    auto *layout = new QFormLayout(&dialog);
    layout->addRow(QStringLiteral("Start Date:"), from);
    layout->addRow(QStringLiteral("End Date:"), to);
    layout->addRow(buttons);
    connectGuarded(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connectGuarded(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *start = DateTime::fromDate(from->date());
    *end = DateTime::fromDate(to->date());
    return true;
}

void MemberDetailsForm::DeleteBookingsBtnClick()
{
    // Levels above 2 return silently; only levels 0, 1 and 2 may cancel bookings.
    if (m_station->CurrentUser.Level > 2)
        return;
    const DateTime today = m_station->clock().now().date();
    DateTime start = today;
    // The default range runs from today to thirty days ahead.
    DateTime end = today.addDays(30);
    // A wired AskCancelRange hook replaces the built-in dialog. Whichever is used, a false answer
    // cancels nothing.
    const bool confirmed = m_hooks.AskCancelRange ? m_hooks.AskCancelRange(&start, &end) : askCancelRange(&start, &end);
    if (!confirmed)
        return;
    const Dataset &m = members();
    // The member number and name both come from the register's current row.
    m_office->accountActions().CancelBookings(memberNo(), GetMemberName(m), start, end);
}

// --- mail ---

void MemberDetailsForm::setMailDetails()
{
    // This does nothing until buildMailPage has created the details panel.
    if (!m_mailDetails)
        return;
    const Dataset &mails = m_data->EMailTable();
    // With no active mail row, every label is blanked and the attachment list is shown for an
    // empty string.
    const bool row = mails.isActive() && !mails.isEmpty();
    auto text = [&](const QString &field) { return row ? mails.fieldByName(field).asString() : QString(); };
    // A null time shows blank. Any other time shows as a short date, a space, and then hours and
    // minutes.
    auto when = [&](const QString &field) {
        return row && !mails.fieldByName(field).isNull() ? mails.fieldByName(field).asDateTime().toShortDate() + u' '
                                                               + mails.fieldByName(field).asDateTime().toHHMM()
                                                         : QString();
    };
    m_mailFrom->setText(text(QStringLiteral("From Address")));
    m_mailTo->setText(text(QStringLiteral("To Address")));
    m_mailSubject->setText(text(QStringLiteral("Subject")));
    m_mailContents->setPlainText(text(QStringLiteral("Contents")));
    m_mailCreated->setText(when(QStringLiteral("Created")));
    m_mailSent->setText(when(QStringLiteral("Sent")));
    m_attachments->ShowAttachments(text(QStringLiteral("Attachments")));
}

void MemberDetailsForm::EmailDetailsButtonClick()
{
    // The Details button toggles the panel. A navigator Insert only ever shows it.
    m_mailDetails->setVisible(!m_mailDetails->isVisible());
}

void MemberDetailsForm::AddAttachmentBtnClick()
{
    Dataset &mails = m_data->EMailTable();
    if (!mails.isActive() || mails.isEmpty())
        return;
    // A wired chooser hook replaces the file dialog. An empty path means the choice was cancelled,
    // and nothing is added.
    const QString file = m_hooks.ChooseAttachment ? m_hooks.ChooseAttachment() : AttachmentList::chooseFile(this);
    if (file.isEmpty())
        return;
    // After the change, setMailDetails redraws the list from the row's "Attachments" field.
    guarded([&] { MailQueue::addAttachment(mails, file); });
    setMailDetails();
}

void MemberDetailsForm::ClearAttachmentBtnClick()
{
    Dataset &mails = m_data->EMailTable();
    if (!mails.isActive() || mails.isEmpty())
        return;
    guarded([&] { MailQueue::clearAttachments(mails); });
    setMailDetails();
}

void MemberDetailsForm::CopyEMailButtonClick()
{
    Dataset &mails = m_data->EMailTable();
    // Only outgoing mails can be copied; incoming mails and an empty table are ignored.
    if (!mails.isActive() || mails.isEmpty() || !mails.fieldByName(QStringLiteral("Outgoing")).asBool())
        return;
    Dialogs &dialogs = m_station->dialogs();
    // An unsent mail asks an extra question first. A No to either question stops the copy.
    if (mails.fieldByName(QStringLiteral("Sent")).isNull() && !dialogs.confirm(kCopyUnsentQuestion))
        return;
    if (!dialogs.confirm(kCopyQuestion))
        return;
    // The Id is taken from the current row before the transaction opens.
    const qint64 id = mails.fieldByName(QStringLiteral("Id")).asLong();
    guarded([&] {
        // The copy is written by a statement of its own: the grid's cursor stays where it is.
        WriteTransaction write(m_data->ADOConnection());
        QSqlQuery q(m_data->ADOConnection());
        // The copy keeps the member, subject, contents, attachments and "To Address". It is forced
        // to outgoing, gets the club's address as sender, and gets now().days() as "Created".
        // "Sent" is not copied. The three parameters bind to the placeholders in that order.
        WriteTransaction::exec(q,
                               QStringLiteral(
                                   "INSERT INTO \"EMails\" (\"Mem_No\", \"Outgoing\", \"Subject\", \"Contents\", "
                                   "\"Attachments\", \"To Address\", \"From Address\", \"Created\") "
                                   "SELECT \"Mem_No\", 1, \"Subject\", \"Contents\", \"Attachments\", "
                                   "\"To Address\", ?, ? FROM \"EMails\" WHERE \"Id\" = ?"),
                               {m_station->parameters.ClubDetails.EMailAddress, m_station->clock().now().days(), id});
        // The query is finished before commit so that it no longer holds its result.
        q.finish();
        write.commit();
        // The mail grid is reloaded to show the copy only while its cursor is browsing; in any
        // other state it is left untouched.
        if (mails.state() == Dataset::State::Browse)
            mails.refreshTable();
    });
}
