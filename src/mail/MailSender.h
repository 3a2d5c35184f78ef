#pragma once

#include <QString>

#include <atomic>

class MailConnection;
class MailQueue;
class MailRunView;
class SData;
class Station;

// The send run ("Send" on the EMails page): every waiting mail of the queue through the club's
// SMTP server, in batches of recipients, merged for its member, with its attachments; each row is
// stamped "Sent" once every batch of it was accepted. The connection, the transfers and the
// building of the messages run off the interface thread, so court control goes on meanwhile.
// Each mail is claimed before it is sent (MailClaims), so a run on another station at the same
// time never delivers it too.
class MailSender {
public:
    static const QString kNothingWaiting;   // "There are no emails waiting to be sent"
    static const QString kQuestion;         // "Are you sure you wish to send all outstanding emails?"
    // How a run ended: %1 the emails sent; %1 sent of %2 waiting, %3 what went wrong; %1 the error.
    static const QString kAllSent, kSomeSent, kNotConnected;

    MailSender(Station &station, SData &data, MailQueue &queue, MailConnection &connection, MailRunView &view);

    void SendBtnClick();
    // Asks the run in progress to stop after the transfer under way (which is aborted).
    void cancel() { m_cancel = true; }
    bool running() const { return m_running; }

private:
    Station &m_station;
    SData &m_data;
    MailQueue &m_queue;
    MailConnection &m_connection;
    MailRunView &m_view;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
};
