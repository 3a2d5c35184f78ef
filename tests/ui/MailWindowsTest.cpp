// The general-mail window and the EMails page's mail controls, joined to the mail logic as the
// program joins them.

#include "mail/MailRig.h"

#include "database/ui/DataNavigator.h"
#include "database/ui/FieldBinder.h"
#include "mail/ui/AttachmentList.h"
#include "mail/ui/EMailsPageControls.h"
#include "mail/ui/EmailDetailsForm.h"
#include "mail/ui/SafeHtmlViewer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QVBoxLayout>

using Answer = Dialogs::Answer;

class MailWindowsTest : public MailRig {};

TEST_F(MailWindowsTest, GeneralEmailsWindowMakesTheMailsAndLocksItsTemplate)
{
    openStation();
    EmailDetailsForm form;
    GeneralMail windowMail(station, *data, *queue, form.busyPanel());
    form.bind(windowMail, *queue, data->GeneralEMailTable(), dialogs);
    // The member selection is replaced by a fixed one, so no selection window opens: only members
    // whose number is 20001 or lower pass MemberValid. The two addresses expected after Create
    // rest on this filter and the rig's members.
    windowMail.hooks().SelectMembers = [] {
        std::optional<GeneralMail::Selection> s(std::in_place);
        s->MemberValid = [](const MailQueue::Member &m) { return MailQueue::memberNumber(m) <= 20001; };
        s->MemberProfile = QStringLiteral("Seniors A-B");
        return s;
    };
    form.show();
    QApplication::processEvents();

    form.Navigator()->click(DataNavigator::Insert);
    auto *subject = qobject_cast<QLineEdit *>(form.binder()->editor(QStringLiteral("Subject")));
    auto *contents = qobject_cast<QPlainTextEdit *>(form.binder()->editor(QStringLiteral("Contents")));
    ASSERT_TRUE(subject && contents);
    // This passes if the subject editor has the focus after Insert, or if no widget has the focus
    // at all, as when the window system never activates the window.
    EXPECT_TRUE(subject->hasFocus() || QApplication::focusWidget() == nullptr);
    subject->setText(QStringLiteral("Club night"));
    contents->setPlainText(QStringLiteral("Friday at 7"));
    QTemporaryDir dir;
    const QString agenda = dir.filePath(QStringLiteral("agenda.txt"));
    // The file chooser is replaced, so AddAttachmentBtnClick takes this path without opening a
    // file dialog. The list is read only after Post has stored the row.
    form.chooseFile = [agenda] { return agenda; };
    form.AddAttachmentBtnClick();
    form.Navigator()->click(DataNavigator::Post);
    EXPECT_EQ(form.ListView()->AttachmentFiles(), QStringList{agenda});
    ASSERT_TRUE(form.CreateButton()->isEnabled());

    // The scripted answers are used in the order Create asks its questions: Yes to the first, No
    // to the second.
    dialogs.answers = {Answer::Yes, Answer::No};
    form.CreateButton()->click();
    EXPECT_EQ(club->strings(QStringLiteral("SELECT \"To Address\" FROM \"EMails\" ORDER BY \"Id\"")),
              (QStringList{"peter.adams@example.org", "susan.brown@example.org"}));
    // Each attachment path is stored with a newline after it. One file gives the agenda path
    // followed by a single newline.
    EXPECT_EQ(club->value(QStringLiteral("SELECT \"Attachments\" FROM \"EMails\"")).toString(), agenda + u'\n');
    // Once the mails are made, Create is disabled and the subject becomes read-only, so the same
    // template cannot be sent twice. The busy panel is hidden again by then.
    EXPECT_FALSE(form.CreateButton()->isEnabled());
    EXPECT_TRUE(subject->isReadOnly());
    EXPECT_FALSE(form.BusyPanel()->isVisible());

    // The dialog list is cleared so that only what hiding the window shows is recorded. The
    // summary of the two mails comes when the form is hidden, not at Create.
    dialogs.shown.clear();
    form.hide();
    EXPECT_EQ(dialogs.texts(),
              QStringList{"You have added 2 emails - to view these emails go to the Data Files|eMails page - to send "
                          "these emails, click on the Send button on the Data Files|eMails page."});
}

