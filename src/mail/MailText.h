#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The texts of the mail queue that need no database: the merge of member fields into a mail,
// the recipient batches, the attachment lists and the checks on header texts.
namespace MailText {

// The value of a merge field, by field name (matched without regard to case); nullopt when the
// name is no mergeable field of the members table.
using FieldLookup = std::function<std::optional<QString>(const QString &name)>;

// Fills the merge fields "<<" + name + ">>" of `text`. A name that is no mergeable field becomes
// "????". The text is read once from left to right: a merged value is never read again, and a
// "<<" without a ">>" after it, or a ">>" without a "<<" before it, stays as it is, so the merge
// ends for any text.
QString MemoToContents(const QString &text, const FieldLookup &lookup);

// The recipient batches of an address list separated by ";": up to `maxPerMail` addresses per
// batch (0 or less: one per batch). A full batch ends with the ";" that followed its last address.
QStringList ParseAddresses(const QString &addresses, int maxPerMail);

// The addresses of an address list (or of one batch), trimmed, without empty entries.
QStringList addressList(const QString &addresses);

// The attachment entries of a row as the send run reads them: split at each line feed; an empty
// line between two line feeds is an entry of its own; a trailing line feed adds none.
QStringList attachmentEntries(const QString &attachments);
// The attachment paths a list shows: line by line, up to the first empty line.
QStringList shownAttachments(const QString &attachments);

// True when the text holds a carriage return or a line feed (refused in addresses and subjects,
// which become header lines).
bool hasLineBreak(const QString &text);

// A received attachment's name reduced to a plain file name: the part after the last "/" or "\",
// without control characters and leading dots; "attachment" when nothing is left.
QString safeFileName(const QString &name);
// The longest file name, in bytes, that the file system of `folder` takes (255 when it does not
// say).
int fileNameLimit(const QString &folder);
// `name` shortened to at most `maxBytes` bytes of UTF-8 (as the file system counts them) without
// splitting a character: the stem is cut and the extension kept (one longer than 16 bytes counts
// as part of the stem). A name that fits is returned as it is.
QString fitFileName(const QString &name, int maxBytes);
// A name in `folder` that no file has yet and that the folder's file system takes: `name`
// (shortened to fit), else "stem (2).ext", "stem (3).ext" ...
QString freeFileName(const QString &folder, const QString &name);

// The member fields that are never merged into a mail (the PIN and anything holding a password).
bool isSecretField(const QString &name);

}  // namespace MailText
