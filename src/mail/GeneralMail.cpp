/*
 * Turns a stored general-mail template into queued mails. CreateButtonClick asks its questions and
 * walks the members through either the WalkSelection hook or a name-ordered query of the register,
 * collecting mails or addresses in memory. Then, in one write transaction, it checks the stored
 * template again, queues the mails and stamps Sent and Send Criteria. FormActivate and FormHide
 * bracket the count of mails added while the window is shown.
 */
#include "mail/GeneralMail.h"

#include "reports/MemberSelection.h"

#include "database/DeletedMember.h"
#include "database/SData.h"
#include "database/SqlDialect.h"
#include "database/Station.h"
#include "database/WriteTransaction.h"
#include "platform/ProgressDisplay.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

const QString GeneralMail::kIndividualQuestion =
    QStringLiteral("Do you wish to send individual emails to each member?");
const QString GeneralMail::kUsedElsewhere =
    QStringLiteral("This general email was used by another station meanwhile: no emails were added. The general "
                   "email is shown as it is stored now.");
const QString GeneralMail::kGreetingQuestion =
    QStringLiteral("Do you wish to add the normal greeting and ending for each email?");

GeneralMail::GeneralMail(Station &station, SData &data, MailQueue &queue, ProgressDisplay &busy)
    : m_station(station), m_data(data), m_queue(queue), m_busy(busy)
{
}

// The returned function keeps a reference to `selection`, which must therefore outlive it. Each
// data field of the walk's current row becomes one member entry keyed by field name, and the
// result is SelectionRun's.
std::function<bool(const std::function<void(const MailQueue::Member &)> &, QString *)>
GeneralMail::WalkOf(MemberSelection &selection, std::function<bool()> criteria,
                    std::function<void(bool)> lockUserInterface)
{
    return [&selection, criteria = std::move(criteria),
            lock = std::move(lockUserInterface)](const std::function<void(const MailQueue::Member &)> &visit,
                                                 QString *profile) {
        return selection.SelectionRun(
            criteria,
            [&](Dataset &walk) {
                *profile = selection.MemberProfile;
                for (; !walk.eof(); walk.next()) {
                    if (!selection.MemberValid(walk))
                        continue;
                    MailQueue::Member m;
                    for (int i = 0; i < walk.fieldCount(); ++i)
                        if (walk.field(i).isData())
                            m.insert(walk.field(i).name(), walk.field(i).value());
                    visit(m);
                }
            },
            lock);
    };
}

GeneralMail::Selection GeneralMail::allMembersWithAddress()
{
    Selection s;
    // The field name is matched without regard to case, so both "DELDATE" and "DelDate" are read;
    // when no such field exists, `deleted` stays an invalid QVariant.
    s.MemberValid = [](const MailQueue::Member &m) {
        QVariant deleted;
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            if (it.key().compare(QLatin1String("DelDate"), Qt::CaseInsensitive) == 0)
                deleted = it.value();
        return !MailQueue::value(m, QStringLiteral("E_Mail_Adr")).trimmed().isEmpty() && !DeletedMember(deleted);
    };
    s.MemberProfile = QStringLiteral("All members with an email address");
    return s;
}

bool GeneralMail::templateLocked() const
{
    Dataset &t = m_data.GeneralEMailTable();
    return t.isActive() && !t.isEmpty() && !t.fieldByName(QStringLiteral("Sent")).isNull();
}

void GeneralMail::FormActivate()
{
    m_emailsAdded = 0;
    m_hooks.SetEditPanel();
}

void GeneralMail::FormHide()
{
    if (m_emailsAdded > 0)
        m_station.dialogs().information(
            QStringLiteral("You have added ") + QString::number(m_emailsAdded)
            + QStringLiteral(" emails - to view these emails go to the Data Files|eMails page - to send these emails, "
                             "click on the Send button on the Data Files|eMails page."));
}

std::optional<QVariant> GeneralMail::storedSent(qint64 templateId) const
{
    QSqlQuery q(m_data.ADOConnection());
    // The stamp is read by a query on the connection rather than from the dataset, so a stamp
    // another station committed is seen even while the dataset holds an older copy.
    WriteTransaction::exec(q, QStringLiteral("SELECT \"Sent\" FROM \"GeneralEMails\" WHERE \"Id\" = ?"), {templateId});
    if (!q.next())
        return std::nullopt;
    return q.value(0);
}

void GeneralMail::showUsedElsewhere()
{
    m_data.GeneralEMailTable().refreshTable();
    m_station.dialogs().warning(kUsedElsewhere);
    m_hooks.SetEditPanel();
}

