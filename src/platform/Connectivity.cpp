/*
 * Reports online when any interface other than loopback in the folder shows an operstate of "up"
 * or "unknown".
 */
#include "platform/Connectivity.h"

#include <QDir>
#include <QFile>

SystemConnectivity::SystemConnectivity(QString sysNetFolder) : m_folder(std::move(sysNetFolder)) {}

bool SystemConnectivity::connected()
{
    const QDir dir(m_folder);
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (name == QLatin1String("lo"))
            continue;
        QFile state(dir.filePath(name + QStringLiteral("/operstate")));
        // Entries without a readable operstate are skipped; a missing or empty folder yields
        // false.
        if (!state.open(QIODevice::ReadOnly))
            continue;
        const QByteArray word = state.readAll().trimmed();
        // "unknown" is what many virtual and point-to-point links report while they carry traffic.
        if (word == "up" || word == "unknown")
            return true;
    }
    return false;
}
