#pragma once

#include "platform/Hook.h"

#include <QString>

#include <atomic>
#include <map>

class MailConnection;
class MailQueue;
class MailRunView;
class SData;
class Station;

// The send run ("Send" on the EMails page): every waiting mail of the queue through the club's
// SMTP server, in batches of recipients, merged for its member, with its attachments; each row is
// stamped "Sent" once every batch of it was accepted. The connection, the transfers and the
// building of the messages run off the interface thread, so court control goes on meanwhile.
// Each mail is claimed before it is sent (MailClaims), so a run on another station at the same
// time never delivers it too.
//
// A mail delivered is never sent again because its stamp was slow: the stamp is written on a
// connection of its own off the interface thread, and tried again, with a growing pause, for as
// long as the database cannot be written (another station holding its write lock, a server
// gone). The mail stays claimed meanwhile, so no other station sends it; a run cancelled while
// it waits leaves it with this station's stamps still to write, which the next run writes first
// and never sends again.
//
// A mail whose sending was interrupted before its stamp (the program stopped after the server may
// have taken it) may have been sent: the next run holds it (MailClaims), names it and asks the
// operator whether to send it again; only her Yes sends it. Until then the EMails page shows it as
// "may have been sent" (MailQueue::MailState::MaybeSent).
class MailSender {
public:
    struct Hooks {
        // The run has reached a step of a mail ("claimed", "accepted" by the server, "stamped"):
        // the fault tests stop the program there.
        Hook<void(const QString &step, qint64 id)> ReachedStep{"ReachedStep", HookUse::Optional};
        auto all() { return listHooks(*this, ReachedStep); }
    };

    static const QString kNothingWaiting;  // "There are no emails waiting to be sent"
    static const QString kQuestion;        // "Are you sure you wish to send all outstanding emails?"
    static const QString kSentLine;        // the journal line of the stamp: "Sent successfully"
    // The pauses between two tries of a stamp: the first, doubled after each try, up to the longest.
    static constexpr int kFirstStampPauseMs = 250;
    static constexpr int kLongestStampPauseMs = 8000;
    // How a run ended: %1 the error.
    static const QString kNotConnected;
    // How a run ended: every email sent, or `sent` of `waiting` with what went wrong (`problems`,
    // each on a line of its own after the text).
    static QString AllSent(qsizetype sent);
    static QString SomeSent(qsizetype sent, qsizetype waiting, const QString &problems);
    static const QString kRoutineName;  // "EMail send", the run as a routine at work (StationRoutines)
    // The mails held as "may have been sent": %1 how many, %2 their "Id"s. The question whether
    // to send them again, and the line of one left held.
    static const QString kSendHeldQuestion;
    static const QString kHeldLine;  // %1: the "Id"

    MailSender(Station &station, SData &data, MailQueue &queue, MailConnection &connection, MailRunView &view);

    Hooks &hooks() { return m_hooks; }

    void SendBtnClick();
    // Asks the run in progress to stop after the transfer under way (which is aborted).
    void cancel() { m_cancel = true; }
    bool running() const { return m_running; }
    // The mails this station delivered whose stamp has not been written yet.
    int unstamped() const { return int(m_unstamped.size()); }

private:
    // A delivered mail's stamp: when it was delivered and its journal line.
    struct Stamp {
        double sentAt = 0;
        QString progressLine;
    };
    enum class Stamped {
        Written,  // the mail is stamped sent
        Lost,     // the claim was no longer this station's (taken over, or the row removed)
        Waits,    // not written yet: tried again by this run or the next
    };
    // Writes the stamp of a delivered mail, tried again while the database cannot be written,
    // until it is written, the run is cancelled, or a fault of another kind.
    Stamped writeStamp(qint64 id);

    Station &m_station;
    SData &m_data;
    MailQueue &m_queue;
    MailConnection &m_connection;
    MailRunView &m_view;
    Hooks m_hooks;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    std::map<qint64, Stamp> m_unstamped;
};
