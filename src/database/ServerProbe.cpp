#include "database/ServerProbe.h"

#include "database/DatabaseError.h"
#include "database/ServerAnswer.h"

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
        // Both databases are schemas of one database on one server: one attempt says it, with
        // the server's code and reason when it refuses.
        const ServerAnswer answer = ServerAnswer::ask(m_location, DatabaseLocation::kConnectTimeoutSeconds * 1000);
        m_reachable = answer.outcome == ServerAnswer::Outcome::Connected;
        m_error = answer.message;
        m_sqlState = answer.sqlState;
        m_done.store(true, std::memory_order_release);
        return;
    }
    // A connection belongs to the thread that made it: this one is made, used and removed here.
    const QString name = QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool reachable = true;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_location.driverName(), name);
        for (const DatabaseLocation::Which which : {DatabaseLocation::Which::Courts, DatabaseLocation::Which::Status}) {
            try {
                m_location.openConnection(db, which);
            } catch (const DatabaseError &e) {
                reachable = false;
                error = e.detail().isEmpty() ? e.message() : e.message() + QLatin1Char(' ') + e.detail();
            }
            db.close();
            if (!reachable)
                break;
        }
    }
    QSqlDatabase::removeDatabase(name);
    m_reachable = reachable;
    m_error = error;
    m_done.store(true, std::memory_order_release);
}
