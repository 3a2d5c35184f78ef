#include "database/DatabaseLocation.h"

#include "database/DatabaseError.h"
#include "database/ServerAnswer.h"
#include "database/SqliteDialect.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QUrl>

#include <libpq-fe.h>

#include <vector>

const QString DatabaseLocation::kSettingsFileName = QStringLiteral("Database.ini");
const QString DatabaseLocation::kCourtsFileName = QStringLiteral("Courts.db");
const QString DatabaseLocation::kStatusFileName = QStringLiteral("Status.db");
const QStringList DatabaseLocation::kSslModes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                                 QStringLiteral("prefer"),    QStringLiteral("require"),
                                                 QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

namespace {

const QString kGroup = QStringLiteral("Database");

// A value of the settings file that goes into libpq's connection text: printable, no quotes,
// backslashes or spaces (a host, a socket folder, a database or user name).
bool plainValue(const QString &value)
{
    for (const QChar c : value)
        if (c.isSpace() || c == u'\'' || c == u'\\' || c == u'"' || !c.isPrint())
            return false;
    return true;
}

// The settings file must be readable text: not empty, valid UTF-8, no control characters
// other than tabs and line ends.
void checkSettingsText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(
            QStringLiteral("The database settings %1 cannot be read: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw DatabaseError(
            QStringLiteral("The database settings %1 cannot be read: %2").arg(path, file.errorString()));
    if (bytes.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("The database settings %1 are empty").arg(path));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    bool plain = !decoder.hasError();
    for (qsizetype i = 0; plain && i < text.size(); ++i) {
        const QChar c = text.at(i);
        plain = !(c.category() == QChar::Other_Control && c != u'\t' && c != u'\n' && c != u'\r');
    }
    if (!plain)
        throw DatabaseError(QStringLiteral("The database settings %1 are not a text file").arg(path));
}

// A connection that could not be opened or set up: the engine's text, then where.
DatabaseError openError(const QSqlError &error, const QString &where, DatabaseError::Fault fault)
{
    return DatabaseError(error.text(), where, fault, error.nativeErrorCode());
}

}  // namespace

bool PostgresServer::parse(const QString &text, PostgresServer *server, QString *error)
{
    const QString t = text.trimmed();
    const qsizetype slash = t.lastIndexOf(u'/');
    PostgresServer s;
    QString hostPort = slash < 0 ? QString() : t.left(slash);
    s.name = slash < 0 ? QString() : t.mid(slash + 1);
    const qsizetype colon = hostPort.lastIndexOf(u':');
    bool portOk = true;
    if (colon >= 0) {
        s.port = hostPort.mid(colon + 1).toInt(&portOk);
        hostPort = hostPort.left(colon);
    }
    s.host = hostPort;
    if (s.name.isEmpty() || s.host.isEmpty() || !portOk || s.port < 1 || s.port > 65535 || !plainValue(s.host)
        || !plainValue(s.name)) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a PostgreSQL server and database (HOST:PORT/NAME).").arg(text);
        return false;
    }
    *server = s;
    return true;
}

