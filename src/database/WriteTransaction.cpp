#include "database/WriteTransaction.h"

#include "database/DatabaseError.h"
#include "database/DeferredStamps.h"
#include "database/EngineConnection.h"
#include "database/OpenWrites.h"
#include "database/SqlDialect.h"
#include "database/StatementCache.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString savepointName(int depth)
{
    return QStringLiteral("write_%1").arg(depth);
}

}  // namespace

WriteTransaction::WriteTransaction(QSqlDatabase db)
    : m_db(std::move(db)), m_dialect(SqlDialect::forDriver(m_db.driverName()))
{
    if (!m_db.isOpen())
        throw DatabaseError(QStringLiteral("The database connection is closed"));
    OpenWrites::checkOwn(m_db);
    const int depth = OpenWrites::depth(m_db) + 1;
    if (depth == 1) {
        if (m_dialect) {
            const QStringList begin = m_dialect->beginWrite();
            for (qsizetype i = 0; i < begin.size(); ++i) {
                try {
                    run(begin.at(i));
                } catch (...) {
                    // The lock was not had: the transaction begun before it ends here.
                    if (i > 0) {
                        QSqlQuery q(m_db);
                        q.exec(QStringLiteral("ROLLBACK"));
                    }
                    throw;
                }
            }
        } else if (!m_db.transaction()) {
            throw DatabaseError(QStringLiteral("The write cannot begin"), m_db);
        }
    } else {
        run(QStringLiteral("SAVEPOINT ") + savepointName(depth));
    }
    m_depth = depth;
    setDepth(depth);
    if (depth == 1)
        m_stamps = std::make_unique<DeferredStamps>(m_db);
}

WriteTransaction::~WriteTransaction()
{
    if (!m_finished) {
        try {
            rollback();
        } catch (...) {
        }
    }
}

void WriteTransaction::setDepth(int depth)
{
    OpenWrites::setDepth(m_db, depth);
}

bool WriteTransaction::active(const QSqlDatabase &db)
{
    return OpenWrites::active(db);
}

void WriteTransaction::exec(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    OpenWrites::checkNotLost(query.driver());
    if (!StatementCache::prepareQuery(query, sql))
        throw DatabaseError(QStringLiteral("The statement cannot be prepared"), query);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw DatabaseError(QStringLiteral("The statement failed"), query);
}

void WriteTransaction::run(const QString &sql)
{
    QSqlQuery q(m_db);
    // Savepoints come and go with every item of a long routine: kept prepared where the engine
    // prepares transaction statements.
    StatementCache *cache = m_dialect && m_dialect->preparesTransactionStatements() ? StatementCache::of(m_db.driver())
                                                                                    : nullptr;
    if (cache) {
        if (!cache->prepare(q, sql) || !q.exec())
            throw DatabaseError(QStringLiteral("The write cannot go ahead: ") + sql, q);
        q.finish();
        return;
    }
    if (!q.exec(sql))
        throw DatabaseError(QStringLiteral("The write cannot go ahead: ") + sql, q);
}

void WriteTransaction::commit()
{
    if (m_finished)
        return;
    try {
        if (m_depth == 1) {
            if (const std::unique_ptr<DeferredStamps> stamps = std::move(m_stamps))
                stamps->writeGathered();
            if (m_dialect) {
                checkStillOpen();
                run(QStringLiteral("COMMIT"));
            } else if (!m_db.commit())
                throw DatabaseError(QStringLiteral("The write cannot be committed"), m_db);
        } else {
            run(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(m_depth));
        }
    } catch (...) {
        rollback();
        throw;
    }
    m_finished = true;
    setDepth(m_depth - 1);
}

// A write can be over before its commit: SQLite rolls the whole of it back by itself when one of
// its statements meets a full or failing disk, and on PostgreSQL a write in which a statement
// failed commits nothing (its COMMIT answers ROLLBACK, without an error). Either would pass for a
// commit if the commit were simply sent. The statement that failed was passed over by a routine
// that took its failure for no harm to the write (a change stamp): what it met is not known
// here, and is not taken for a fault of the write's own rows, which would then never be tried
// again.
void WriteTransaction::checkStillOpen() const
{
    switch (engineTransaction(m_db.driver())) {
    case EngineTransaction::RolledBack:
        throw DatabaseError(QStringLiteral("The write cannot be committed"),
                            QStringLiteral("the database rolled it back by itself"), DatabaseError::Fault::Unavailable);
    case EngineTransaction::Failed:
        throw DatabaseError(QStringLiteral("The write cannot be committed"), QStringLiteral("a statement of it failed"),
                            DatabaseError::Fault::Unavailable);
    case EngineTransaction::Open:
        break;
    }
}

void WriteTransaction::rollback()
{
    if (m_finished)
        return;
    m_finished = true;
    setDepth(m_depth - 1);
    m_stamps.reset();  // the stamps go with the writes they belonged to
    if (m_depth == 1) {
        if (m_dialect) {
            QSqlQuery q(m_db);
            q.exec(QStringLiteral("ROLLBACK"));
        } else {
            m_db.rollback();
        }
    } else {
        const QString name = savepointName(m_depth);
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
        q.exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    }
}
