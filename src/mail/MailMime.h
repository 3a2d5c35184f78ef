#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Building and reading mail messages (MIME, through GMime). Pure functions of their arguments,
// safe to call on any thread; they touch neither the database nor a window.
namespace MailMime {

// One outgoing message.
struct Outgoing {
    QString from;  // the sender's address
    QString to;    // the "To" header: one address; empty: the recipients stay undisclosed
    QString subject;
    QString body;             // plain text
    QStringList attachments;  // files to attach, by full path
    QString messageIdDomain;  // the host part of the generated Message-ID
};

// The message as it goes over SMTP (CRLF line ends). The recipients of the envelope never appear
// in a header unless `to` names one. Throws std::runtime_error naming an attachment that cannot
// be read.
QByteArray build(const Outgoing &mail);

struct Attachment {
    QString fileName;  // as the message names it (not yet made safe)
    QByteArray data;   // decoded content
};

// One received message as the mailbox keeps it.
struct Received {
    QString from;         // the sender as the library writes it (name and address)
    QString fromAddress;  // the sender's address alone
    QString to;           // the recipients' addresses separated by ";"
    QString subject;
    QString contentType;  // of the whole message ("multipart/mixed", "text/plain" ...)
    QString text;         // the first text part (multipart) or the body
    QString messageId;
    QList<Attachment> attachments;
};

// Reads a message; throws std::runtime_error when it is no message at all.
Received parse(const QByteArray &message);

}  // namespace MailMime
