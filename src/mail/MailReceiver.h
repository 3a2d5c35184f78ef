#pragma once

#include "mail/MailMime.h"
#include "platform/Hook.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class MailConnection;
class MailQueue;
class MailRunView;
class SData;
class Station;

// The receive run ("Receive" on the EMails page): every message of the club's POP3 mailbox is
// stored as a received EMails row (its first text part as the contents, its attachments in the
// mail's own folder under "Attachments", linked to the member whose address sent it) and then
// deleted on the server. A message already stored (byte for byte the same: some senders reuse
// a Message-ID for other messages) is not stored again but deleted; the database holds each
// message's digest once, so two stations receiving from one mailbox at the same time store it
// once. A message that cannot be stored stays on the server and is reported (logbook and a
// warning at the end); the run goes on with the next, and its closing line counts the messages
// stored. The connection, the transfers and the reading of the messages run off the interface
// thread; court control and the logbook go on.
//
// A message is stored whole or not at all: its attachments are written first into a folder set
// aside for it ("Receiving " + its digest + " " + the station), then its row, digest and list of
// attachments in one write, and only then are the files put in the mail's own folder. What a
// run that stopped half-way left (a folder set aside) is found at the start of the next run: put
// in place when its message's row was written, removed when it was not.
class MailReceiver {
public:
    static const QString kRoutineName;  // "EMail receive", the run as a routine at work (StationRoutines)

    struct Hooks {
        // The development environment runs on this station: only messages sent from the club's own
        // address are deleted.
        Hook<bool()> IDELoaded{"IDELoaded"};
        // The run has reached a step of message `i` ("retrieved", "set aside" its files, "written"
        // its row not yet committed, "stored", "filed" its files in place, "deleted" on the
        // server): the fault tests stop the program there.
        Hook<void(const QString &step, int i)> ReachedStep{"ReachedStep", HookUse::Optional};
        auto all() { return listHooks(*this, IDELoaded, ReachedStep); }
    };
    // The start of a folder of attachments set aside for a message not stored yet.
    static const QString kSetAsidePrefix;  // "Receiving "
    // A folder set aside by another station is its own business for this long (a run stores a
    // message within seconds): older, it was left by a run that stopped.
    static constexpr qint64 kSetAsideStaleSecs = 3600;

    MailReceiver(Station &station, SData &data, MailQueue &queue, MailConnection &connection, MailRunView &view);

    Hooks &hooks() { return m_hooks; }

    void ReceiveEMailButtonClick();
    void cancel() { m_cancel = true; }
    bool running() const { return m_running; }

    // Stores one message as a received EMails row: "Sent" and "Created" now, sender, recipients,
    // subject, the text, "Progress" ": Received", the attachments under attachDir in a folder
    // named by the row's Id and today's date, each with a safe name of its own (shortened to fit
    // the file system, its extension kept), and the member whose address sent it (without regard
    // to letter case). `key` is its Message-ID (or the mailbox's unique id); `digest` the SHA-256
    // of the message as the server gave it, which identifies it for the next runs. Returns the
    // new row's Id, or 0 when another station's run stored the message meanwhile (the digest is
    // unique: this run's write is refused and its files removed). Throws when the row or a file
    // could not be written; nothing of the message is then kept.
    qint64 SaveEMailInMessage(const QString &attachDir, const MailMime::Received &mail, const QString &key,
                              const QString &digest);
    // Finds the folders set aside under attachDir by runs that stopped half-way (this station's,
    // and other stations' older than kSetAsideStaleSecs): puts their files in the mail's own folder
    // when the message's row was written, and removes them when it was not. Each is said in the
    // logbook; one whose row cannot be read now is left for the next run. Returns how many were
    // put in place or removed.
    int TidySetAside(const QString &attachDir);
    // True when a received row holds a message with this digest (the same message, byte for byte).
    // Throws DatabaseError when the rows cannot be read.
    bool alreadyStored(const QString &digest) const;

private:
    // The folder set aside for a message's attachments by this station.
    QString setAsideFolder(const QString &attachDir, const QString &digest) const;
    // Moves the files of a folder set aside into the mail's own folder; false when it cannot.
    static bool fileAway(const QString &setAside, const QString &folder);

    Station &m_station;
    SData &m_data;
    MailQueue &m_queue;
    MailConnection &m_connection;
    MailRunView &m_view;
    Hooks m_hooks;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    int m_message = 0;  // the message of the run being stored (for ReachedStep); 0: none
};
