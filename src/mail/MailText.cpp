/*
 * Text helpers for the mail queue. They merge member fields into a mail body, cut a ";"-separated
 * recipient list into batches and plain addresses, read the line-based attachment lists, and turn
 * a received attachment name into a plain file name that fits its folder. For file names,
 * safeFileName strips the name and freeFileName then shortens it by UTF-8 bytes through
 * fitFileName and fitted, adding " (n)" tags until no file has that name. Only fileNameLimit and
 * freeFileName touch the file system; the rest work on strings alone.
 */
#include "mail/MailText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <unistd.h>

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
        // Scanning resumes after ">>", so a value that itself holds "<<x>>" is copied and not
        // merged again.
        pos = end + close.size();
    }
    out += text.mid(pos);
    return out;
}

// Counts ";" separators, not addresses. "a;b;c" with maxPerMail 2 gives "a;b;" then "c". "a;b;"
// gives only "a;b;", since the empty rest adds no batch. An empty list gives no batches.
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
    // Splitting "" would give one empty entry, so an empty list is answered first.
    if (attachments.isEmpty())
        return {};
    QStringList entries = attachments.split(u'\n');
    // Example: "x\n\ny\n" gives "x", "" and "y"; without this step, split would add a last empty
    // entry.
    if (attachments.endsWith(u'\n'))
        entries.removeLast();
    return entries;
}

QStringList shownAttachments(const QString &attachments)
{
    QStringList out;
    // Unlike attachmentEntries, this stops at the first empty line: "x\n\ny" shows only "x".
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
    // Both separators are cut, so dir\sub/a.txt and dir/sub\a.txt both become a.txt.
    const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (cut >= 0)
        base = base.mid(cut + 1);
    QString clean;
    for (const QChar c : std::as_const(base))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    // A name made only of dots, such as "..", ends up empty here and becomes "attachment" below.
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        clean = QStringLiteral("attachment");
    return clean;
}

namespace {

// The longest extension kept when a name is shortened; a longer one is cut with the stem.
constexpr qsizetype kLongestExtension = 16;

// A name as stem and extension (with its dot): "a.tar.gz" is "a" and ".tar.gz".
std::pair<QString, QString> splitName(const QString &name)
{
    const QFileInfo info(name);
    // The full suffix is tried first, then the last one. For "a.verylongextensionpart.gz" the full
    // suffix is over 16 bytes, so the split is "a.verylongextensionpart" and ".gz".
    for (const QString &suffix : {info.completeSuffix(), info.suffix()}) {
        if (suffix.isEmpty() || suffix.size() >= name.size() || suffix.toUtf8().size() > kLongestExtension)
            continue;
        return {name.left(name.size() - suffix.size() - 1), u'.' + suffix};
    }
    return {name, QString()};
}

// The longest start of `text` that takes at most `maxBytes` bytes in UTF-8, without splitting a
// character.
QString leadingBytes(const QString &text, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is measured and kept as one character, so a 4-byte character is never
        // cut in half.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.mid(i, width).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += width;
    }
    return text.left(i);
}

// stem + tag + extension, the stem cut so that the whole takes at most `maxBytes` bytes.
QString fitted(const QString &stem, const QString &tag, const QString &extension, qsizetype maxBytes)
{
    const qsizetype room = maxBytes - tag.toUtf8().size() - extension.toUtf8().size();
    // At least one byte is asked for even when the tag and extension use all of maxBytes. A stem
    // cut to nothing becomes "a", so the result never starts with the tag or the dot.
    QString cut = leadingBytes(stem, std::max<qsizetype>(room, 1)).trimmed();
    if (cut.isEmpty())
        cut = QStringLiteral("a");
    return cut + tag + extension;
}

}  // namespace

int fileNameLimit(const QString &folder)
{
    // pathconf gives -1 when it cannot tell; that case, or any value above 255, yields 255.
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? int(std::min<long>(limit, 255)) : 255;
}

QString fitFileName(const QString &name, int maxBytes)
{
    // Example: maxBytes 10 and "abcdefghijkl.txt" (16 bytes) keep ".txt" and cut the stem to 6
    // bytes, giving "abcdef.txt".
    if (name.toUtf8().size() <= maxBytes)
        return name;
    const auto [stem, extension] = splitName(name);
    return fitted(stem, QString(), extension, maxBytes);
}

QString freeFileName(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    const int limit = fileNameLimit(folder);
    const QString whole = fitFileName(name, limit);
    // The plain name is tried first. Numbering starts at 2, so an existing "report.pdf" leads to
    // "report (2).pdf", then "report (3).pdf".
    if (!QFileInfo::exists(dir.filePath(whole)))
        return whole;
    const auto [stem, extension] = splitName(whole);
    for (int n = 2;; ++n) {
        const QString candidate = fitted(stem, QStringLiteral(" (%1)").arg(n), extension, limit);
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

bool isSecretField(const QString &name)
{
    // All three checks ignore case. "S_Code" must match whole; the others match anywhere, so a
    // field named "Spinner" also counts as secret.
    return name.compare(QLatin1String("S_Code"), Qt::CaseInsensitive) == 0
           || name.contains(QLatin1String("PIN"), Qt::CaseInsensitive)
           || name.contains(QLatin1String("PASSWORD"), Qt::CaseInsensitive);
}

}  // namespace MailText
