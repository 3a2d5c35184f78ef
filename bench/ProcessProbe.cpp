/*
 * Starts the built program as a child process and reads its figures from Linux's /proc while it
 * runs. The constructor only prepares the QProcess; start launches it. cpuSeconds, rssMb and
 * openFiles each read the /proc entries of pid() afresh on every call. terminate and the
 * destructor end the process.
 */
#include "ProcessProbe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>

#include <csignal>
#include <unistd.h>

ProgramRun::ProgramRun(const QString &program, const QString &club, const QString &tmp) : m_program(program)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(club);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

ProgramRun::~ProgramRun()
{
    // The child is killed and awaited, for at most 10 s, before the QProcess member is destroyed,
    // so it is not torn down with a live process.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool ProgramRun::start()
{
    m_process.start(m_program, {});
    return m_process.waitForStarted(30000);
}

qint64 ProgramRun::terminate(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(timeoutMs))
        return -1;
    return timer.elapsed();
}

double ProgramRun::cpuSeconds() const
{
    // The time each of its threads ran, in nanoseconds, from /proc/<pid>/task/<tid>/schedstat.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid()));
    double seconds = 0;
    bool read = false;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first field of schedstat is the time on the processor, so 2500000000 ns adds 2.5 s.
        seconds += file.readAll().split(' ').value(0).toDouble() / 1e9;
        read = true;
    }
    if (read)
        return seconds;
    // Without schedstat: the clock ticks of utime and stime (fields 14 and 15 of /proc/<pid>/stat).
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid()));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = file.readAll();
    // Cutting after the last ')' and its space skips the command name, which may hold spaces. The
    // state (field 3) then sits at index 0, so utime and stime are at indices 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double ProgramRun::rssMb() const
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

int ProgramRun::openFiles() const
{
    return int(
        QDir(QStringLiteral("/proc/%1/fd").arg(pid())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}
