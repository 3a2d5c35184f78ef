#pragma once

#include "mail/GeneralMail.h"
#include "mail/MailConnection.h"
#include "mail/MailQueue.h"
#include "mail/MailReceiver.h"
#include "mail/MailSender.h"
#include "platform/Connectivity.h"

#include <memory>

// The mail of the running program: the queue with its table rules, the network check, the send
// and receive runs and the general mail. Made once the data module exists.
class MailJobs {
public:
    // `view` is the connection panel; `generalBusy` the general-mail window's busy panel.
    // Without a connectivity the system's network state is asked.
    MailJobs(Station &station, SData &data, MailRunView &view, ProgressDisplay &generalBusy,
             std::unique_ptr<Connectivity> connectivity = {});

    MailQueue &queue() { return m_queue; }
    MailConnection &connection() { return m_connection; }
    MailSender &sender() { return m_sender; }
    MailReceiver &receiver() { return m_receiver; }
    GeneralMail &general() { return m_general; }
    // A send or receive run is in progress.
    bool running() const { return m_sender.running() || m_receiver.running(); }
    void cancel()
    {
        m_sender.cancel();
        m_receiver.cancel();
    }

private:
    std::unique_ptr<Connectivity> m_connectivity;
    MailQueue m_queue;
    MailConnection m_connection;
    MailSender m_sender;
    MailReceiver m_receiver;
    GeneralMail m_general;
};
