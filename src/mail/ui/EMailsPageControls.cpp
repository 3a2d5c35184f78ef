/*
 * Builds the mail page's buttons and the details panel for the current row of the mail table, and
 * keeps them in step with that row. The buttons pass clicks on to the queue, receiver, sender and
 * connection parts when those are set. Clear, Receive and Send refuse while a send or receive run
 * is going. A FieldBinder binds the fields. Each state change of the table calls
 * EnableEMailDetails, which reloads the fields and the attachment list and makes them read-only
 * unless the mail is still waiting. The attachment buttons commit pending edits before changing
 * the row.
 */
#include "mail/ui/EMailsPageControls.h"

#include "database/SData.h"
#include "database/Station.h"
#include "database/ui/FieldBinder.h"
#include "mail/MailConnection.h"
#include "mail/MailQueue.h"
#include "mail/MailReceiver.h"
#include "mail/MailSender.h"
#include "mail/ui/AttachmentList.h"
#include "mail/ui/MailGridColours.h"
#include "mail/ui/SafeHtmlViewer.h"
#include "platform/GuardedConnect.h"

#include <QColor>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

EMailsPageControls::EMailsPageControls(Station &station, SData &data, Parts parts, QWidget *buttonsPanel,
                                       QWidget *detailsPanel)
    : QObject(detailsPanel), m_station(station), m_data(data), m_parts(parts), m_details(detailsPanel)
{
    // The buttons above the grid.
    auto *row = static_cast<QHBoxLayout *>(buttonsPanel->layout());
    // Makes a button in the row above the grid and wires its click to slot through connectGuarded.
    // It also keeps the button in m_buttons so button() can find it by caption.
    const auto add = [this, buttonsPanel, row](const QString &caption, const QString &name, auto slot) {
        auto *b = new QPushButton(caption, buttonsPanel);
        b->setObjectName(name);
        row->addWidget(b);
        connectGuarded(b, &QPushButton::clicked, this, slot);
        m_buttons << b;
        return b;
    };
    add(QStringLiteral("Details"), QStringLiteral("EmailDetailsButton"), [this] { EmailDetailsButtonClick(); });
    // One mail run at a time, and no "Clear" while one runs.
    add(QStringLiteral("Clear"), QStringLiteral("ClearButton"), [this] {
        // Clear also needs the busy part, which the queue's clear takes.
        if (m_parts.queue && m_parts.busy && !runInProgress())
            m_parts.queue->ClearButtonClick(*m_parts.busy);
    });
    add(QStringLiteral("Receive"), QStringLiteral("ReceiveEMailButton"), [this] {
        if (m_parts.receiver && !runInProgress())
            m_parts.receiver->ReceiveEMailButtonClick();
    });
    add(QStringLiteral("Send"), QStringLiteral("SendBtn"), [this] {
        if (m_parts.sender && !runInProgress())
            m_parts.sender->SendBtnClick();
    });
    // Connect is not blocked while a mail run is going.
    add(QStringLiteral("Connect"), QStringLiteral("Button1"), [this] {
        if (m_parts.connection)
            m_parts.connection->Button1Click();
    });
    row->addStretch();

    // The details panel.
    Dataset &mails = data.EMailTable();
    m_binder = new FieldBinder(mails, station.dialogs(), this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("From Address"), m_binder->lineEdit(QStringLiteral("From Address"), detailsPanel));
    form->addRow(QStringLiteral("To Address"), m_binder->lineEdit(QStringLiteral("To Address"), detailsPanel));
    form->addRow(QStringLiteral("Subject"), m_binder->lineEdit(QStringLiteral("Subject"), detailsPanel));
    auto *dates = new QHBoxLayout;
    dates->addWidget(new QLabel(QStringLiteral("Created"), detailsPanel));
    dates->addWidget(m_binder->lineEdit(QStringLiteral("Created"), detailsPanel));
    dates->addWidget(new QLabel(QStringLiteral("Sent"), detailsPanel));
    dates->addWidget(m_binder->lineEdit(QStringLiteral("Sent"), detailsPanel));
    form->addRow(dates);
    QPlainTextEdit *progress = m_binder->memo(QStringLiteral("Progress"), detailsPanel);
    progress->setMaximumHeight(60);
    form->addRow(QStringLiteral("Progress"), progress);
    QPlainTextEdit *attachments = m_binder->memo(QStringLiteral("Attachments"), detailsPanel);
    attachments->setMaximumHeight(50);
    form->addRow(QStringLiteral("Attachments"), attachments);
    // Contents has two views in one place, the plain memo and the HTML viewer; EnableEMailDetails
    // shows one of them.
    m_contents = m_binder->memo(QStringLiteral("Contents"), detailsPanel);
    m_html = new SafeHtmlViewer(detailsPanel);
    m_html->setObjectName(QStringLiteral("HtmlViewer"));
    m_html->hide();
    form->addRow(QStringLiteral("Contents"), m_contents);
    form->addRow(QString(), m_html);

    const AttachmentList::Box box = AttachmentList::makeBox(detailsPanel);
    m_list = box.list;
    m_addAttachment = box.add;
    m_clearAttachments = box.clear;
    m_list->open = [this](const QString &f) {
        if (m_parts.queue)
            m_parts.queue->LaunchFile(f);
    };
    connectGuarded(m_addAttachment, &QPushButton::clicked, this, &EMailsPageControls::AddAttachmentBtnClick);
    connectGuarded(m_clearAttachments, &QPushButton::clicked, this, &EMailsPageControls::ClearAttachmentBtnClick);
    form->addRow(box.layout);
    static_cast<QVBoxLayout *>(detailsPanel->layout())->addLayout(form);

    // A replaceable callback; Add calls it instead of opening the dialog itself.
    chooseFile = [detailsPanel] { return AttachmentList::chooseFile(detailsPanel); };
    // Each state change of the mail table refreshes the panel.
    connectGuarded(&mails, &Dataset::stateChanged, this, [this] { EnableEMailDetails(); });
}

