#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class SData;
class Station;

// Starts a program without a shell. The production launcher is QProcess::startDetached; tests
// put a recording one in its place.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts `program` with the arguments in `workingFolder`, detached from this process.
    // Returns whether it started; *pid receives its process id.
    virtual bool startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder,
                               qint64 *pid) = 0;
};

class DetachedProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString &program, const QStringList &arguments, const QString &workingFolder,
                       qint64 *pid) override;
};

// The outside program that the club runs once a day (Setup "External Application", started by
// the end of day and by the configuration's test button). Only an executable file inside the
// data folder is started: the name is relative to the data folder, has no ".." and does not lead
// out of the folder through a link. It runs in the data folder with the single argument "AUTO",
// and the logbook (category 15) says what was asked and whether the program started.
class ExternalApp {
public:
    // `launcher` is not owned; null: DetachedProcessLauncher.
    explicit ExternalApp(Station &station, ProcessLauncher *launcher = nullptr);
    ~ExternalApp();

    // Nothing for an empty name. Returns whether the program was started.
    bool RunExternalApp(const QString &fileName);

    // Setup "External Application" of the club database (empty while Setup is closed).
    static QString configuredFileName(SData &data);

private:
    void logbook(const QString &text) const;

    Station &m_station;
    ProcessLauncher *m_launcher;
    std::unique_ptr<ProcessLauncher> m_ownLauncher;
};
