/*
 * Wraps libcurl easy handles as blocking SMTP and POP3 clients. Both clients set up their handle
 * through common, which applies the timeouts, the stall limit, the cancel flag, the allowed
 * protocols, the TLS mode and the log-in. Both turn a failing CURLcode and the handle's error
 * buffer into MailResult text through failure. SmtpClient opens its handle in connect and reuses
 * it for each send. Pop3Client opens its handle on its first request and reuses it for later
 * commands.
 */
#include "mail/MailTransport.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

void globalInit()
{
    static std::once_flag once;
    // call_once makes the global setup run once, even when clients are built on several threads at
    // the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, qsizetype(size * count));
    // Returning the full count tells libcurl everything was taken; a smaller value would end the
    // transfer with an error.
    return size * count;
}

struct Upload {
    const QByteArray *data;
    qsizetype pos = 0;
};

size_t supply(char *buffer, size_t size, size_t count, void *source)
{
    auto *up = static_cast<Upload *>(source);
    // Hands out at most what remains after pos. Once everything is sent it returns 0, which ends
    // the upload.
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), up->data->size() - up->pos);
    std::memcpy(buffer, up->data->constData() + up->pos, size_t(n));
    up->pos += n;
    return size_t(n);
}

int progress(void *cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *flag = static_cast<const std::atomic<bool> *>(cancel);
    // A non-zero return aborts the transfer in progress; a null flag never cancels.
    return flag && flag->load() ? 1 : 0;
}

QString url(const char *scheme, const MailServer &s, const QString &path = {})
{
    QString host = s.host.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    return QStringLiteral("%1://%2:%3/%4").arg(QLatin1String(scheme), host).arg(s.port).arg(path);
}

void common(CURL *c, const MailServer &s, const std::atomic<bool> *cancel, char *errorBuffer)
{
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals for its timeouts, since the clients run on worker threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(s.connectTimeoutSeconds));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(s.stallSeconds));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(cancel));
    // Only the mail protocols, never a redirect elsewhere.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,pop3");
    switch (s.security) {
    case MailSecurity::None:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        break;
    case MailSecurity::WhenOffered:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
        break;
    case MailSecurity::Required:
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        break;
    }
    // Without a user no credentials are set. libcurl copies string options, so the temporary byte
    // arrays may end after each call.
    if (!s.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, s.user.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, s.password.toUtf8().constData());
    }
}

QString failure(CURLcode code, const char *errorBuffer)
{
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    // The handle's own message is added in parentheses only when it differs from the generic text
    // for the code.
    if (errorBuffer && *errorBuffer) {
        const QString detail = QString::fromUtf8(errorBuffer).trimmed();
        if (detail != text)
            text += QStringLiteral(" (") + detail + u')';
    }
    return text;
}

}  // namespace

// --- SMTP ---------------------------------------------------------------------------------------

SmtpClient::SmtpClient(MailServer server, const std::atomic<bool> *cancel)
    : m_server(std::move(server)), m_cancel(cancel)
{
    globalInit();
}

SmtpClient::~SmtpClient()
{
    disconnect();
}

MailResult SmtpClient::perform()
{
    // Cleared before each transfer, so an earlier call's message is not reported again.
    m_error[0] = 0;
    const CURLcode code = curl_easy_perform(static_cast<CURL *>(m_curl));
    if (code != CURLE_OK)
        return {failure(code, m_error)};
    return {};
}

MailResult SmtpClient::connect()
{
    disconnect();
    CURL *c = curl_easy_init();
    if (!c)
        return {QStringLiteral("The mail library could not start")};
    m_curl = c;
    common(c, m_server, m_cancel, m_error);
    curl_easy_setopt(c, CURLOPT_URL, url("smtp", m_server).toUtf8().constData());
    // A NOOP with no mail transfer makes libcurl connect, greet and log in, which is how connect
    // checks the server.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    const MailResult r = perform();
    m_connected = r.ok();
    // On failure the handle is dropped, so a later send answers "Not connected".
    if (!r.ok())
        disconnect();
    return r;
}