bool EMailsPageControls::runInProgress() const
{
    return (m_parts.sender && m_parts.sender->running()) || (m_parts.receiver && m_parts.receiver->running());
}

QPushButton *EMailsPageControls::button(const QString &caption) const
{
    for (QPushButton *b : m_buttons)
        if (b->text() == caption)
            return b;
    return nullptr;
}

void EMailsPageControls::EmailDetailsButtonClick()
{
    // Only showing the panel refreshes it; hiding it leaves it as it was.
    m_details->setVisible(!m_details->isVisible());
    if (m_details->isVisible())
        EnableEMailDetails();
}

void EMailsPageControls::EnableEMailDetails()
{
    Dataset &mails = m_data.EMailTable();
    // With the table closed, nothing is read or changed.
    if (!mails.isActive())
        return;
    m_binder->refresh();
    m_list->ShowAttachments(mails.isEmpty() ? QString() : mails.fieldByName(QStringLiteral("Attachments")).asString());
    // An empty table in browse mode, or a row being inserted, counts as a waiting mail, so the
    // fields stay editable for a new entry.
    const bool empty = mails.isEmpty() && mails.state() == Dataset::State::Browse;
    const MailQueue::MailState state = empty || mails.state() == Dataset::State::Insert ? MailQueue::MailState::Waiting
                                                                                        : MailQueue::stateOf(mails);
    // A mail that may have been sent is kept as it went: only a waiting one is edited.
    const bool waiting = state == MailQueue::MailState::Waiting;
    // The text colour of the whole panel follows the mail's state.
    const QColor colour = mailStateColour(state);
    QPalette palette = m_details->palette();
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::WindowText, colour);
    m_details->setPalette(palette);
    for (const char *field : {"From Address", "To Address", "Subject", "Contents", "Progress", "Attachments"})
        m_binder->setReadOnly(QString::fromLatin1(field), !waiting);
    m_binder->setReadOnly(QStringLiteral("Created"), true);
    m_binder->setReadOnly(QStringLiteral("Sent"), true);
    m_addAttachment->setEnabled(waiting);
    m_clearAttachments->setEnabled(waiting);
    const QString contents = mails.isEmpty() ? QString() : mails.fieldByName(QStringLiteral("Contents")).asString();
    // The HTML view is used only for a mail that is no longer waiting and whose contents hold
    // "HTML" in any case. A waiting mail is therefore always edited as plain text.
    const bool html = !waiting && contents.contains(QLatin1String("HTML"), Qt::CaseInsensitive);
    m_html->setVisible(html);
    m_contents->setVisible(!html);
    if (html)
        m_html->showMail(contents);
}

void EMailsPageControls::AddAttachmentBtnClick()
{
    Dataset &mails = m_data.EMailTable();
    // With no row to attach to, the dialog is not even opened.
    if (!mails.isActive() || (mails.isEmpty() && mails.state() == Dataset::State::Browse))
        return;
    const QString path = chooseFile ? chooseFile() : QString();
    if (path.isEmpty())
        return;
    try {
        // Pending edits in the bound fields are written first, so addAttachment works on the row
        // as it is shown. An Abort ends quietly; any other error is shown to the user.
        m_binder->commit();
        MailQueue::addAttachment(mails, path);
    } catch (const Abort &) {
        return;
    } catch (const std::exception &e) {
        m_station.dialogs().error(QString::fromUtf8(e.what()));
        return;
    }
    m_binder->refresh();
    // Only the fields and the list are reloaded; the mail's state is not checked again.
    m_list->ShowAttachments(mails.fieldByName(QStringLiteral("Attachments")).asString());
}

void EMailsPageControls::ClearAttachmentBtnClick()
{
    Dataset &mails = m_data.EMailTable();
    // Unlike Add, this refuses any empty table, including one in insert mode.
    if (!mails.isActive() || mails.isEmpty())
        return;
    try {
        m_binder->commit();
        MailQueue::clearAttachments(mails);
    } catch (const Abort &) {
        return;
    } catch (const std::exception &e) {
        m_station.dialogs().error(QString::fromUtf8(e.what()));
        return;
    }
    // The full refresh reloads the fields and empties the list.
    EnableEMailDetails();
}
