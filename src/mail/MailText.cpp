#include "mail/MailText.h"

#include <QDir>
#include <QFileInfo>

namespace MailText {

QString MemoToContents(const QString &text, const FieldLookup &lookup)
{
    static const QString open = QStringLiteral("<<");
    static const QString close = QStringLiteral(">>");
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    for (;;) {
        const qsizetype start = text.indexOf(open, pos);
        if (start < 0)
            break;
        const qsizetype end = text.indexOf(close, start + open.size());
        if (end < 0)
            break;
        // The name runs to the first ">>"; a nearer "<<" inside it starts the name instead, so
        // "<< <<First>>" keeps the stray marker and merges the field.
        qsizetype nameStart = start;
        for (qsizetype inner = text.indexOf(open, start + 1); inner >= 0 && inner < end;
             inner = text.indexOf(open, inner + 1))
            nameStart = inner;
        out += text.mid(pos, nameStart - pos);
        const QString name = text.mid(nameStart + open.size(), end - nameStart - open.size());
        std::optional<QString> value;
        try {
            value = lookup ? lookup(name) : std::nullopt;
        } catch (...) {
            // A failure ends the merge: the text as far as it was merged, the rest unmerged.
            out += text.mid(nameStart);
            return out;
        }
        out += value ? *value : QStringLiteral("????");
        pos = end + close.size();
    }
    out += text.mid(pos);
    return out;
}

QStringList ParseAddresses(const QString &addresses, int maxPerMail)
{
    QStringList batches;
    QString rest = addresses;
    QString current;
    int n = 0;
    for (qsizetype semi = rest.indexOf(u';'); semi >= 0; semi = rest.indexOf(u';')) {
        current += rest.left(semi + 1);
        rest.remove(0, semi + 1);
        ++n;
        if (n >= maxPerMail) {
            batches << current;
            current.clear();
            n = 0;
        }
    }
    current += rest;
    if (!current.isEmpty())
        batches << current;
    return batches;
}

QStringList addressList(const QString &addresses)
{
    QStringList out;
    for (const QString &part : addresses.split(u';')) {
        const QString a = part.trimmed();
        if (!a.isEmpty())
            out << a;
    }
    return out;
}

QStringList attachmentEntries(const QString &attachments)
{
    if (attachments.isEmpty())
        return {};
    QStringList entries = attachments.split(u'\n');
    if (attachments.endsWith(u'\n'))
        entries.removeLast();
    return entries;
}

QStringList shownAttachments(const QString &attachments)
{
    QStringList out;
    for (const QString &line : attachments.split(u'\n')) {
        if (line.isEmpty())
            break;
        out << line;
    }
    return out;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

QString safeFileName(const QString &name)
{
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (cut >= 0)
        base = base.mid(cut + 1);
    QString clean;
    for (const QChar c : base)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        clean = QStringLiteral("attachment");
    return clean;
}

QString freeFileName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return name;
    const QFileInfo info(name);
    const QString suffix = info.completeSuffix();
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
    for (int n = 2;; ++n) {
        const QString candidate = suffix.isEmpty() ? QStringLiteral("%1 (%2)").arg(stem).arg(n)
                                                   : QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

bool isSecretField(const QString &name)
{
    return name.compare(QLatin1String("S_Code"), Qt::CaseInsensitive) == 0
           || name.contains(QLatin1String("PIN"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("PASSWORD"), Qt::CaseInsensitive);
}

} // namespace MailText
