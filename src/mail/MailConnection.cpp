/*
 * Asks for and ends the internet connection around a mail run, builds the SMTP and POP3 server
 * descriptions from the club setup, and closes a finished run. DialConnection records in m_dialled
 * whether this program dialled. DialHangUp, and finishRun through it, offer a hang-up only when
 * that flag is set.
 */
#include "mail/MailConnection.h"

#include "database/SData.h"
#include "database/Station.h"
#include "platform/Connectivity.h"

MailConnection::MailConnection(Station &station, Connectivity &connectivity)
    : m_station(station), m_connectivity(connectivity)
{
}

int MailConnection::DialConnection()
{
    // The flag is reset first, so an earlier run's dial never leads to a hang-up question about a
    // connection that was already up.
    m_dialled = false;
    if (m_connectivity.connected())
        return AlreadyOnline;
    if (!m_station.dialogs().confirm(QStringLiteral("Do you want to connect to the internet?")))
        return Failed;
    if (m_connectivity.dial()) {
        m_dialled = true;
        return Dialled;
    }
    m_station.dialogs().error(
        QStringLiteral("Unable to start Internet connection!\rPlease connect manually and try again!"));
    return Failed;
}

void MailConnection::DialHangUp()
{
    if (!m_dialled)
        return;
    if (m_station.dialogs().confirm(QStringLiteral("Do you wish to terminate your Internet Connection?")))
        m_connectivity.hangUp();
    // The flag is cleared even when the user keeps the connection, so a second call asks nothing.
    m_dialled = false;
}

void MailConnection::Button1Click()
{
    m_station.AddLogbookEntry(QStringLiteral("EMail Dial: manual dial connection"), kLogCategory);
    switch (DialConnection()) {
    case AlreadyOnline:
        m_station.dialogs().information(QStringLiteral("An Internet connection is already established ....."));
        break;
    case Dialled:
        m_station.dialogs().information(QStringLiteral("An Internet connection has been established ....."));
        break;
    default:
        m_station.dialogs().error(QStringLiteral("Unable to establish an Internet connection ....."));
        break;
    }
}

#include "database/ConfigRecords.h"
#include "mail/MailTransport.h"

namespace {
// Both servers share the one mailbox user, password and security setting; only the host and port
// differ. The stored security number is cast directly to MailSecurity.
MailServer server(const TParameters &p, const QString &host, int port)
{
    MailServer s;
    s.host = host.trimmed();
    s.port = port;
    s.user = p.ClubDetails.EmailUserName;
    s.password = p.ClubDetails.EmailUserPassword;
    s.security = MailSecurity(p.ClubDetails.EMailSecurity);
    return s;
}
}  // namespace

MailServer smtpServer(const TParameters &p)
{
    return server(p, p.ClubDetails.SMTPServer, p.ClubDetails.SMTPPort);
}

MailServer pop3Server(const TParameters &p)
{
    return server(p, p.ClubDetails.POPServer, p.ClubDetails.POPPort);
}

void MailConnection::finishRun(SData &data, MailRunView &view, const QString &logLine)
{
    DialHangUp();
    // A failed grid refresh does not stop the end of the run: the panel is still hidden and the
    // logbook line is still written.
    try {
        if (data.EMailTable().isActive())
            data.EMailTable().refreshTable();
    } catch (const std::exception &) {
        // The grid shows the rows at its next refresh.
    }
    view.showPanel(false);
    m_station.AddLogbookEntry(logLine, kLogCategory);
}
