#pragma once

#include <QProcess>
#include <QString>
#include <memory>

// The built program run in a club folder on the offscreen platform, with a temporary folder of
// its own (its single-instance lock meets no other copy), and what /proc says about it.
class ProgramRun {
public:
    ProgramRun(const QString &program, const QString &club, const QString &tmp);
    ~ProgramRun();
    bool start();
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // SIGTERM (the system's request to end); milliseconds until the process has ended, -1 if not
    // within `timeoutMs`.
    qint64 terminate(int timeoutMs);

    // Processor seconds used so far by all its threads (/proc/<pid>/task/*/schedstat; the clock
    // ticks of /proc/<pid>/stat where the system keeps no schedstat).
    double cpuSeconds() const;
    // Resident memory in MB, from /proc/<pid>/status.
    double rssMb() const;
    // Open file handles, from /proc/<pid>/fd.
    int openFiles() const;

private:
    QProcess m_process;
    QString m_program;
};
