/*
 * Builds and runs the general-mail dialog. The constructor sets only the window; bind() stores the
 * mail logic, queue, templates dataset and dialogs, then builds the templates grid, the navigator,
 * the field binder, the attachment box, the create button and the hidden busy panel. SetEditPanel
 * brings the widgets into line with the current template. It runs again after every navigator
 * action, every row change, create and clear, and whenever GeneralMail calls its SetEditPanel
 * hook. Button handlers commit the binder's pending edits before handing work to GeneralMail or
 * MailQueue. The nested Busy class shows a run's progress on the busy panel.
 */
#include "mail/ui/EmailDetailsForm.h"

#include "database/Dataset.h"
#include "database/ui/DataGrid.h"
#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "mail/GeneralMail.h"
#include "mail/MailQueue.h"
#include "mail/ui/AttachmentList.h"
#include "platform/Dialogs.h"
#include "platform/GuardedConnect.h"

#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Only the window itself is set here; every child widget is made in bind(), so the getters return
// null until bind() has run.
EmailDetailsForm::EmailDetailsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EmailDetailsForm"));
    setWindowTitle(QStringLiteral("General Emails"));
    setModal(true);
    resize(720, 560);
}

// Must run before the form is used: the references are kept as pointers, and the show and hide
// handlers skip the mail logic while m_general is still null.
void EmailDetailsForm::bind(GeneralMail &general, MailQueue &queue, Dataset &templates, Dialogs &dialogs)
{
    m_general = &general;
    m_queue = &queue;
    m_templates = &templates;
    m_dialogs = &dialogs;

    m_grid = new DataGrid(templates, dialogs, this);
    m_grid->setObjectName(QStringLiteral("GeneralEMailGrid"));
    // Templates are edited through the bound fields below, not in the grid.
    m_grid->setReadOnly(true);
    m_grid->setColumns({QStringLiteral("Subject"), QStringLiteral("Sent"), QStringLiteral("Send Criteria")});
    m_navigator = new DataNavigator(templates, dialogs, this);
    m_navigator->setObjectName(QStringLiteral("DBNavigator1"));
    m_navigator->setButtonVisible(DataNavigator::Refresh, false);
    m_binder = new FieldBinder(templates, dialogs, this);
    m_navigator->addBinder(m_binder);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Subject"), m_binder->lineEdit(QStringLiteral("Subject"), this));
    form->addRow(QStringLiteral("Contents"), m_binder->memo(QStringLiteral("Contents"), this));
    form->addRow(QStringLiteral("Send Criteria"), m_binder->lineEdit(QStringLiteral("Send Criteria"), this));
    form->addRow(QStringLiteral("Sent"), m_binder->lineEdit(QStringLiteral("Sent"), this));
    // Send Criteria and Sent stay read-only for good; SetEditPanel toggles only Subject and
    // Contents.
    m_binder->setReadOnly(QStringLiteral("Send Criteria"), true);
    m_binder->setReadOnly(QStringLiteral("Sent"), true);

    const AttachmentList::Box box = AttachmentList::makeBox(this);
    m_list = box.list;
    m_add = box.add;
    m_clear = box.clear;
    // An attachment the list opens is handed to the queue's LaunchFile by its path.
    m_list->open = [this](const QString &f) { m_queue->LaunchFile(f); };
    form->addRow(QStringLiteral("Attachments"), box.layout);

    m_create = new QPushButton(QStringLiteral("Create eMail"), this);
    m_create->setObjectName(QStringLiteral("CreateButton"));

    m_busyFrame = new QFrame(this);
    m_busyFrame->setObjectName(QStringLiteral("BusyPanel"));
    m_busyFrame->setFrameShape(QFrame::Panel);
    m_busyFrame->setFrameShadow(QFrame::Raised);
    m_busyFrame->setAutoFillBackground(true);
    m_busyLabel = new QLabel(m_busyFrame);
    m_busyBar = new QProgressBar(m_busyFrame);
    m_busyBar->hide();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_busyFrame);
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto *busy = new QVBoxLayout(m_busyFrame);
    busy->addWidget(m_busyLabel);
    busy->addWidget(m_busyBar);
    busy->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // Stays hidden until Busy::open shows it for a run.
    m_busyFrame->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_navigator);
    layout->addLayout(form, 2);
    layout->addWidget(m_create, 0, Qt::AlignRight);
    layout->addWidget(m_busyFrame);

    connectGuarded(m_create, &QPushButton::clicked, this, &EmailDetailsForm::CreateButtonClick);
    connectGuarded(m_cancel, &QPushButton::clicked, this, &EmailDetailsForm::CancelBtnClick);
    connectGuarded(m_add, &QPushButton::clicked, this, &EmailDetailsForm::AddAttachmentBtnClick);
    connectGuarded(m_clear, &QPushButton::clicked, this, &EmailDetailsForm::ClearAttachmentBtnClick);
    // After insert the subject is where the typing goes.
    connectGuarded(m_navigator, &DataNavigator::actionDone, this, [this](DataNavigator::Button b) {
        if (b == DataNavigator::Insert)
            if (QWidget *subject = m_binder->editor(QStringLiteral("Subject")))
                subject->setFocus();
        // Every navigator action re-runs SetEditPanel, not only insert, because the dataset's
        // state (Browse or not) decides the locks and which buttons are enabled.
        SetEditPanel();
    });
    connectGuarded(&templates, &Dataset::currentRowChanged, this, [this] { SetEditPanel(); });
    // The default chooser; tests replace it to answer the dialog themselves.
    chooseFile = [this] { return AttachmentList::chooseFile(this); };
    // GeneralMail can have the panel redrawn after it changes the templates itself.
    general.hooks().SetEditPanel = [this] { SetEditPanel(); };
}

