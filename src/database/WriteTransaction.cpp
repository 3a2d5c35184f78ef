#include "database/WriteTransaction.h"

#include "database/CommitOutcome.h"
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

const QString WriteTransaction::kCutAndRolledBack =
    QStringLiteral("the connection to the database server broke while the write was being committed, and the "
                   "server did not keep it");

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
                    const bool last = i == begin.size() - 1;
                    const QString answer = run(begin.at(i), last ? m_dialect->writeTokenColumn() : -1);
                    if (last)
                        m_token = answer;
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

QString WriteTransaction::run(const QString &sql, int answerColumn)
{
    QSqlQuery q(m_db);
    // Savepoints come and go with every item of a long routine: kept prepared where the engine
    // prepares transaction statements.
    StatementCache *cache = m_dialect && m_dialect->preparesTransactionStatements() ? StatementCache::of(m_db.driver())
                                                                                    : nullptr;
    if (cache) {
        if (!cache->prepare(q, sql) || !q.exec())
            throw DatabaseError(QStringLiteral("The write cannot go ahead: ") + sql, q);
    } else if (!q.exec(sql)) {
        throw DatabaseError(QStringLiteral("The write cannot go ahead: ") + sql, q);
    }
    QString answer;
    if (answerColumn >= 0 && q.next())
        answer = q.value(answerColumn).toString();
    q.finish();
    return answer;
}

void WriteTransaction::commit()
{
    if (m_finished)
        return;
    bool commitSent = false;
    try {
        if (m_depth == 1) {
            if (const std::unique_ptr<DeferredStamps> stamps = std::move(m_stamps))
                stamps->writeGathered();
            if (m_dialect) {
                checkStillOpen();
                commitSent = true;
                run(QStringLiteral("COMMIT"));
            } else if (!m_db.commit())
                throw DatabaseError(QStringLiteral("The write cannot be committed"), m_db);
        } else {
            run(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(m_depth));
        }
    } catch (const DatabaseError &e) {
        rollback();
        // The COMMIT went out and its answer never came: the server may have kept the write.
        if (commitSent && e.serverUnreachable() && !m_token.isEmpty()) {
            settleCutCommit(e);
            return;
        }
        throw;
    } catch (...) {
        rollback();
        throw;
    }
    m_finished = true;
    setDepth(m_depth - 1);
}

void WriteTransaction::settleCutCommit(const DatabaseError &cut)
{
    const QString reason = cut.detail().isEmpty() ? cut.message() : cut.detail();
    const CommitOutcome::Awaited *awaited = CommitOutcome::Awaited::of(m_db);
    // Nobody waits on this write: its routine finds out for itself when it reads its state again.
    if (!awaited)
        throw WriteOutcomeUnknown(reason);
    switch (CommitOutcome::findOut(m_db, m_token, awaited->display(), awaited->lookForMs())) {
    case CommitOutcome::Verdict::Committed:
        return;
    case CommitOutcome::Verdict::RolledBack:
        throw DatabaseError(kCutAndRolledBack, reason, DatabaseError::Fault::Unreachable, cut.code());
    case CommitOutcome::Verdict::NotKnown:
        break;
    }
    throw WriteOutcomeUnknown(reason);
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