DatabaseLocation DatabaseLocation::forFolder(const QString &folder)
{
    DatabaseLocation location;
    location.m_folder = folder;
    const QString path = QDir(folder).filePath(kSettingsFileName);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return location;
    // A settings file that is there but says nothing readable is an error, never "SQLite": the
    // folder of a PostgreSQL club may still hold the files of the club before its move.
    checkSettingsText(path);

    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw DatabaseError(QStringLiteral("The database settings %1 cannot be read").arg(path));
    settings.beginGroup(kGroup);
    const QString engine = settings.value(QStringLiteral("Engine")).toString().trimmed();
    if (engine.isEmpty())
        throw DatabaseError(QStringLiteral("The database settings %1 name no engine (SQLite or PostgreSQL)").arg(path));
    if (engine.compare(u"SQLite", Qt::CaseInsensitive) == 0)
        return location;
    if (engine.compare(u"PostgreSQL", Qt::CaseInsensitive) != 0)
        throw DatabaseError(QStringLiteral("The database settings %1 name an unknown engine \"%2\" "
                                           "(SQLite or PostgreSQL)")
                                .arg(path, engine));

    PostgresServer server;
    server.host = settings.value(QStringLiteral("Host")).toString().trimmed();
    bool portOk = true;
    const QString port = settings.value(QStringLiteral("Port")).toString().trimmed();
    if (!port.isEmpty())
        server.port = port.toInt(&portOk);
    server.name = settings.value(QStringLiteral("Name")).toString().trimmed();
    server.user = settings.value(QStringLiteral("User")).toString().trimmed();
    server.master = settings.value(QStringLiteral("Master")).toString().trimmed().toUpper();
    server.sslMode = settings.value(QStringLiteral("SslMode")).toString().trimmed().toLower();
    if (!server.sslMode.isEmpty() && !kSslModes.contains(server.sslMode))
        throw DatabaseError(QStringLiteral("The database settings %1 give an unknown SslMode \"%2\" (%3)")
                                .arg(path, server.sslMode, kSslModes.join(QStringLiteral(", "))));
    if (!portOk || server.port < 1 || server.port > 65535)
        throw DatabaseError(QStringLiteral("The database settings %1 give an invalid port \"%2\"").arg(path, port));
    if (server.name.isEmpty())
        throw DatabaseError(QStringLiteral("The database settings %1 name no database").arg(path));
    for (const QString &value : {server.host, server.name, server.user})
        if (!plainValue(value))
            throw DatabaseError(
                QStringLiteral("The database settings %1 hold an invalid name \"%2\"").arg(path, value));
    return postgres(folder, server);
}

DatabaseLocation DatabaseLocation::postgres(const QString &folder, const PostgresServer &server)
{
    DatabaseLocation location;
    location.m_engine = Engine::Postgres;
    location.m_folder = folder;
    location.m_server = server;
    return location;
}

QString DatabaseLocation::driverName() const
{
    return isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

QString DatabaseLocation::schemaName(Which which)
{
    return which == Which::Courts ? QStringLiteral("courts") : QStringLiteral("status");
}

QString DatabaseLocation::file(Which which) const
{
    return QDir(m_folder).filePath(which == Which::Courts ? kCourtsFileName : kStatusFileName);
}

QString DatabaseLocation::describe(Which which) const
{
    if (!isPostgres())
        return file(which);
    const QString host = m_server.host.isEmpty() ? QStringLiteral("localhost") : m_server.host;
    return QStringLiteral("postgresql://%1:%2/%3 (%4)")
        .arg(host)
        .arg(m_server.port)
        .arg(m_server.name, schemaName(which));
}

void DatabaseLocation::openConnection(QSqlDatabase &db, Which which, bool creating, int answerWithinMs) const
{
    if (db.isOpen())
        return;
    if (!isPostgres()) {
        const QString path = file(which);
        if (creating) {
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        } else {
            // The file must exist: SQLite would otherwise make an empty database in its place,
            // and a station started in the wrong folder would then report missing tables
            // instead of a missing database.
            db.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw"));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000;QSQLITE_OPEN_URI"));
        }
        if (!db.open())
            throw openError(db.lastError(), path, DatabaseError::faultOf(db.lastError(), db.driver()));
        // Other PCs may open the files over a share, where write-ahead logging does not work.
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=DELETE"))) {
            const QSqlError engineError = pragma.lastError();
            const DatabaseError error =
                openError(engineError, path, DatabaseError::faultOf(engineError, pragma.driver()));
            pragma.finish();
            db.close();
            if (SqliteDialect().damagedDatabase(engineError))
                throw DamagedDatabase(error.message(), error.detail(), error.fault(), error.code());
            throw error;
        }
        return;
    }

    db.setHostName(m_server.host);
    db.setPort(m_server.port);
    db.setDatabaseName(m_server.name);
    db.setUserName(m_server.user);
    // A server that does not answer must not hold a station for minutes: a connection is given
    // up after the time-out, and a silent one once three keep-alive probes 2 s apart after 5 s
    // of quiet go unanswered, or a send stays unacknowledged for 10 s. (The keep-alive options
    // apply to TCP; a socket folder on this PC needs none.)
    QString options = QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=5;keepalives_interval=2;"
                                     "keepalives_count=3;tcp_user_timeout=10000;application_name=%2")
                          .arg(kConnectTimeoutSeconds)
                          .arg(applicationName());
    if (!m_server.sslMode.isEmpty())
        options += QStringLiteral(";sslmode=") + m_server.sslMode;
    db.setConnectOptions(options);
    QElapsedTimer opening;
    opening.start();
    if (!db.open())
        throwRefusedOpen(db.lastError(), which,
                         answerWithinMs > 0 ? answerWithinMs - int(opening.elapsed()) : kConnectTimeoutSeconds * 1000);
    const QString schema = schemaName(which);
    QSqlQuery q(db);
    if (!creating) {
        q.prepare(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = ?"));
        q.addBindValue(schema);
        if (!q.exec() || !q.next()) {
            const DatabaseError error =
                q.lastError().isValid() && !q.lastError().text().trimmed().isEmpty()
                    ? openError(q.lastError(), describe(which), DatabaseError::faultOf(q.lastError(), q.driver()))
                    : DatabaseError(QStringLiteral("the database holds no club (schema \"%1\" is missing)").arg(schema),
                                    describe(which));
            q.finish();
            db.close();
            throw error;
        }
        q.finish();
    }
    // The schema name is one of our own two, never outside text. A write waits for another
    // station's lock as long as it would for an SQLite file's, then fails as "locked".
    if (!q.exec(QStringLiteral("SET search_path TO \"%1\"; SET lock_timeout = 1000; SET client_min_messages = warning; "
                               "SET statement_timeout = %2; SET idle_in_transaction_session_timeout = %3")
                    .arg(schema)
                    .arg(kStatementTimeoutMs)
                    .arg(kIdleTransactionTimeoutMs))) {
        const DatabaseError error =
            openError(q.lastError(), describe(which), DatabaseError::faultOf(q.lastError(), q.driver()));
        q.finish();
        db.close();
        throw error;
    }
}

