#include "database/ServerAnswer.h"

#include "database/DatabaseLocation.h"
#include "support/TestEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The server's code of a refusal is read from libpq's verbose text, whatever language the server
// speaks; libpq's own texts (no server answered) hold none.
TEST(ServerAnswerTest, TheServersCodeOfARefusalIsFoundInLibpqsText)
{
    struct Case {
        const char *text;
        const char *code;  // null: none
        const char *message;
    };
    const Case cases[] = {
        {"connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  53300: sorry, too many clients already\n"
         "LOCATION:  InitProcessPhase2, proc.c:363\n",
         "53300", "sorry, too many clients already"},
        {"connection to server on socket \"/tmp/.s.PGSQL.5432\" failed: FATAL:  3D000: database \"x\" does not exist\n",
         "3D000", "database \"x\" does not exist"},
        {"FATAL:  57P03: the database system is starting up\n", "57P03", "the database system is starting up"},
        // Two tries (with TLS, then without): the last one counts.
        {"connection to server at \"h\" failed: FATAL:  28000: no pg_hba.conf entry, SSL encryption\n"
         "connection to server at \"h\" failed: FATAL:  28P01: password authentication failed for user \"u\"\n",
         "28P01", "password authentication failed for user \"u\""},
        {"FATAL:  53300: es gibt bereits zu viele Clients\n", "53300", "es gibt bereits zu viele Clients"},
        {"connection to server at \"127.0.0.1\", port 5432 failed: Connection refused\n"
         "\tIs the server running on that host and accepting TCP/IP connections?\n",
         nullptr, nullptr},
        {"timeout expired\n", nullptr, nullptr},
        {"server closed the connection unexpectedly\n\tThis probably means the server terminated abnormally\n", nullptr,
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QString code;
        QString message;
        EXPECT_EQ(ServerAnswer::refusalIn(QString::fromUtf8(c.text), &code, &message), c.code != nullptr);
        if (c.code) {
            EXPECT_EQ(code, QString::fromLatin1(c.code));
            EXPECT_EQ(message, QString::fromUtf8(c.message));
        }
    }
}

// A refusal's code says what kind of fault it is: one that waiting mends (no connection free, a
// server starting) or one it does not (a database that is not there); no answer cannot be reached.
TEST(ServerAnswerTest, TheKindOfFaultFollowsTheServersCode)
{
    const std::pair<ServerAnswer, DatabaseError::Fault> cases[] = {
        {{ServerAnswer::Outcome::Refused, QStringLiteral("53300"), {}}, DatabaseError::Fault::Unavailable},
        {{ServerAnswer::Outcome::Refused, QStringLiteral("57P03"), {}}, DatabaseError::Fault::Unreachable},
        {{ServerAnswer::Outcome::Refused, QStringLiteral("3D000"), {}}, DatabaseError::Fault::Own},
        {{ServerAnswer::Outcome::Refused, QStringLiteral("28P01"), {}}, DatabaseError::Fault::Own},
        {{ServerAnswer::Outcome::NoAnswer, {}, {}}, DatabaseError::Fault::Unreachable},
    };
    for (const auto &[answer, fault] : cases)
        EXPECT_EQ(answer.fault(), fault) << answer.sqlState.toStdString();
}

// Asked of the test cluster: a database it does not hold is refused with the server's code; one
// it holds takes the connection.
TEST(ServerAnswerTest, AServerGivesItsCodeWhenItRefuses)
{
    if (!testOnPostgres())
        GTEST_SKIP() << "a PostgreSQL server";
    QTemporaryDir dir;
    PostgresServer server = testPostgresServer();
    server.name = QStringLiteral("postgres");
    EXPECT_EQ(ServerAnswer::ask(DatabaseLocation::postgres(dir.path(), server), 5000).outcome,
              ServerAnswer::Outcome::Connected);
    server.name = QStringLiteral("no_such_club_database");
    const ServerAnswer answer = ServerAnswer::ask(DatabaseLocation::postgres(dir.path(), server), 5000);
    EXPECT_EQ(answer.outcome, ServerAnswer::Outcome::Refused) << answer.message.toStdString();
    EXPECT_EQ(answer.sqlState, QStringLiteral("3D000"));
    EXPECT_EQ(answer.fault(), DatabaseError::Fault::Own);
}

}  // namespace