MailResult SmtpClient::send(const QString &from, const QStringList &recipients, const QByteArray &message)
{
    if (!m_curl)
        return {QStringLiteral("Not connected")};
    CURL *c = static_cast<CURL *>(m_curl);
    // Undoes the NOOP and no-body settings left by connect; otherwise the reused handle would not
    // send the message.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    const QByteArray fromBytes = (u'<' + from.trimmed() + u'>').toUtf8();
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, fromBytes.constData());
    curl_slist *rcpt = nullptr;
    for (const QString &r : recipients)
        rcpt = curl_slist_append(rcpt, (u'<' + r.trimmed() + u'>').toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    Upload up{&message};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, supply);
    curl_easy_setopt(c, CURLOPT_READDATA, &up);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    const MailResult r = perform();
    // The recipient list is detached from the handle before it is freed, so the reused handle
    // never points at freed memory. Upload mode is reset for the next call.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_slist_free_all(rcpt);
    return r;
}

void SmtpClient::disconnect()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
    m_curl = nullptr;
    m_connected = false;
}

// --- POP3 ---------------------------------------------------------------------------------------

Pop3Client::Pop3Client(MailServer server, const std::atomic<bool> *cancel)
    : m_server(std::move(server)), m_cancel(cancel)
{
    globalInit();
}

Pop3Client::~Pop3Client()
{
    disconnect();
}

MailResult Pop3Client::request(const QString &path, const char *command, bool body, QByteArray *out)
{
    if (!m_curl) {
        CURL *c = curl_easy_init();
        if (!c)
            return {QStringLiteral("The mail library could not start")};
        m_curl = c;
        common(c, m_server, m_cancel, m_error);
    }
    CURL *c = static_cast<CURL *>(m_curl);
    QByteArray sink;
    // A path holding a message number addresses that message, as retrieve and remove use it; an
    // empty path addresses the mailbox.
    curl_easy_setopt(c, CURLOPT_URL, url("pop3", m_server, path).toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, command);
    curl_easy_setopt(c, CURLOPT_NOBODY, body ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    m_error[0] = 0;
    const CURLcode code = curl_easy_perform(c);
    // out receives whatever arrived, even when the transfer failed part way.
    if (out)
        *out = sink;
    if (code != CURLE_OK)
        return {failure(code, m_error)};
    return {};
}

MailResult Pop3Client::connect(int *count)
{
    disconnect();
    QByteArray listing;
    // No path and no command make libcurl list the mailbox, one line per message, which gives the
    // count.
    const MailResult r = request(QString(), nullptr, true, &listing);
    if (!r.ok()) {
        disconnect();
        return r;
    }
    int n = 0;
    for (const QByteArray &line : listing.split('\n'))
        if (!line.trimmed().isEmpty())
            ++n;
    *count = n;
    return r;
}

MailResult Pop3Client::uniqueIds(QStringList *ids)
{
    QByteArray listing;
    const MailResult r = request(QString(), "UIDL", true, &listing);
    ids->clear();
    if (!r.ok())
        return r;
    // Each line is "number id". The list is padded to the largest number so an id lands at
    // number-1: "1 aa" and "3 cc" give "aa", "" and "cc". Lines without two words, or with a
    // number below 1, are skipped.
    for (const QByteArray &line : listing.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() < 2)
            continue;
        const int number = words.at(0).toInt();
        if (number < 1)
            continue;
        while (ids->size() < number)
            ids->append(QString());
        (*ids)[number - 1] = QString::fromLatin1(words.at(1));
    }
    return r;
}

MailResult Pop3Client::retrieve(int number, QByteArray *message)
{
    return request(QString::number(number), nullptr, true, message);
}

MailResult Pop3Client::remove(int number)
{
    // No body is asked for, because DELE is answered with a status line only.
    return request(QString::number(number), "DELE", false, nullptr);
}

void Pop3Client::disconnect()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
    m_curl = nullptr;
}
