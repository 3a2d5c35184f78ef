/*
 * Queues outgoing mails as rows of the EMails table and supplies the member data and texts those
 * mails are built from. AddEMail appends and posts a row itself. bindTable installs hooks on the
 * EMails dataset so that a row inserted in the grid gets the current member's defaults and post
 * warnings; m_adding makes those hooks stand aside during AddEMail's own insert. Member records
 * are field maps taken from the member grid's current row or looked up in CLUBLIST, and value()
 * reads them by field name. The remaining methods serve the mail screen: a row's state, clearing
 * unsent mail, attachment lists, opening attached files and the timestamped journal lines in
 * "Progress".
 */
#include "mail/MailQueue.h"

#include "database/SData.h"
#include "database/Station.h"
#include "mail/MailText.h"
#include "platform/ProgressDisplay.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QUrl>
#include <QSqlQuery>
#include <QSqlRecord>

const QString MailQueue::kNoAddress = QStringLiteral("Member does not have a valid email address: ");
const QString MailQueue::kLineBreak =
    QStringLiteral("An email address or subject may not contain a line break - the email was not added: ");
const QString MailQueue::kNoAddressQuestion = QStringLiteral(
    "There is no email address defined for this member - Do you wish to continue adding this email and enter the "
    "email address manually?");
const QString MailQueue::kNoSubject = QStringLiteral(
    "This email does not contain any SUBJECT information! This may cause this email to be rejected by receiver.");
const QString MailQueue::kNoContents = QStringLiteral(
    "This email does not contain any CONTENTS information! This may cause this email to be rejected by receiver.");
const QString MailQueue::kClearQuestion =
    QStringLiteral("Are you sure you wish to delete all emails that have not been sent?");

namespace {

// Copies every column of the query's current row into a Member keyed by column name.
MailQueue::Member readMember(QSqlQuery &q)
{
    MailQueue::Member m;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        m.insert(rec.fieldName(i), q.value(i));
    return m;
}

// A whole number prints without a fraction: a stored 1234.0 gives "1234", while 12.5 and
// non-numeric values go through toString.
QString numberText(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok && d == double(qint64(d)))
        return QString::number(qint64(d));
    return v.toString();
}

}  // namespace

MailQueue::MailQueue(Station &station, SData &data) : m_station(station), m_data(data) {}

// The hooks are cleared only if bindTable installed them, because their lambdas capture this and
// must not outlive the queue.
MailQueue::~MailQueue()
{
    if (!m_bound)
        return;
    Dataset &t = m_data.EMailTable();
    t.afterInsert = nullptr;
    t.beforePost = nullptr;
    t.onCalcFields = nullptr;
    t.afterScroll = nullptr;
}

void MailQueue::bindTable()
{
    m_bound = true;
    Dataset &t = m_data.EMailTable();
    t.afterInsert = [this](Dataset &d) { EMailTableAfterInsert(d); };
    t.beforePost = [this](Dataset &d) { EMailTableBeforePost(d); };
    t.onCalcFields = [this](Dataset &d) { EMailTableCalcFields(d); };
    t.afterScroll = [this](Dataset &) { m_hooks.EnableEMailDetails(); };
}

// --- members ---------------------------------------------------------------------------------------

MailQueue::Member MailQueue::currentMember() const
{
    // A closed or empty member grid gives an empty Member, so every value() lookup on it returns
    // an empty string. Only fields for which isData holds are copied.
    Dataset &members = m_data.ClublistTable();
    Member m;
    if (!members.isActive() || members.isEmpty())
        return m;
    for (int i = 0; i < members.fieldCount(); ++i) {
        const Field &f = members.field(i);
        if (f.isData())
            m.insert(f.name(), f.value());
    }
    return m;
}

// When several rows share a member number, the lowest Id wins. A failed query and no match both
// give nullopt.
std::optional<MailQueue::Member> MailQueue::memberByNumber(int memberNo) const
{
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(QStringLiteral("SELECT * FROM \"CLUBLIST\" WHERE \"Mem_No\" = ? ORDER BY \"Id\""));
    q.addBindValue(memberNo);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return readMember(q);
}

