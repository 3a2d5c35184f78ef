/*
 * Runs a program named in the station's setup table as a detached process, after checking that the
 * name stays inside the station's appPath folder. configuredFileName reads the name from the setup
 * table's first row, RunExternalApp checks it and hands it to a ProcessLauncher, and each outcome
 * goes into the station's logbook.
 */
#include "backup/ExternalApp.h"

#include "database/Dataset.h"
#include "database/SData.h"
#include "database/Station.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

constexpr int kLogbookExternalApp = 15;

}  // namespace

bool DetachedProcessLauncher::startDetached(const QString &program, const QStringList &arguments,
                                            const QString &workingFolder, qint64 *pid)
{
    return QProcess::startDetached(program, arguments, workingFolder, pid);
}

ExternalApp::ExternalApp(Station &station, ProcessLauncher *launcher) : m_station(station), m_launcher(launcher)
{
    // With no launcher given, the object owns a DetachedProcessLauncher for its own lifetime and
    // m_launcher points at it.
    if (!m_launcher) {
        m_ownLauncher = std::make_unique<DetachedProcessLauncher>();
        m_launcher = m_ownLauncher.get();
    }
}

ExternalApp::~ExternalApp() = default;

void ExternalApp::logbook(const QString &text) const
{
    m_station.AddLogbookEntry(text, kLogbookExternalApp);
}

QString ExternalApp::configuredFileName(SData &data)
{
    Dataset &setup = data.SetupTable();
    if (!setup.isActive())
        return QString();
    setup.first();
    if (setup.isEmpty())
        return QString();
    const Field *field = setup.findField(QStringLiteral("External Application"));
    // A closed or empty table, or no such field, gives an empty name, which RunExternalApp refuses
    // without a logbook entry.
    return field ? field->asString().trimmed() : QString();
}

bool ExternalApp::RunExternalApp(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(m_station.appPath);
    const QString path = folder + QLatin1Char('/') + fileName;
    logbook(QStringLiteral("Run external application [") + path + QStringLiteral("]"));

    // Names from a Windows set-up use back slashes.
    QString relative = fileName;
    // Back slashes become slashes before the split, so a name such as "..\\x" still shows its ".."
    // part.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = relative.split(QLatin1Char('/'));
    const QFileInfo info(folder + QLatin1Char('/') + relative);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();

    QString refusal;
    // The first failing check gives the refusal. Canonical paths resolve symbolic links, so a link
    // inside the folder that points outside it is refused. The added '/' keeps a folder "/a/data2"
    // from passing as inside "/a/data".
    if (QDir::isAbsolutePath(relative))
        refusal = QStringLiteral("the name must be relative to the data folder");
    else if (parts.contains(QStringLiteral("..")))
        refusal = QStringLiteral("the name must not contain \"..\"");
    else if (!info.exists())
        refusal = QStringLiteral("no such file");
    else if (canonicalFolder.isEmpty() || !canonical.startsWith(canonicalFolder + QLatin1Char('/')))
        refusal = QStringLiteral("the file is outside the data folder");
    else if (!info.isFile() || !info.isExecutable())
        refusal = QStringLiteral("not an executable file");
    if (!refusal.isEmpty()) {
        logbook(QStringLiteral("Run external application refused - ") + refusal + QStringLiteral(" [") + fileName
                + QStringLiteral("]"));
        return false;
    }

    qint64 pid = 0;
    // The program gets its absolute path, the single argument AUTO and the folder as its working
    // folder.
    if (!m_launcher->startDetached(info.absoluteFilePath(), {QStringLiteral("AUTO")}, folder, &pid)) {
        logbook(QStringLiteral("Run external application - unable to start [") + path + QStringLiteral("]"));
        return false;
    }
    logbook(QStringLiteral("Run external application - started [") + path + QStringLiteral("] process ")
            + QString::number(pid));
    return true;
}
