/*
 * Starts real SMTP and POP3 servers on the loopback address for the mail tests and lets a test
 * read back what they received. SmtpSink runs a Python script under /usr/bin/python3, takes the
 * port it chose from its first output line and parses the JSON-lines journal the script writes.
 * Dovecot builds a private configuration, passwd file and Maildir in a temporary folder, starts
 * dovecot in the foreground and waits for its POP3 greeting. Each class offers missing() to
 * explain why it cannot run, start() to set up the files the other calls read, and stop(), which
 * the destructor also calls. Both keep their files in a QTemporaryDir owned by the object.
 */
#pragma once

// Real mail servers on 127.0.0.1 for the mail tests, started by the tests themselves:
//  - SmtpSink: Debian's python3-aiosmtpd (tests/fixtures/mail/smtp-sink.py) run with
//    /usr/bin/python3 on a port the system picks; every accepted message lands in a journal.
//  - Dovecot: dovecot's POP3 service with a configuration, a passwd-file user and a Maildir of its
//    own in a temporary folder, on a free port.
// A test skips only when the server program is not installed (scripts/install-deps installs both).

#include "support/HangBound.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

class SmtpSink {
public:
    // One accepted message as recorded in the journal: the sender, the recipients and the message
    // bytes decoded from base64.
    struct Message {
        QString from;
        QStringList to;
        QByteArray data;
    };

    // Why the server cannot run here; empty when it can.
    static QString missing()
    {
        if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
            return QStringLiteral("/usr/bin/python3 is not installed");
        // Importing the module is the test for aiosmtpd; a probe that hangs or exits non-zero
        // counts as not installed.
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
        if (!finishedInTime(probe) || probe.exitCode() != 0)
            return QStringLiteral("python3-aiosmtpd is not installed (scripts/install-deps installs it)");
        return {};
    }

    ~SmtpSink() { stop(); }

    bool start(const QStringList &options = {})
    {
        // Stopping first lets start() be called again on a running sink; removing the journal
        // keeps messages from an earlier run out of messages().
        stop();
        m_journal = m_dir.filePath(QStringLiteral("journal.jsonl"));
        QFile::remove(m_journal);
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        // The script gets the journal path as its first argument, followed by any caller options.
        m_process.setArguments(QStringList{QStringLiteral(TESSORAN_FIXTURES "/mail/smtp-sink.py"), m_journal}
                               + options);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!startedInTime(m_process))
            return false;
        // The script prints the port it bound as its first line; each wait is bounded by kHangMs,
        // so a script that never prints makes start() fail rather than hang.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(kHangMs))
                return false;
        }
        // A line that is not a number yields 0, which counts as failure.
        port = m_process.readLine().trimmed().toInt();
        return port > 0;
    }
    void stop()
    {
        // Asks the process to end first and kills it only if it has not finished within five
        // seconds.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QList<Message> messages() const
    {
        // Reads the journal afresh on each call, one JSON object per non-empty line; a missing
        // journal gives an empty list and a line that is not valid JSON gives a Message with empty
        // fields.
        QList<Message> out;
        QFile f(m_journal);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            Message m;
            m.from = o.value(QStringLiteral("from")).toString();
            for (const auto &v : o.value(QStringLiteral("to")).toArray())
                m.to << v.toString();
            m.data = QByteArray::fromBase64(o.value(QStringLiteral("data")).toString().toLatin1());
            out << m;
        }
        return out;
    }

    // The port the sink listens on, set by start(); 0 until a start succeeds.
    int port = 0;

private:
    QTemporaryDir m_dir;
    QString m_journal;
    QProcess m_process;
};

class Dovecot {
public:
    static constexpr const char *kProgram = "/usr/sbin/dovecot";

    static QString missing()
    {
        if (!QFileInfo(QString::fromLatin1(kProgram)).isExecutable())
            return QStringLiteral("dovecot is not installed (scripts/install-deps installs dovecot-pop3d)");
        if (!QFileInfo(QStringLiteral("/usr/lib/dovecot/pop3")).exists())
            return QStringLiteral("dovecot's POP3 service is not installed (dovecot-pop3d)");
        // Root is required because the server switches to dovecot's own accounts.
        if (geteuid() != 0)
            return QStringLiteral("the POP3 test server switches to dovecot's own users and needs root");
        return {};
    }

    ~Dovecot() { stop(); }

