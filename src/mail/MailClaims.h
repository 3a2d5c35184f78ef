#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class MailQueue;
class QSqlQuery;
class Station;

// The send runs' claims on queued mails (EMails "Sending Station", "Sending Since"): a run takes a
// mail before it delivers it and gives it up with the "Sent" stamp, so two stations sending at
// once never deliver one mail twice.
//
// A claim is taken under the write lock and only from a mail that is still waiting and held by
// no other station. A claim left behind by a run that never finished (the program was killed or
// the PC went down mid-send, perhaps after the server had taken the mail) is found interrupted:
// at once by a run of the same station (a station runs one send at a time, so the claim cannot be
// a live one), and by any other station once it is older than kStaleAfterDays (one hour: far
// longer than one mail's transfer, which the SMTP client gives up on when it stalls for a
// minute). Such a mail may have been sent: it is held ("Sending Station" empty, "Sending Since"
// kept: when the interrupted sending began), with a line in its "Progress" that says so, and is
// not sent again until the operator asks for it (sendAgain). A mail delivered whose stamp has not
// landed yet stays claimed, so no other station sends it meanwhile (MailSender keeps its own from
// sending it).
class MailClaims {
public:
    static constexpr double kStaleAfterDays = 1.0 / 24;
    // The journal lines of a held mail: found interrupted (%1: the station that was sending it),
    // and sent again at the operator's word.
    static const QString kInterrupted;
    static const QString kSentAgain;

    enum class Outcome {
        Taken,      // this run holds the mail
        Held,       // another station's run is sending it
        Gone,       // sent or removed meanwhile
        MaybeSent,  // its sending was interrupted: it may have been sent, and waits for the operator
    };
    struct Claim {
        Outcome outcome = Outcome::Gone;
        // Held: the station sending it; MaybeSent: the station whose sending was interrupted (empty
        // when it was held before).
        QString station;
    };

    MailClaims(Station &station, const MailQueue &queue, QSqlDatabase db);

    // Throws DatabaseError when the write lock or the row cannot be had.
    Claim take(qint64 id);
    // Holds every waiting mail whose sending was interrupted (but those in `delivered`: this
    // station's mails whose stamps still wait), in one write, and returns the "Id"s of all mails
    // held, in "Id" order. Throws DatabaseError.
    QList<qint64> holdInterrupted(const QList<qint64> &delivered);
    // A held mail made waiting again, as the operator asked; false when it was no longer held.
    // Throws DatabaseError.
    bool sendAgain(qint64 id);
    // Stamps a mail this station holds as sent ("Sent" := sentAt, the journal line appended) and
    // ends the claim. False when the claim was no longer this station's (taken over, or the row
    // removed). Throws DatabaseError when the write cannot be had. Reads nothing of the station
    // but its name, so it may run on a connection of another thread.
    bool markSent(qint64 id, double sentAt, const QString &progressLine);
    // Ends the claim on a mail left waiting; `progressLine` is appended to its journal and
    // `toAddress` replaces its recipients when given. Throws DatabaseError.
    void release(qint64 id, const QString &progressLine = {}, const std::optional<QString> &toAddress = {});

private:
    // Holds a mail whose sending on `holder` was interrupted (inside the caller's write).
    void hold(QSqlQuery &q, qint64 id, const QString &holder);

    Station &m_station;
    const MailQueue &m_queue;
    QSqlDatabase m_db;
};
