#pragma once

// Two pseudo-terminals joined by socat: the program opens `readerLink` as its serial port, the
// test writes the reader's bytes into `writerLink`. The writer stays open for the pair's life
// (closing a pseudo-terminal's last opener makes socat end the link). socat is ended by its
// process id when the pair goes, and by the system if the test program dies first.

#include "support/HangBound.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <functional>

class PseudoTerminalPair {
public:
    // Real time the pair waits for socat's links or for bytes to travel: a bound that catches a
    // hang, not a timing.
    static constexpr int kPatienceMs = kHangMs;

    PseudoTerminalPair(const QString &folder, int commNumber)
        : readerLink(folder + QStringLiteral("/tessoran-com") + QString::number(commNumber)),
          writerLink(folder + QStringLiteral("/writer") + QString::number(commNumber))
    {
        m_socat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // socat ends with the test program even when a failed test never reaches the destructor.
        m_socat.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + readerLink,
                                                QStringLiteral("pty,raw,echo=0,link=") + writerLink});
        if (!m_socat.waitForStarted(kPatienceMs))
            return;
        if (!waitUntil([this] { return QFileInfo::exists(readerLink) && QFileInfo::exists(writerLink); }))
            return;
        m_writer = ::open(writerLink.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY);
    }
    ~PseudoTerminalPair()
    {
        if (m_writer >= 0)
            ::close(m_writer);
        if (m_socat.state() != QProcess::NotRunning) {
            m_socat.kill();  // SIGKILL to socat's own process id
            m_socat.waitForFinished(kPatienceMs);
        }
    }
    PseudoTerminalPair(const PseudoTerminalPair &) = delete;
    PseudoTerminalPair &operator=(const PseudoTerminalPair &) = delete;

    bool ready() const { return m_writer >= 0; }

    // Writes the bytes as the reader would send them, in one write.
    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_writer, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Writes more bytes than the terminals buffer while the program goes on reading them (its
    // events are processed whenever the terminal is full), so neither side waits on the other.
    bool writeWhileReading(const QByteArray &bytes)
    {
        const int flags = ::fcntl(m_writer, F_GETFL);
        ::fcntl(m_writer, F_SETFL, flags | O_NONBLOCK);
        QElapsedTimer timer;
        timer.start();
        qsizetype done = 0;
        while (done < bytes.size() && timer.elapsed() <= kPatienceMs) {
            const ssize_t n = ::write(m_writer, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        ::fcntl(m_writer, F_SETFL, flags);
        return done == bytes.size();
    }

    // Processes the application's events until the condition holds; false when it never did.
    static bool waitUntil(const std::function<bool()> &condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > kPatienceMs)
                return false;
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        return true;
    }

    const QString readerLink;
    const QString writerLink;

private:
    QProcess m_socat;
    int m_writer = -1;
};