    // Starts the server with one mailbox user.
    bool start(const QString &user, const QString &password)
    {
        // The mailbox files must belong to the dovecot account, so its ids are looked up first;
        // without that account start() fails.
        const passwd *pw = getpwnam("dovecot");
        if (!pw)
            return false;
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        const QString root = m_dir.path();
        ::chmod(root.toLocal8Bit().constData(), 0755);
        for (const char *sub : {"Maildir/new", "Maildir/cur", "Maildir/tmp"})
            QDir(root).mkpath(QStringLiteral("mail/") + QLatin1String(sub));
        // Every level of the mailbox path is handed to the dovecot account, not only the innermost
        // folders.
        for (const char *path : {"mail", "mail/Maildir", "mail/Maildir/new", "mail/Maildir/cur", "mail/Maildir/tmp"})
            owned(root + u'/' + QLatin1String(path));
        QFile passwdFile(root + QStringLiteral("/passwd"));
        passwdFile.open(QIODevice::WriteOnly);
        // One passwd-file line: the user, the password in the PLAIN scheme, then empty remaining
        // fields.
        passwdFile.write((user + QStringLiteral(":{PLAIN}") + password + QStringLiteral("::::::\n")).toUtf8());
        passwdFile.close();

        // freePort() releases its port before dovecot binds it, so another process can take it in
        // between; up to five attempts each pick a new port and rewrite the config, and a failed
        // attempt's output is kept for log().
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = freePort();
            writeConfig();
            m_process.setProgram(QString::fromLatin1(kProgram));
            // -F keeps dovecot in the foreground, so QProcess tracks the server process itself.
            m_process.setArguments({QStringLiteral("-F"), QStringLiteral("-c"), m_conf});
            m_process.start();
            // A process that cannot even start ends the attempts at once.
            if (!startedInTime(m_process))
                return false;
            if (answers())
                return true;
            m_output += QString::fromUtf8(m_process.readAllStandardError() + m_process.readAllStandardOutput());
            stop();
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // dovecot's own stop command, pointed at the same config, shuts the server down; a kill
        // follows if it has not ended within ten seconds.
        QProcess::execute(QString::fromLatin1(kProgram), {QStringLiteral("-c"), m_conf, QStringLiteral("stop")});
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Puts a message into the mailbox (as delivered mail, in "new").
    void deliver(const QByteArray &message)
    {
        // The serial and the process id make each file name unique within the mailbox; the serial
        // also raises the leading number.
        const QString name = QStringLiteral("%1.M%2P%3.test").arg(1700000000 + m_serial).arg(m_serial).arg(getpid());
        ++m_serial;
        const QString path = m_dir.path() + QStringLiteral("/mail/Maildir/new/") + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(message);
        f.close();
        // Delivered files must belong to the dovecot account so the server can read and move them.
        owned(path);
    }

    // Messages in the mailbox (new and seen).
    int messageCount() const
    {
        const QString root = m_dir.path() + QStringLiteral("/mail/Maildir/");
        // Maildir moves seen messages from new to cur, so counting both folders keeps a read but
        // undeleted message in the count.
        return int(QDir(root + QStringLiteral("new")).entryList(QDir::Files).size()
                   + QDir(root + QStringLiteral("cur")).entryList(QDir::Files).size());
    }

    QString log() const
    {
        QFile f(m_dir.path() + QStringLiteral("/dovecot.log"));
        // Output collected from failed start attempts comes first, then the server's log file if
        // it exists.
        return m_output + (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
    }

    int port = 0;

private:
    void owned(const QString &path) { ::chown(path.toLocal8Bit().constData(), m_uid, m_gid); }

    static int freePort()
    {
        // Port 0 lets the system choose a free port; the listener closes when probe goes out of
        // scope, which frees the port for dovecot.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    void writeConfig()
    {
        // %1 becomes the temporary folder and %2 the chosen port; the pop3s listener gets port 0
        // and POP3 listens only on 127.0.0.1.
        const QString d = m_dir.path();
        m_conf = d + QStringLiteral("/dovecot.conf");
        QFile f(m_conf);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(
            QStringLiteral("base_dir = %1/run\n"
                           "state_dir = %1/state\n"
                           "log_path = %1/dovecot.log\n"
                           "protocols = pop3\n"
                           "listen = 127.0.0.1\n"
                           "ssl = no\n"
                           "disable_plaintext_auth = no\n"
                           "auth_mechanisms = plain login\n"
                           "auth_failure_delay = 0\n"
                           "default_login_user = dovenull\n"
                           "default_internal_user = dovecot\n"
                           "first_valid_uid = 1\n"
                           "first_valid_gid = 1\n"
                           "mail_location = maildir:%1/mail/Maildir\n"
                           "pop3_uidl_format = %08Xu%08Xv\n"
                           "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %1/passwd\n}\n"
                           "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home=%1/mail\n}\n"
                           "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = %2\n  }\n"
                           "  inet_listener pop3s {\n    port = 0\n  }\n}\n")
                .arg(d)
                .arg(port)
                .toUtf8());
    }

    // Waits for the greeting of the new server (its start-up, not a timed behaviour), as long as
    // it runs and until the hang bound.
    bool answers()
    {
        // Each try waits up to one second to connect and three for the greeting; the short
        // waitForFinished paces the retries and lets the state check catch a server that has died,
        // which ends the wait at once.
        const QDeadlineTimer deadline(kHangMs);
        while (!deadline.hasExpired()) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (s.waitForConnected(1000) && s.waitForReadyRead(3000) && s.readAll().startsWith("+OK"))
                return true;
            m_process.waitForFinished(100);
        }
        return false;
    }

    QTemporaryDir m_dir;
    QString m_conf;
    QProcess m_process;
    // Standard output and error of failed start attempts, shown by log().
    QString m_output;
    // Owner given to the mailbox files, taken from the dovecot account by start().
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    // Counts deliveries so each delivered file gets a new name.
    int m_serial = 0;
};
