#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

// The SMTP and POP3 clients of the mail runs (libcurl). Their calls block until the server has
// answered, so the runs call them off the interface thread (OffThread.h). One client is used by
// one thread at a time. A run's cancel flag, when set, aborts the transfer in progress.

// How the connection to a mail server is protected.
enum class MailSecurity {
    None = 0,         // plain text only
    WhenOffered = 1,  // STARTTLS when the server offers it, plain text otherwise
    Required = 2,     // STARTTLS or no connection: no password is ever sent in clear
};

struct MailServer {
    QString host;
    int port = 0;
    QString user;      // empty: no log-in
    QString password;  // never logged or shown
    MailSecurity security = MailSecurity::WhenOffered;
    int connectTimeoutSeconds = 30;
    int stallSeconds = 60;  // a transfer that moves nothing this long fails
};

// The outcome of one call: empty error = success.
struct MailResult {
    QString error;
    bool ok() const { return error.isEmpty(); }
};

class SmtpClient {
public:
    SmtpClient(MailServer server, const std::atomic<bool> *cancel = nullptr);
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    // Connects, greets and logs in when the server asks for it (a NOOP on the new connection).
    MailResult connect();
    bool connected() const { return m_connected; }
    // One message to the envelope recipients; the connection is reused.
    MailResult send(const QString &from, const QStringList &recipients, const QByteArray &message);
    // Says goodbye and closes the connection.
    void disconnect();

private:
    MailResult perform();
    void *m_curl = nullptr;
    MailServer m_server;
    const std::atomic<bool> *m_cancel;
    bool m_connected = false;
    char m_error[256] = {};
};

class Pop3Client {
public:
    Pop3Client(MailServer server, const std::atomic<bool> *cancel = nullptr);
    ~Pop3Client();
    Pop3Client(const Pop3Client &) = delete;
    Pop3Client &operator=(const Pop3Client &) = delete;

    // Connects, logs in and counts the messages on the server.
    MailResult connect(int *count);
    // The unique id of every message, in message order (empty entries where the server gave none).
    MailResult uniqueIds(QStringList *ids);
    MailResult retrieve(int number, QByteArray *message);
    // Marks message `number` deleted; the server deletes it when the session ends with QUIT.
    MailResult remove(int number);
    // Ends the session with QUIT (the deletions take effect) and closes the connection.
    void disconnect();

private:
    MailResult request(const QString &path, const char *command, bool body, QByteArray *out);
    void *m_curl = nullptr;
    MailServer m_server;
    const std::atomic<bool> *m_cancel;
    char m_error[256] = {};
};
