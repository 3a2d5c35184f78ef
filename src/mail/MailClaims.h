#pragma once

#include <QSqlDatabase>
#include <QString>

#include <optional>

class MailQueue;
class Station;

// The send runs' claims on queued mails (EMails "Sending Station", "Sending Since"): a run takes a
// mail before it delivers it and gives it up with the "Sent" stamp, so two stations sending at
// once never deliver one mail twice.
//
// A claim is taken under the write lock and only from a mail that is still waiting and held by
// no other station. A claim left behind by a run that never finished (the program was killed or
// the PC went down mid-send) is taken over: at once by a run of the same station (a station runs
// one send at a time, so the claim cannot be a live one), and by any other station once it is
// older than kStaleAfterDays (one hour: far longer than one mail's transfer, which the SMTP client
// gives up on when it stalls for a minute). Taking over writes a line into the mail's "Progress",
// since its member may have had it already. A mail delivered whose stamp has not landed yet stays
// claimed, so no other station sends it meanwhile (MailSender keeps its own from sending it).
class MailClaims {
public:
    static constexpr double kStaleAfterDays = 1.0 / 24;

    enum class Outcome {
        Taken,  // this run holds the mail
        Held,   // another station's run is sending it
        Gone,   // sent or removed meanwhile
    };
    struct Claim {
        Outcome outcome = Outcome::Gone;
        // Held: the station sending it; Taken: the station whose unfinished claim was taken
        // over (empty for a mail nobody held).
        QString station;
    };

    MailClaims(Station &station, const MailQueue &queue, QSqlDatabase db);

    // Throws DatabaseError when the write lock or the row cannot be had.
    Claim take(qint64 id);
    // Stamps a mail this station holds as sent ("Sent" := sentAt, the journal line appended) and
    // ends the claim. False when the claim was no longer this station's (taken over, or the row
    // removed). Throws DatabaseError when the write cannot be had. Reads nothing of the station
    // but its name, so it may run on a connection of another thread.
    bool markSent(qint64 id, double sentAt, const QString &progressLine);
    // Ends the claim on a mail left waiting; `progressLine` is appended to its journal and
    // `toAddress` replaces its recipients when given. Throws DatabaseError.
    void release(qint64 id, const QString &progressLine = {}, const std::optional<QString> &toAddress = {});

private:
    Station &m_station;
    const MailQueue &m_queue;
    QSqlDatabase m_db;
};