// Why the server refused a connection: Qt's driver gives its text alone, so the server is asked
// once more with libpq itself, for its code (within `answerWithinMs`; none left: it did not
// answer in time). A server that refuses gives its reason and its SQLSTATE; one that does not
// answer, or takes the second attempt after all, cannot be reached just now.
void DatabaseLocation::throwRefusedOpen(const QSqlError &error, Which which, int answerWithinMs) const
{
    ServerAnswer answer;
    if (answerWithinMs > 0)
        answer = ServerAnswer::ask(*this, answerWithinMs);
    if (answer.refused())
        throw ConnectionRefused(answer.message, describe(which), answer.fault(), answer.sqlState);
    throw openError(error, describe(which), answer.fault());
}

void DatabaseLocation::setStationName(const QString &station)
{
    m_stationName = station;
}

QString DatabaseLocation::applicationName() const
{
    // A name that cannot go into the connection text as it is is left out: a computer name is
    // letters, digits, dashes, dots and underscores.
    static const QRegularExpression computerName(QStringLiteral("^[A-Za-z0-9._-]{1,40}$"));
    if (!computerName.match(m_stationName).hasMatch())
        return QStringLiteral("tessoran");
    return QStringLiteral("tessoran-") + m_stationName;
}

bool DatabaseLocation::serverIsLocal() const
{
    if (!isPostgres())
        return false;
    const QString host = m_server.host;
    if (host.isEmpty() || host.startsWith(u'/') || host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    if (!address.isNull())
        return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
    return host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) == 0
           || host.section(u'.', 0, 0).compare(QHostInfo::localHostName().section(u'.', 0, 0), Qt::CaseInsensitive)
                  == 0;
}

bool DatabaseLocation::write(QString *error) const
{
    const QString path = QDir(m_folder).filePath(kSettingsFileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    QString text = QStringLiteral("[Database]\n");
    if (isPostgres()) {
        text += QStringLiteral("Engine=PostgreSQL\n");
        text += QStringLiteral("Host=%1\n").arg(m_server.host);
        text += QStringLiteral("Port=%1\n").arg(m_server.port);
        text += QStringLiteral("Name=%1\n").arg(m_server.name);
        text += QStringLiteral("User=%1\n").arg(m_server.user);
        text += QStringLiteral("Master=%1\n").arg(m_server.master);
        if (!m_server.sslMode.isEmpty())
            text += QStringLiteral("SslMode=%1\n").arg(m_server.sslMode);
    } else {
        text += QStringLiteral("Engine=SQLite\n");
    }
    file.write(text.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    PrivateFiles::restrict(path);
    return true;
}