TEST_F(MailWindowsTest, EMailsPageDetailsFollowTheRowState)
{
    openStation();
    QWidget page;
    auto *buttons = new QWidget(&page);
    new QHBoxLayout(buttons);
    auto *details = new QWidget(&page);
    new QVBoxLayout(details);
    details->hide();  // as the page starts
    EMailsPageControls controls(station, *data, {queue, sender, receiver, connection, &busy}, buttons, details);
    // The queue's details hook is routed to these controls so a change of row re-applies the
    // details state. It is cleared at the end because the controls are destroyed with this test
    // while the queue belongs to the rig.
    queue->hooks().EnableEMailDetails = [&controls] { controls.EnableEMailDetails(); };
    for (const char *caption : {"Details", "Clear", "Receive", "Send", "Connect"})
        EXPECT_NE(controls.button(QString::fromLatin1(caption)), nullptr) << caption;

    queued(QStringLiteral("a@x.example"), QStringLiteral("waiting"), QStringLiteral("c"), 0,
           QStringLiteral("/tmp/a.pdf\n"));
    // This inserts a received mail (Outgoing 0) whose HTML holds a remote image and a script. The
    // viewer must show neither the script's text nor the image.
    club->exec(QStringLiteral(
        "INSERT INTO \"EMails\" (\"Outgoing\", \"Sent\", \"Subject\", \"Contents\") VALUES "
        "(0, 46000, 'received', '<HTML><body><img src=\"http://tracker.example/p.png\">Hi<script>x()</script></body></HTML>')"));
    Dataset &mails = data->EMailTable();
    // The dataset is refreshed so it sees the rows written straight into the database.
    mails.refreshTable();
    page.show();
    controls.EmailDetailsButtonClick();
    EXPECT_TRUE(details->isVisible());

    // The first row is the waiting mail: editable, blue text, its attachment listed without the
    // stored trailing newline, and no HTML viewer. The last row is the received one: read-only,
    // purple text, and the viewer shown.
    mails.first();
    auto *subject = qobject_cast<QLineEdit *>(controls.binder()->editor(QStringLiteral("Subject")));
    ASSERT_NE(subject, nullptr);
    EXPECT_FALSE(subject->isReadOnly());
    EXPECT_EQ(details->palette().color(QPalette::Text), QColor(Qt::blue));
    EXPECT_EQ(controls.ListView()->AttachmentFiles(), QStringList{"/tmp/a.pdf"});
    EXPECT_FALSE(controls.HtmlViewer()->isVisible());

    mails.last();
    EXPECT_TRUE(subject->isReadOnly());
    EXPECT_EQ(details->palette().color(QPalette::Text), QColor(128, 0, 128));
    EXPECT_TRUE(controls.HtmlViewer()->isVisible());
    EXPECT_FALSE(controls.HtmlViewer()->toPlainText().contains(QStringLiteral("x()")));
    // An invalid QVariant from loadResource means the viewer fetches nothing for the remote
    // image's address.
    EXPECT_FALSE(controls.HtmlViewer()
                     ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://tracker.example/p.png")))
                     .isValid());

    // "Add" on a waiting row appends the file; "Clear" empties the list.
    mails.first();
    controls.chooseFile = [] { return QStringLiteral("/tmp/b.pdf"); };
    // Add appends to the list already stored, so after Post the field holds the first path with
    // its newline, then the second path with its newline.
    controls.AddAttachmentBtnClick();
    mails.post();
    EXPECT_EQ(mails.fieldByName(QStringLiteral("Attachments")).asString(), QStringLiteral("/tmp/a.pdf\n/tmp/b.pdf\n"));
    controls.ClearAttachmentBtnClick();
    EXPECT_TRUE(controls.ListView()->AttachmentFiles().isEmpty());
    // The hook is cleared before the controls go out of scope, so the queue keeps no call into a
    // destroyed object.
    queue->hooks().EnableEMailDetails = nullptr;
}
