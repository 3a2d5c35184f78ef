#pragma once

#include "database/Dataset.h"
#include "platform/Hook.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class ProgressDisplay;
class SData;
class Station;

// The mail queue: table EMails (mails waiting to be sent, sent mails, received mails), the rules of
// its rows, the letter frame around a member's mail, the merge of member fields and the file name
// of a member's documents. The send and receive runs (MailSender, MailReceiver) and the general
// mail (GeneralMail) queue and store through it.
//
// Member values are read through a query of their own: nothing here moves the cursor of the
// member register that the member form shows.
class MailQueue {
public:
    // One member's row: column name -> stored value.
    using Member = QVariantMap;

    // What a row of EMails is, by "Outgoing" and "Sent", and for a mail not yet stamped whether
    // its sending was interrupted (MailClaims: "Sending Since" kept with no station sending it):
    // such a mail may have been sent, and waits for the operator. It sets the colours of grid and
    // panel.
    enum class MailState { Waiting, Sent, Received, MaybeSent };

    struct Hooks {
        // The details panel set for the current EMails row (after a scroll, AddEMail and a stored
        // received mail).
        Hook<void()> EnableEMailDetails{"EnableEMailDetails"};
        // Opens a file with the desktop's viewer; false when that failed. Empty: the desktop
        // services.
        Hook<bool(const QString &fileName)> OpenFile{"OpenFile", HookUse::Optional};
        auto all() { return listHooks(*this, EnableEMailDetails, OpenFile); }
    };

    static const QString kNoAddress;  // "Member does not have a valid email address: "
    static const QString kLineBreak;  // an address or subject holding a line break was refused
    static const QString kNoAddressQuestion;
    static const QString kNoSubject;
    static const QString kNoContents;
    static const QString kClearQuestion;

    MailQueue(Station &station, SData &data);
    // Takes its rules off the table again.
    ~MailQueue();
    MailQueue(const MailQueue &) = delete;
    MailQueue &operator=(const MailQueue &) = delete;

    Hooks &hooks() { return m_hooks; }

    // Binds the rules of EMails to the data module's component: the defaults of a new row and
    // its question, the post warnings, the calculated "OutGoing Description" and the details panel
    // after every scroll.
    void bindTable();

    // --- members ---
    // The member register's current row (the member form's member), read without moving it;
    // empty when the register is closed or empty.
    Member currentMember() const;
    // A member by number, through a query of its own.
    std::optional<Member> memberByNumber(int memberNo) const;
    // A member whose e-mail address is `address`, without regard to letter case.
    std::optional<Member> memberByAddress(const QString &address) const;
    static QString value(const Member &member, const QString &field);
    static int memberNumber(const Member &member);
    // First letter of "First", a blank and "Surname", trimmed; "?" when empty.
    static QString memberName(const Member &member);

    // --- queueing ---
    // Queues one outgoing mail. For a member's mail (memberNo not 0) the member (default: the
    // register's current member) must have an address, else nothing is queued ("Member does not
    // have a valid email address: " + name when showMessages). An address or subject holding a
    // line break is refused. False when nothing was queued.
    bool AddEMail(const QString &toAddress, const QString &subject, const QString &attachments, bool showMessages,
                  const QString &contents, int memberNo, const Member *member = nullptr);

    // The file name of a member's document: [save folder + "/"] + prefix + "-" + member number +
    // "-" + today's date without "/" + `extension`.
    QString GetDocumentName(const QString &prefix, const Member *member = nullptr,
                            const QString &extension = QStringLiteral(".doc")) const;
    // Body in the letter frame for the member: greeting, body, footer or the club's details.
    QString EMailMemberHeader(const QString &body, const Member &member) const;
    // The merge fields of the text filled from the member (never the PIN or a password).
    QString MemoToContents(const QString &text, const Member &member) const;

    // --- the table's rules ---
    void EMailTableAfterInsert(Dataset &table);
    void EMailTableBeforePost(Dataset &table);
    void EMailTableCalcFields(Dataset &table);
    static MailState stateOf(const Dataset &table);
    // The same from a row's "Sent", "Outgoing", "Sending Station" and "Sending Since".
    static MailState stateOf(const QVariant &sent, bool outgoing, const QVariant &sendingStation,
                             const QVariant &sendingSince);

    // "Clear": after the question, every outgoing row not yet sent is deleted (received and sent
    // rows stay); the busy panel counts the rows.
    void ClearButtonClick(ProgressDisplay &busy);

    // "Add" of the attachments (EMails page and general-mail window): the path and a LF appended to
    // "Attachments" of the row (put into edit when it is not; stored with the row's next post).
    static void addAttachment(Dataset &table, const QString &path);
    // "Clear" of the attachments: "Attachments" emptied and posted.
    static void clearAttachments(Dataset &table);
    // Opens an attachment with the desktop's viewer. Programs and scripts are never started: they
    // are refused with a message, as is a file that is not there.
    void LaunchFile(const QString &fileName);
    // True for a file that would run as a program or script when opened, by its type (name and
    // content), never by its execute bit.
    static bool isProgram(const QString &fileName);

    // The save folder: Setup "Default Save Data Path", or the data folder when that is empty.
    QString saveFolder() const;
    // The journal line "date time" + ": " + event + LF.
    QString progressLine(const QString &event) const;

private:
    QString setupText(const QString &field) const;
    // Set while AddEMail writes its row: the member form's defaults and warnings stay out of it.
    bool m_adding = false;
    bool m_bound = false;

    Station &m_station;
    SData &m_data;
    Hooks m_hooks;
};
