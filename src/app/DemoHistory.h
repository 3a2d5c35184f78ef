#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class ManualClock;
class StationApp;

// A few weeks of a demo club's life, lived by the program's own routines on a master station
// whose clock runs from the club's making up to `until`, so that every balance matches its ledger
// and every report has something true to show:
//  - the yearly subscription raised for every member on the first morning ("Update Subs"), and
//    subscriptions paid in full or in part over the weeks; lights accounts topped up;
//  - courts booked at the terminal's booking sheet a couple of days ahead; a booked slot with
//    automatic lights lights itself and is charged, a member without them confirms his booking
//    at the terminal, and one booking is left unused (its penalty follows at the end of that day);
//  - walk-in sessions with an opponent, started, ended and charged by the session check;
//  - one session charge reversed by the operator;
//  - a member who joins (the register's new-member rules: number, PIN, subscription and joining
//    fee) and pays;
//  - mails: a welcome, reminders of unpaid subscriptions (sent), and one still waiting;
//  - every night the daily close (the penalty check, the monthly balance markers on the 1st) and
//    the master's heartbeat, so the club shows no down time.
// The last day stops at `until`; the booked slots after it stay for the program to run.
class DemoHistory {
public:
    // `app` is a master station opened on the club (NewClubSetup); `clock` is its clock, standing
    // at the club's making. The operator logged on is the one the office rows name.
    DemoHistory(StationApp &app, ManualClock &clock);
    ~DemoHistory();

    // Lives the days up to `until`. False with *error when a routine refused or failed (what was
    // written before stays).
    bool write(DateTime until, QString *error);

    // The joining member's name ("Grace Ingram").
    static const QString kNewMemberFirst, kNewMemberSurname;

private:
    struct Parts;
    struct Step {
        DateTime when;
        std::function<void()> run;
    };
    void day(int index, DateTime date, DateTime until);
    void office(int index);
    void bookAhead(int index, DateTime date);
    void sessionsOf(int index, DateTime date, std::vector<Step> &steps);
    void moveTo(DateTime when);
    void rollOver();
    int memberNo(const QString &surname) const;
    QString memberName(int memberNo) const;
    void lightsPayment(int memberNo, double amount);
    void subsPayment(int memberNo, double amount);
    void book(int memberNo, DateTime date, int startMinute, int court);
    void joinNewMember();
    void mail(int memberNo, const QString &subject, const QString &text, bool sent);
    void reverseLastCharge(int memberNo);
    void check(bool ok, const QString &what);

    StationApp &m_app;
    ManualClock &m_clock;
    std::unique_ptr<Parts> m_parts;
};
