#pragma once

#include <QString>

class Connectivity;
class SData;
class Station;

// What the mail runs show while they work: the main window's connection panel (a memo whose newest
// line is on top, and a progress bar). The window layer implements it; tests record it.
class MailRunView {
public:
    virtual ~MailRunView() = default;
    virtual void clearMemo() = 0;
    virtual void addLine(const QString &text) = 0;
    virtual void showPanel(bool visible) = 0;
    virtual void setProgress(int position, int maximum) = 0;
};

class NullMailRunView final : public MailRunView {
public:
    void clearMemo() override {}
    void addLine(const QString &) override {}
    void showPanel(bool) override {}
    void setProgress(int, int) override {}
};

// The question of the mail runs before they connect: is the station online, and may a connection
// be dialled (DialConnection); and the hang-up of a connection this program dialled (DialHangUp).
class MailConnection {
public:
    enum Outcome { Failed = 0, Dialled = 1, AlreadyOnline = 2 };
    // The logbook category of the mail lines.
    static constexpr int kLogCategory = 6;

    MailConnection(Station &station, Connectivity &connectivity);

    // 2 when the station is online, 1 when a connection was dialled after the user agreed, 0 when
    // the user declined or dialling failed (with the message "Unable to start Internet connection!").
    int DialConnection();
    // Hangs up, after asking, a connection that DialConnection dialled.
    void DialHangUp();
    // The "Connect" button.
    void Button1Click();
    // The end of a mail run once its server session is closed: hangs up what the run dialled, lets
    // the EMails grid show the rows the run wrote, hides the run's panel and writes `logLine` to
    // the logbook.
    void finishRun(SData &data, MailRunView &view, const QString &logLine);

    bool DialledConnection() const { return m_dialled; }

private:
    Station &m_station;
    Connectivity &m_connectivity;
    bool m_dialled = false;
};

struct MailServer;
struct TParameters;
// The club's servers as Setup names them (host, port, mailbox user and password, protection).
MailServer smtpServer(const TParameters &parameters);
MailServer pop3Server(const TParameters &parameters);