void EmailDetailsForm::showEvent(QShowEvent *event)
{
    // Before bind() m_general is null and only the base handler runs.
    QDialog::showEvent(event);
    if (m_general)
        m_general->FormActivate();
}

void EmailDetailsForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (m_general) {
        // Pending edits in the bound fields are committed before GeneralMail's hide logic, so
        // closing the window keeps what was typed.
        m_binder->commit();
        m_general->FormHide();
    }
}

void EmailDetailsForm::SetEditPanel()
{
    // Signals can fire before bind() or while the dataset is closed; there is nothing to show
    // then.
    if (!m_templates || !m_templates->isActive())
        return;
    m_binder->refresh();
    // "empty" means there is no template: an empty dataset in Browse. During an insert the dataset
    // may be empty but is not in Browse, so the fields and buttons stay usable.
    const bool empty = m_templates->isEmpty() && m_templates->state() == Dataset::State::Browse;
    m_list->ShowAttachments(empty ? QString() : m_templates->fieldByName(QStringLiteral("Attachments")).asString());
    // A template that GeneralMail reports as locked is frozen only while browsing. Example: locked
    // template in Browse gives locked true, so Create, Add and Clear are disabled and Subject and
    // Contents are read-only.
    const bool locked = m_general->templateLocked() && m_templates->state() == Dataset::State::Browse;
    m_create->setEnabled(!locked && !empty);
    m_binder->setReadOnly(QStringLiteral("Subject"), locked);
    m_binder->setReadOnly(QStringLiteral("Contents"), locked);
    m_add->setEnabled(!locked && !empty);
    m_clear->setEnabled(!locked && !empty);
}

void EmailDetailsForm::CreateButtonClick()
{
    // Abort ends the action silently; any other std::exception is shown as an error. In every case
    // SetEditPanel runs afterwards.
    try {
        // Committed first so the mail is created from the text as typed.
        m_binder->commit();
        m_general->CreateButtonClick();
    } catch (const Abort &) {
    } catch (const std::exception &e) {
        m_dialogs->error(QString::fromUtf8(e.what()));
    }
    SetEditPanel();
}

void EmailDetailsForm::CancelBtnClick()
{
    if (m_general)
        m_general->CancelBtnClick();
}

void EmailDetailsForm::AddAttachmentBtnClick()
{
    // Nothing to attach to when no template is shown.
    if (!m_templates || (m_templates->isEmpty() && m_templates->state() == Dataset::State::Browse))
        return;
    // With no chooser set, or a cancelled dialog, the path is empty and nothing happens.
    const QString path = chooseFile ? chooseFile() : QString();
    if (path.isEmpty())
        return;
    try {
        // Pending edits are committed before addAttachment writes the template's Attachments
        // field.
        m_binder->commit();
        MailQueue::addAttachment(*m_templates, path);
    } catch (const Abort &) {
        return;
    } catch (const std::exception &e) {
        m_dialogs->error(QString::fromUtf8(e.what()));
        return;
    }
    // Only the list is redrawn; a template was already present, so enablement is unchanged.
    m_list->ShowAttachments(m_templates->fieldByName(QStringLiteral("Attachments")).asString());
}

void EmailDetailsForm::ClearAttachmentBtnClick()
{
    if (!m_templates || m_templates->isEmpty())
        return;
    try {
        // Committed first, as in Add, so clearing does not drop typed edits.
        m_binder->commit();
        MailQueue::clearAttachments(*m_templates);
    } catch (const Abort &) {
    } catch (const std::exception &e) {
        m_dialogs->error(QString::fromUtf8(e.what()));
    }
    SetEditPanel();
}

// --- the busy panel ---

void EmailDetailsForm::Busy::open(const QString &, const QString &text, int maximum, int)
{
    // The caption and the last argument are unused; Create is disabled for the run, and close()
    // only hides the panel, so Create gets its state back from the next SetEditPanel.
    m_form.m_busyLabel->setText(text);
    setMaximum(maximum);
    m_form.m_busyFrame->show();
    m_form.m_create->setEnabled(false);
}

void EmailDetailsForm::Busy::setText(const QString &text)
{
    m_form.m_busyLabel->setText(text);
}

void EmailDetailsForm::Busy::setMaximum(int maximum)
{
    m_form.m_busyBar->setMaximum(maximum);
    // A maximum of 0 or less hides the bar and leaves only the text, for runs with no known count.
    m_form.m_busyBar->setVisible(maximum > 0);
}

void EmailDetailsForm::Busy::setPosition(int position)
{
    m_form.m_busyBar->setValue(position);
}

void EmailDetailsForm::Busy::close()
{
    m_form.m_busyFrame->hide();
}
