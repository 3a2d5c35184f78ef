/*
 * Builds the dated backup folder names and the user's proposed name, and reads the date back from
 * a dated name; make() and parse() share one layout, so changing one means changing the other.
 */
#include "backup/BackupFolderName.h"

#include "platform/DateFileName.h"

#include <QRegularExpression>
#include <QTime>

const QString BackupFolderName::kPrefix = QStringLiteral("Backup-");

namespace {

QString datePart(const QDate &d)
{
    return StrZero(d.year(), 4) + QLatin1Char('-') + StrZero(d.month(), 2) + QLatin1Char('-') + StrZero(d.day(), 2);
}

}  // namespace

QString BackupFolderName::make(DateTime when, const QString &reason)
{
    // The minute of the day gives both fields, e.g. 1385 gives "23h" and "05m".
    const int minutes = when.minuteOfDay();
    return kPrefix + datePart(when.toQDate()) + QLatin1Char(' ') + StrZero(minutes / 60, 2) + QLatin1Char('h')
           + StrZero(minutes % 60, 2) + QStringLiteral("m ") + reason;
}

QString BackupFolderName::userProposal(DateTime when)
{
    return QStringLiteral("Backup ") + datePart(when.toQDate()) + QStringLiteral(" User");
}

bool BackupFolderName::hasPrefix(const QString &name)
{
    return name.startsWith(kPrefix);
}

bool BackupFolderName::parse(const QString &name, QDate *date)
{
    // There is no end anchor, so any reason after "m " matches, including one that ends in
    // ".partial".
    static const QRegularExpression pattern(QStringLiteral("^Backup-(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2})h(\\d{2})m "));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime t(m.captured(4).toInt(), m.captured(5).toInt());
    // Digits that name no real day, such as month 13, fail here and leave *date unchanged.
    if (!d.isValid() || !t.isValid())
        return false;
    if (date)
        *date = d;
    return true;
}
