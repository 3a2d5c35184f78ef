/*
 * Members are built in declaration order, so the connectivity exists before the connection takes a
 * reference to it. The queue shared by the sender, the receiver and the general mail gets its
 * EMails table rules once all members exist.
 */
#include "mail/MailJobs.h"

MailJobs::MailJobs(Station &station, SData &data, MailRunView &view, ProgressDisplay &generalBusy,
                   std::unique_ptr<Connectivity> connectivity)
    : m_connectivity(connectivity ? std::move(connectivity) : std::make_unique<SystemConnectivity>()),
      m_queue(station, data), m_connection(station, *m_connectivity),
      m_sender(station, data, m_queue, m_connection, view), m_receiver(station, data, m_queue, m_connection, view),
      m_general(station, data, m_queue, generalBusy)
{
    m_queue.bindTable();
}
