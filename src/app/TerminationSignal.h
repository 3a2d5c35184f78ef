#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the system's requests to end the process (SIGTERM, SIGINT) into a signal on the
// user-interface thread, so the program closes as cleanly as from its Exit menu.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject *parent = nullptr);
    ~TerminationSignal() override;

Q_SIGNALS:
    void terminationRequested();

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};
