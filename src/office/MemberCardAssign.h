#pragma once

#include "platform/Hook.h"

#include <QObject>
#include <QString>

class Dataset;
class SData;
class Station;

// A card read on the player's reader while the member form waits for one: the card's number
// becomes the shown member's member number or access number ("Use Access Number" decides), once
// the office has said yes. The monitoring loop only hands the card over (Take) and goes on; the
// question is asked after the loop's pass has ended, so courts, doors and the other jobs never
// wait for the person at the desk.
class MemberCardAssign : public QObject {
    Q_OBJECT
public:
    static const QString kAssignQuestion;  // %1: the number
    static const QString kMemberNumberNote;
    static const QString kAccessNumberNote;
    static const QString kAlreadyAssigned;  // %1: name, %2: his member number
    static const QString kAssignFailed;     // %1: the failure's message

    MemberCardAssign(Station &station, SData &data, QObject *parent = nullptr);

    // The member form shows its wait panel (true) or hides it.
    void setWaiting(bool waiting);
    bool waiting() const { return m_waiting; }

    // The loop hands over a player card while waiting: the card is kept for the question, the
    // wait ends (WaitEnded). Returns false (card not taken) when not waiting.
    bool Take(const QString &cardNumber);
    // Whether a taken card waits for its question.
    bool questionPending() const { return m_pending; }

    // Asks about the card taken (run after the loop's pass; the program schedules it itself) and
    // writes the number into the member row shown, through the register's post.
    void AskPending();

    // What the member form does for the assignment.
    struct Hooks {
        // The wait ended (the form hides its panel).
        Hook<void()> WaitEnded{"WaitEnded"};
        // Moves the member form's unsaved values into the row before it is posted.
        Hook<void()> CommitForm{"CommitForm"};
        auto all() { return listHooks(*this, WaitEnded, CommitForm); }
    };
    Hooks &hooks() { return m_hooks; }

private:
    Hooks m_hooks;
    QString keyField() const;

    Station &m_station;
    SData &m_data;
    bool m_waiting = false;
    bool m_pending = false;
    QString m_card;
    qint64 m_memberId = -1;
};