// A blank address returns nullopt without running a query. Otherwise every non-empty address is
// fetched and compared trimmed, and the first match in Id order wins.
std::optional<MailQueue::Member> MailQueue::memberByAddress(const QString &address) const
{
    const QString wanted = address.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    // The engine folds only ASCII letters; the comparison below folds every letter.
    QSqlQuery q(m_data.ADOConnection());
    q.prepare(QStringLiteral("SELECT * FROM \"CLUBLIST\" WHERE \"E_Mail_Adr\" IS NOT NULL AND \"E_Mail_Adr\" <> '' "
                             "ORDER BY \"Id\""));
    if (!q.exec())
        return std::nullopt;
    const int column = q.record().indexOf(QStringLiteral("E_Mail_Adr"));
    while (q.next())
        if (q.value(column).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return readMember(q);
    return std::nullopt;
}

// Field names match case-insensitively. A missing field and a NULL value both give an empty
// string; numbers go through numberText.
QString MailQueue::value(const Member &member, const QString &field)
{
    for (auto it = member.cbegin(); it != member.cend(); ++it)
        if (it.key().compare(field, Qt::CaseInsensitive) == 0)
            return it.value().isNull() ? QString() : numberText(it.value());
    return {};
}

int MailQueue::memberNumber(const Member &member)
{
    return value(member, QStringLiteral("Mem_No")).toInt();
}

// The result is the first name's initial, a space and the surname, trimmed. When both names are
// empty, "?" is returned.
QString MailQueue::memberName(const Member &member)
{
    const QString name =
        (value(member, QStringLiteral("First")).left(1) + u' ' + value(member, QStringLiteral("Surname"))).trimmed();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

// --- queueing ---------------------------------------------------------------------------------------

bool MailQueue::AddEMail(const QString &toAddress, const QString &subject, const QString &attachments,
                         bool showMessages, const QString &contents, int memberNo, const Member *member)
{
    // A mail for a member (memberNo not 0) is refused when that member has no address. The member
    // is the one passed in, or else the grid's current member, and it is that member's address
    // that is checked, not toAddress. With memberNo 0 the check is skipped.
    if (memberNo != 0) {
        const Member current = member ? *member : currentMember();
        if (value(current, QStringLiteral("E_Mail_Adr")).trimmed().isEmpty()) {
            if (showMessages)
                m_station.dialogs().information(kNoAddress + memberName(current));
            return false;
        }
    }
    // A line break in the address or the subject refuses the mail before any row is appended.
    if (MailText::hasLineBreak(toAddress) || MailText::hasLineBreak(subject)) {
        if (showMessages)
            m_station.dialogs().warning(kLineBreak + subject.simplified());
        return false;
    }
    Dataset &t = m_data.EMailTable();
    // While m_adding is set, the afterInsert and beforePost hooks return at once, so the fields
    // set below are not replaced by member defaults and no warnings appear. The scope guard resets
    // the flag on every exit.
    m_adding = true;
    const auto added = qScopeGuard([this] { m_adding = false; });
    t.append();
    try {
        t.fieldByName(QStringLiteral("Outgoing")).setAsBool(true);
        t.fieldByName(QStringLiteral("Mem_No")).setAsInt(memberNo);
        t.fieldByName(QStringLiteral("From Address")).setAsString(m_station.parameters.ClubDetails.EMailAddress);
        t.fieldByName(QStringLiteral("To Address")).setAsString(toAddress);
        t.fieldByName(QStringLiteral("Subject")).setAsString(subject);
        t.fieldByName(QStringLiteral("Contents")).setAsString(contents);
        t.fieldByName(QStringLiteral("Attachments")).setAsString(attachments);
        t.fieldByName(QStringLiteral("Created")).setAsDateTime(m_station.clock().now());
        t.fieldByName(QStringLiteral("Progress")).setAsString(progressLine(QStringLiteral("Created")));
        t.post();
    } catch (...) {
        if (t.state() == Dataset::State::Insert)
            t.cancel();
        throw;
    }
    m_hooks.EnableEMailDetails();
    return true;
}

// The save folder is used only when it is set and can be created; otherwise the name is relative.
// Example: prefix "Invoice", member 1234 and extension ".rtf" give folder/Invoice-1234-<short date
// without slashes>.rtf.
QString MailQueue::GetDocumentName(const QString &prefix, const Member *member, const QString &extension) const
{
    QString name;
    const QString folder = m_station.parameters.DefaultSaveDataPath.trimmed();
    if (!folder.isEmpty() && QDir().mkpath(folder))
        name = QDir::cleanPath(folder) + u'/';
    const Member current = member ? *member : currentMember();
    const QString date = m_station.clock().now().toShortDate().remove(u'/');
    return name + prefix + u'-' + value(current, QStringLiteral("Mem_No")) + u'-' + date + extension;
}

// MailName is the greeting when it is set, otherwise First is used. The body sits between the
// salutation and a blank line.
QString MailQueue::EMailMemberHeader(const QString &body, const Member &member) const
{
    QString greeting = value(member, QStringLiteral("MailName"));
    if (greeting.isEmpty())
        greeting = value(member, QStringLiteral("First"));
    QString out = QStringLiteral("Dear ") + greeting + u' ' + value(member, QStringLiteral("Surname")) + u',' + u'\n'
                  + u'\n' + body + u'\n' + u'\n';
    // A non-empty Setup footer replaces the whole signature. Otherwise "Regards," is followed by
    // one line for each non-empty club detail, with phone numbers prefixed.
    const QString footer = setupText(QStringLiteral("EMail Footer"));
    if (!footer.isEmpty())
        return out + footer;
    out += QStringLiteral("Regards,\n\n");
    const TClubDetails &club = m_station.parameters.ClubDetails;
    const auto line = [&out](const QString &text, const QString &prefix = {}) {
        if (!text.isEmpty())
            out += prefix + text + u'\n';
    };
    line(club.Customer);
    line(club.WebAddress);
    line(club.EMailAddress);
    line(club.TelNumber, QStringLiteral("Tel: "));
    line(club.FaxNumber, QStringLiteral("Fax: "));
    line(club.CellNumber, QStringLiteral("Cell: "));
    return out;
}

// The lookup answers nullopt for secret fields and for names the member lacks. A known NULL field
// gives an empty string, and numbers print as they do in value().
QString MailQueue::MemoToContents(const QString &text, const Member &member) const
{
    return MailText::MemoToContents(text, [&member](const QString &name) -> std::optional<QString> {
        if (MailText::isSecretField(name))
            return std::nullopt;
        for (auto it = member.cbegin(); it != member.cend(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().isNull() ? QString() : numberText(it.value());
        return std::nullopt;
    });
}

// --- the table's rules ------------------------------------------------------------------------------

void MailQueue::EMailTableAfterInsert(Dataset &t)
{
    // This runs only for rows the user inserts while the member details window is open.
    if (!m_station.memberDetailsOpen || m_adding)
        return;
    const Member member = currentMember();
    const QString address = value(member, QStringLiteral("E_Mail_Adr"));
    // When the member has no address and the user declines, the insert is cancelled and Abort is
    // thrown, which stops the append.
    if (address.isEmpty() && !m_station.dialogs().confirm(kNoAddressQuestion)) {
        t.cancel();
        throw Abort();
    }
    t.fieldByName(QStringLiteral("Mem_No")).setAsInt(memberNumber(member));
    t.fieldByName(QStringLiteral("Outgoing")).setAsBool(true);
    // A configured test address replaces the member's address for every row added this way.
    const QString test = m_station.parameters.EMailTestAddress;
    t.fieldByName(QStringLiteral("To Address")).setAsString(test.isEmpty() ? address : test);
    t.fieldByName(QStringLiteral("From Address")).setAsString(m_station.parameters.ClubDetails.EMailAddress);
    t.fieldByName(QStringLiteral("Contents")).setAsString(EMailMemberHeader(QString(), member));
    t.fieldByName(QStringLiteral("Created")).setAsDateTime(m_station.clock().now());
    t.fieldByName(QStringLiteral("Progress")).setAsString(progressLine(QStringLiteral("Created")));
}

// The checks only warn; the post goes ahead even with an empty subject or empty contents.
void MailQueue::EMailTableBeforePost(Dataset &t)
{
    if (!m_station.memberDetailsOpen || m_adding)
        return;
    if (t.fieldByName(QStringLiteral("Subject")).asString().isEmpty())
        m_station.dialogs().warning(kNoSubject);
    if (t.fieldByName(QStringLiteral("Contents")).asString().isEmpty())
        m_station.dialogs().warning(kNoContents);
}

// The calculated description is set only when the table has that field: "Send" for outgoing rows
// and "Receive" for others.
void MailQueue::EMailTableCalcFields(Dataset &t)
{
    Field *f = t.findField(QStringLiteral("OutGoing Description"));
    if (f)
        f->setAsString(t.fieldByName(QStringLiteral("Outgoing")).asBool() ? QStringLiteral("Send")
                                                                          : QStringLiteral("Receive"));
}

MailQueue::MailState MailQueue::stateOf(const Dataset &t)
{
    return stateOf(t.fieldByName(QStringLiteral("Sent")).value(), t.fieldByName(QStringLiteral("Outgoing")).asBool(),
                   t.fieldByName(QStringLiteral("Sending Station")).value(),
                   t.fieldByName(QStringLiteral("Sending Since")).value());
}

// A "Sent" stamp wins over the claim columns. A row that a station is sending right now still
// reads Waiting.
MailQueue::MailState MailQueue::stateOf(const QVariant &sent, bool outgoing, const QVariant &sendingStation,
                                        const QVariant &sendingSince)
{
    if (!sent.isNull())
        return outgoing ? MailState::Sent : MailState::Received;
    // No station sends it, and the time its sending began is kept: that sending was interrupted.
    if (sendingStation.toString().trimmed().isEmpty() && !sendingSince.isNull())
        return MailState::MaybeSent;
    return MailState::Waiting;
}

void MailQueue::ClearButtonClick(ProgressDisplay &busy)
{
    if (!m_station.dialogs().confirm(kClearQuestion))
        return;
    m_station.AddLogbookEntry(QStringLiteral("EMail clear: delete all emails waiting to be sent"), 2);
    // The rows are walked by a cursor of their own; the grid's row is read again afterwards.
    Dataset walk(m_data.ADOConnection(), QStringLiteral("EMails"));
    walk.open();
    busy.open(QString(), QStringLiteral("Busy deleting all emails that have not been sent ...."), walk.recordCount());
    int position = 0;
    walk.first();
    while (!walk.eof()) {
        busy.setPosition(++position);
        // Only outgoing mails without a "Sent" stamp are deleted; received and sent mails stay.
        // next() is called only for kept rows.
        if (walk.fieldByName(QStringLiteral("Sent")).isNull() && walk.fieldByName(QStringLiteral("Outgoing")).asBool())
            walk.deleteRecord();
        else
            walk.next();
    }
    busy.close();
    // The grid's own dataset is refreshed because the deletions went through a separate cursor.
    m_data.EMailTable().refreshTable();
}

// Attachments are stored as one string with each path followed by a newline; an empty path adds
// nothing. A browsing table is put into edit mode, but unlike clearAttachments nothing is posted
// here.
void MailQueue::addAttachment(Dataset &table, const QString &path)
{
    if (path.isEmpty())
        return;
    if (table.state() == Dataset::State::Browse)
        table.edit();
    Field &f = table.fieldByName(QStringLiteral("Attachments"));
    f.setAsString(f.asString() + path + u'\n');
}

void MailQueue::clearAttachments(Dataset &table)
{
    if (table.state() == Dataset::State::Browse)
        table.edit();
    table.fieldByName(QStringLiteral("Attachments")).setAsString(QString());
    table.post();
}

// A file counts as a program when its lower-cased suffix is in the list, or when the MIME type
// guessed from its name or from its content inherits one of the executable types.
bool MailQueue::isProgram(const QString &fileName)
{
    static const QStringList suffixes = {
        QStringLiteral("sh"),       QStringLiteral("bash"), QStringLiteral("csh"), QStringLiteral("zsh"),
        QStringLiteral("py"),       QStringLiteral("pl"),   QStringLiteral("rb"),  QStringLiteral("php"),
        QStringLiteral("exe"),      QStringLiteral("com"),  QStringLiteral("bat"), QStringLiteral("cmd"),
        QStringLiteral("msi"),      QStringLiteral("scr"),  QStringLiteral("pif"), QStringLiteral("vbs"),
        QStringLiteral("js"),       QStringLiteral("jar"),  QStringLiteral("ps1"), QStringLiteral("desktop"),
        QStringLiteral("appimage"), QStringLiteral("run"),  QStringLiteral("bin"), QStringLiteral("deb"),
        QStringLiteral("rpm"),      QStringLiteral("lnk"),  QStringLiteral("hta"), QStringLiteral("wsf"),
    };
    const QFileInfo info(fileName);
    if (suffixes.contains(info.suffix().toLower()))
        return true;
    // What the file is, by its name and by its content (a program renamed "invoice.pdf" is still
    // one). The execute bit says nothing: every file on a FAT stick or a plain CIFS share has it.
    const QMimeDatabase types;
    for (const QMimeType &type : {types.mimeTypeForFile(info, QMimeDatabase::MatchExtension),
                                  types.mimeTypeForFile(info, QMimeDatabase::MatchContent)})
        for (const char *kind :
             {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
              "application/x-desktop", "application/x-ms-dos-executable", "application/x-msdownload"})
            if (type.inherits(QString::fromLatin1(kind)))
                return true;
    return false;
}

// The checks run in order: missing folder, missing file, program. A file that passes all three is
// opened through the OpenFile hook when one is set, otherwise through the desktop's associated
// application.
void MailQueue::LaunchFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.dir().exists()) {
        m_station.dialogs().error(QStringLiteral("ERROR!: Path to ") + fileName + QStringLiteral("not found!"));
        return;
    }
    if (!info.exists()) {
        m_station.dialogs().error(QStringLiteral("ERROR!: ") + fileName + QStringLiteral(" not found!"));
        return;
    }
    if (isProgram(fileName)) {
        m_station.dialogs().error(QStringLiteral("ERROR!: ") + fileName
                                  + QStringLiteral(" is a program or script - it is not opened here!"));
        return;
    }
    const bool opened = m_hooks.OpenFile ? m_hooks.OpenFile(fileName)
                                         : QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    if (!opened)
        m_station.dialogs().error(QStringLiteral("ERROR!: There is no application associated with ") + fileName + u'!');
}

// With no save path set, the program's folder is used.
QString MailQueue::saveFolder() const
{
    const QString path = m_station.parameters.DefaultSaveDataPath.trimmed();
    return path.isEmpty() ? m_station.appPath : path;
}

// Each line holds the short date, the 24-hour time and the event, and ends in a newline so that
// lines appended with COALESCE(...) || ? stack up one per line.
QString MailQueue::progressLine(const QString &event) const
{
    const DateTime now = m_station.clock().now();
    return now.toShortDate() + u' ' + now.toQTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ") + event
           + u'\n';
}

// Empty when the Setup table is closed or has no such field.
QString MailQueue::setupText(const QString &field) const
{
    Dataset &setup = m_data.SetupTable();
    if (!setup.isActive())
        return {};
    const Field *f = setup.findField(field);
    return f ? f->asString() : QString();
}
