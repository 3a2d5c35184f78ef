/*
 * Turns a short date format into an edit mask by walking runs of equal letters, case ignored.
 */
#include "platform/DateEditMask.h"

#include <QLocale>

QString DateEditMaskFor(const QString &shortDateFormat)
{
    QString body;
    const QString format = shortDateFormat;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i).toLower();
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run).toLower() == c)
            ++run;
        // "d.M.yyyy" gives "00/00/0000": d and M give two places each, yyyy four, and each dot one
        // "/". Any other character counts as a separator, and one before the first field is
        // skipped.
        if (c == u'd' || c == u'm')
            body += QStringLiteral("00");
        else if (c == u'y')
            body += QString(run < 2 ? 2 : run, QChar(u'0'));
        else if (!body.isEmpty() && !body.endsWith(u'/'))
            body += u'/';  // every separator ("/", ".", "-", a blank of "d MMM yyyy") is one "/"
        i += run;
    }
    // A trailing separator, as from a format ending in a blank, is dropped.
    if (body.endsWith(u'/'))
        body.chop(1);
    return QStringLiteral("!") + body + QStringLiteral(";1;_");
}

QString SystemDateEditMask()
{
    return DateEditMaskFor(QLocale::system().dateFormat(QLocale::ShortFormat));
}
