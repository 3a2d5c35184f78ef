#include "database/ServerProbe.h"

#include "database/DatabaseError.h"
#include "database/ServerAnswer.h"
#include "database/SqlDialect.h"

#include <QSqlDatabase>
#include <QThread>
#include <QUuid>

ServerProbe::ServerProbe(DatabaseLocation location) : m_location(std::move(location)) {}

ServerProbe::~ServerProbe()
{
    if (m_thread)
        m_thread->wait();
}

void ServerProbe::start()
{
    if (m_thread)
        return;
    m_thread.reset(QThread::create([this] { check(); }));
    m_thread->start();
}

void ServerProbe::check()
{
    if (m_location.isPostgres()) {
        // Both databases are schemas of one database on one server: one attempt says whether it
        // answers, with the server's code and reason when it refuses.
        const ServerAnswer answer = ServerAnswer::ask(m_location, DatabaseLocation::kConnectTimeoutSeconds * 1000);
        // Whether it lets the station write is found when the station opens its connections
        // again (within the window's deadline): a connection made here could meet a server that
        // hangs after this attempt, which nothing would cut.
        m_reachable = answer.outcome == ServerAnswer::Outcome::Connected;
        m_error = answer.message;
        m_sqlState = answer.sqlState;
        m_done.store(true, std::memory_order_release);
        return;
    }
    // A connection belongs to the thread that made it: this one is made, used and removed here.
    const QString name = QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool reachable = true;
    bool notWritable = false;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_location.driverName(), name);
        for (const DatabaseLocation::Which which : {DatabaseLocation::Which::Courts, DatabaseLocation::Which::Status}) {
            bool opened = false;
            try {
                m_location.openConnection(db, which);
                opened = true;
                // A file that opens only for reading (a folder that went read-only) is not back.
                SqlDialect::forDatabase(db)->checkWritable(db, QStringLiteral("The database cannot be written - ")
                                                                   + m_location.describe(which));
            } catch (const DatabaseError &e) {
                if (!opened || !e.databaseLocked()) {
                    reachable = false;
                    notWritable = opened;
                    error = e.detail().isEmpty() ? e.message() : e.message() + QLatin1Char(' ') + e.detail();
                }
            }
            db.close();
            if (!reachable)
                break;
        }
    }
    QSqlDatabase::removeDatabase(name);
    m_reachable = reachable;
    m_notWritable = notWritable;
    m_error = error;
    m_done.store(true, std::memory_order_release);
}