void GeneralMail::CreateButtonClick()
{
    Dataset &tmpl = m_data.GeneralEMailTable();
    if (!tmpl.isActive() || templateLocked())
        return;
    // The template as it is stored: another station may have made its mails meanwhile.
    if (!tmpl.isEmpty() && tmpl.state() == Dataset::State::Browse) {
        const std::optional<QVariant> sent = storedSent(tmpl.fieldByName(QStringLiteral("Id")).asLong());
        if (sent && !sent->isNull()) {
            showUsedElsewhere();
            return;
        }
    }
    const bool individual = m_station.dialogs().confirm(kIndividualQuestion);
    // The greeting is asked only for individual mails; the single mail to all keeps the plain
    // contents.
    const bool greeting = individual && m_station.dialogs().confirm(kGreetingQuestion);
    tmpl.checkBrowseMode();
    if (tmpl.isEmpty())
        return;

    const QString subject = tmpl.fieldByName(QStringLiteral("Subject")).asString();
    const QString contents = tmpl.fieldByName(QStringLiteral("Contents")).asString();
    const QString attachments = tmpl.fieldByName(QStringLiteral("Attachments")).asString();
    // The bookmark lets the transaction return to this template row, and its key serves as the
    // template Id for storedSent.
    const Dataset::Bookmark templateRow = tmpl.bookmark();

    // One member of the walk: his mail, or his address for the one mail to all.
    std::vector<Pending> pending;
    QStringList everyone;
    m_cancel = false;
    // Collects only: each member with an address adds a Pending mail (in the letter frame when
    // greeting is set) or adds the address to `everyone`. Nothing is written until the walk ends,
    // and once Cancel is pressed the remaining members are skipped.
    const auto visit = [&](const MailQueue::Member &m) {
        if (m_cancel)
            return;
        m_busy.setText(QStringLiteral("Adding general email for: ") + MailQueue::value(m, QStringLiteral("Surname"))
                       + QStringLiteral(", ") + MailQueue::value(m, QStringLiteral("First")));
        if (m_station.waitMilliSec)
            m_station.waitMilliSec(0);
        const QString address = MailQueue::value(m, QStringLiteral("E_Mail_Adr")).trimmed();
        if (address.isEmpty())
            return;
        if (individual)
            pending.push_back(
                {address, greeting ? m_queue.EMailMemberHeader(contents, m) : contents, MailQueue::memberNumber(m), m});
        else
            everyone << address;
    };

    Selection selection;
    if (m_hooks.WalkSelection.wired()) {
        // The reports' member selection: its criteria, its range and its walk.
        bool opened = false;
        // The busy panel opens only at the first visited member, and the guard closes it on every
        // way out; a cancelled criteria dialog opens nothing.
        const auto close = qScopeGuard([this, &opened] {
            if (opened)
                m_busy.close();
        });
        const bool ran = m_hooks.WalkSelection(
            [&](const MailQueue::Member &m) {
                if (!opened) {
                    m_busy.open(QString(), QStringLiteral("Adding general emails ..."), 0);
                    opened = true;
                }
                visit(m);
            },
            &selection.MemberProfile);
        if (!ran)
            return;
    } else {
        const std::optional<Selection> chosen =
            m_hooks.SelectMembers ? m_hooks.SelectMembers() : std::optional<Selection>(allMembersWithAddress());
        if (!chosen)
            return;
        selection = *chosen;
        // The walk: the members in the register's name order (names without regard to case, as
        // the register sorts them on either engine), through a query of its own.
        QSqlDatabase db = m_data.ADOConnection();
        const std::unique_ptr<SqlDialect> dialect = SqlDialect::forDatabase(db);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Rows are ordered by caseless Surname, then First, then Id, so members with equal names
        // still come in a fixed order.
        q.exec(QStringLiteral("SELECT * FROM \"CLUBLIST\" ORDER BY %1, %2, \"Id\"")
                   .arg(dialect->orderTerm(dialect->caseless(QStringLiteral("\"Surname\"")), false),
                        dialect->orderTerm(dialect->caseless(QStringLiteral("\"First\"")), false)));
        m_busy.open(QString(), QStringLiteral("Adding general emails ..."), 0);
        // Cancel stops the loop before the next row; members already collected are still queued
        // below.
        while (!m_cancel && q.next()) {
            MailQueue::Member m;
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                m.insert(rec.fieldName(i), q.value(i));
            if (!selection.MemberValid || selection.MemberValid(m))
                visit(m);
        }
        m_busy.close();
    }
    // The one mail to all goes to the addresses joined by ';', with member number 0 and no member
    // record; when no address was found, no mail is made.
    if (!individual && !everyone.isEmpty())
        pending.push_back({everyone.join(u';'), contents, 0, {}});

    // The mails and the template's stamp: all or nothing, under the write lock, and only from a
    // template that is still unused as it is stored (another station may have used it meanwhile).
    Dataset &mails = m_data.EMailTable();
    mails.disableControls();
    int added = 0;
    bool usedElsewhere = false;
    try {
        WriteTransaction write(m_data.ADOConnection());
        const std::optional<QVariant> sent = storedSent(templateRow.key);
        if (!sent || !tmpl.gotoBookmark(templateRow))
            throw DatabaseError(QStringLiteral("The general email was removed meanwhile"));
        if (!sent->isNull()) {
            usedElsewhere = true;
            // Abort skips the remaining writes, and because usedElsewhere is set, the catch shows
            // the used-elsewhere warning instead of an error.
            throw Abort();
        }
        // A false return from AddEMail leaves that mail uncounted without stopping the others;
        // only a thrown error undoes every mail.
        for (const Pending &p : pending)
            if (m_queue.AddEMail(p.to, subject, attachments, false, p.contents, p.memberNo,
                                 p.memberNo ? &p.member : nullptr))
                ++added;
        tmpl.edit();
        tmpl.fieldByName(QStringLiteral("Sent")).setAsDateTime(m_station.clock().now());
        tmpl.fieldByName(QStringLiteral("Send Criteria")).setAsString(selection.MemberProfile);
        tmpl.post();
        // The stamp is posted in the same transaction, so the commit makes the mails and the stamp
        // visible together, and a throw before it leaves neither.
        write.commit();
    } catch (const std::exception &e) {
        if (tmpl.state() != Dataset::State::Browse)
            tmpl.cancel();
        mails.enableControls();
        // Whatever the rolled-back writes touched is read again.
        mails.refreshTable();
        if (usedElsewhere) {
            showUsedElsewhere();
            return;
        }
        tmpl.refreshTable();
        if (!dynamic_cast<const Abort *>(&e))
            m_station.dialogs().error(QStringLiteral("The general email was not queued: ")
                                      + QString::fromUtf8(e.what()));
        m_hooks.SetEditPanel();
        return;
    }
    mails.enableControls();
    m_emailsAdded += added;
    m_hooks.SetEditPanel();
}
