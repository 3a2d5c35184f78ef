/*
 * Makes one connection attempt on a club's PostgreSQL server with libpq and sorts the result into
 * taken, refused with a server code, or unanswered. ask() starts a non-blocking connection and
 * drives PQconnectPoll with poll() against a steady-clock end, so the attempt never outlasts the
 * time given. On failure, refusalIn() pulls the SQLSTATE and text out of libpq's verbose error
 * text, and fault() later turns a refusal into a DatabaseError fault kind.
 */
#include "database/ServerAnswer.h"

#include "database/DatabaseLocation.h"

#include <QByteArray>
#include <QRegularExpression>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

const QString ServerAnswer::kTooManyConnections = QStringLiteral("53300");

namespace {

// A monotonic clock, so a change of the wall clock neither shortens nor stretches the wait.
std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

DatabaseError::Fault ServerAnswer::fault() const
{
    // A connected answer also lands here: only a refusal carries a server code to judge.
    if (outcome != Outcome::Refused)
        return DatabaseError::Fault::Unreachable;
    return DatabaseError::postgresFault(sqlState);
}

bool ServerAnswer::refusalIn(const QString &libpqText, QString *sqlState, QString *message)
{
    // libpq's verbose form of a server's error: its severity (in the server's language), two
    // blanks, the SQLSTATE, a colon and the text. Of several tries the last one counts.
    static const QRegularExpression refusal(QStringLiteral("(?:^|\\s)[^\\s:]+:  ([0-9A-Z]{5}): ([^\\n]*)"));
    // A failed try followed by another leaves several matches in one text; the loop keeps the
    // last.
    QRegularExpressionMatchIterator it = refusal.globalMatch(libpqText);
    QRegularExpressionMatch last;
    while (it.hasNext())
        last = it.next();
    if (!last.hasMatch())
        return false;
    if (sqlState)
        *sqlState = last.captured(1);
    if (message)
        *message = last.captured(2).trimmed();
    return true;
}

ServerAnswer ServerAnswer::ask(const DatabaseLocation &location, int timeoutMs)
{
    ServerAnswer answer;
    const PostgresServer &server = location.server();
    const QByteArray host = server.host.toUtf8();
    const QByteArray port = QByteArray::number(server.port);
    const QByteArray name = server.name.toUtf8();
    const QByteArray user = server.user.toUtf8();
    const QByteArray sslMode = server.sslMode.toUtf8();
    const QByteArray application = location.applicationName().toUtf8();
    // libpq's own limit, in whole seconds and at least 2, lies behind the one kept here.
    const QByteArray timeout = QByteArray::number(std::max(2, (timeoutMs + 999) / 1000));
    std::vector<const char *> keywords = {"host", "port", "dbname", "connect_timeout", "application_name"};
    std::vector<const char *> values = {host.constData(), port.constData(), name.constData(), timeout.constData(),
                                        application.constData()};
    if (!user.isEmpty()) {
        keywords.push_back("user");
        values.push_back(user.constData());
    }
    if (!sslMode.isEmpty()) {
        keywords.push_back("sslmode");
        values.push_back(sslMode.constData());
    }
    // Both arrays end in null, as PQconnectStartParams requires; the byte arrays they point into
    // stay alive for the whole function.
    keywords.push_back(nullptr);
    values.push_back(nullptr);

    PGconn *connection = PQconnectStartParams(keywords.data(), values.data(), 0);
    if (!connection) {
        answer.message = QStringLiteral("out of memory");
        return answer;
    }
    // The server's code of a refusal goes into the text only in the verbose form.
    PQsetErrorVerbosity(connection, PQERRORS_VERBOSE);
    const std::int64_t end = steadyMs() + std::max(0, timeoutMs);
    // After a successful start libpq is polled first as if it had asked to write.
    PostgresPollingStatusType status = PQstatus(connection) == CONNECTION_BAD ? PGRES_POLLING_FAILED
                                                                              : PGRES_POLLING_WRITING;
    bool timedOut = false;
    while (status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
        const std::int64_t left = end - steadyMs();
        const int socket = PQsocket(connection);
        // A missing socket leaves without a time-out, so libpq's own error text is reported.
        if (left <= 0 || socket < 0) {
            timedOut = left <= 0;
            break;
        }
        // Waits in the direction libpq last asked for: readable after READING, writable otherwise.
        pollfd wait{socket, short(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = poll(&wait, 1, int(left));
        if (ready == 0) {
            timedOut = true;
            break;
        }
        // An interrupted poll still calls PQconnectPoll, which names the next wait; any other poll
        // error stops with libpq's text.
        if (ready < 0 && errno != EINTR)
            break;
        status = PQconnectPoll(connection);
    }
    if (status == PGRES_POLLING_OK) {
        answer.outcome = Outcome::Connected;
    } else {
        const QString text = QString::fromLocal8Bit(PQerrorMessage(connection)).trimmed();
        // A timed-out attempt is never a refusal, even if its text holds a code from an earlier
        // try.
        if (!timedOut && refusalIn(text, &answer.sqlState, &answer.message))
            answer.outcome = Outcome::Refused;
        else
            answer.message = timedOut ? QStringLiteral("the server has not answered for %1 seconds")
                                            .arg(QString::number(double(timeoutMs) / 1000.0))
                                      : text;
    }
    // Called on every path after a connection object exists, so the socket is closed whether or
    // not it connected.
    PQfinish(connection);
    return answer;
}
