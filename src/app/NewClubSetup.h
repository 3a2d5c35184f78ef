#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class Clock;
class StationApp;

// What a club made by tessoran-setup gets once its databases exist, done by the program's own
// routines on a station of its own (the master, without windows, loop or devices): the report
// dictionary filled, so "Add All Columns" and the column lists offer the club's fields from the
// first day; and, for the demo, its history (DemoHistory, run on the same station).
//
// Questions are answered Yes (the setup is the operator's own request); every message a routine
// shows is kept in messages() and an error fails the step that showed it.
class NewClubSetup {
public:
    // Opens the club of `folder` as its master station on `clock`, with `operatorName` as the
    // logged-on operator (level 0).
    NewClubSetup(const QString &folder, Clock &clock, const QString &operatorName);
    ~NewClubSetup();
    NewClubSetup(const NewClubSetup &) = delete;
    NewClubSetup &operator=(const NewClubSetup &) = delete;

    // False with *error when the club could not be opened.
    bool opened(QString *error) const;
    // Builds the report dictionary from the sources' fields ("Update Fields"). False with *error
    // when it could not be written.
    bool fillReportDictionary(QString *error);

    StationApp &app() const { return *m_app; }
    // The messages the routines showed so far; the errors among them.
    QStringList messages() const;
    QStringList errors() const;

private:
    class SetupDialogs;
    std::unique_ptr<SetupDialogs> m_dialogs;
    std::unique_ptr<StationApp> m_app;
    bool m_opened = false;
};
