/*
 * Maps a comm port number to a device path in a folder. A link named after the number is used when
 * it exists; otherwise the built-in device, counted from 0, is used.
 */
#include "devices/ComPortPaths.h"

#include <QFileInfo>
#include <utility>

ComPortPaths::ComPortPaths(QString deviceFolder) : m_folder(std::move(deviceFolder))
{
    // A lone "/" is kept.
    while (m_folder.size() > 1 && m_folder.endsWith(QLatin1Char('/')))
        m_folder.chop(1);
}

QString ComPortPaths::devicePath(int commNumber) const
{
    if (commNumber < 1)
        return {};
    const QString link = m_folder + QLatin1Char('/') + QLatin1String(kLinkPrefix) + QString::number(commNumber);
    const QFileInfo info(link);
    if (info.exists() || info.isSymLink())
        return link;
    // Port 1 maps to built-in device 0.
    return m_folder + QLatin1Char('/') + QLatin1String(kBuiltInPrefix) + QString::number(commNumber - 1);
}
