#pragma once

struct LevelVisibility;

// What the user levels ask of the main window. The main window implements it; the defaults do
// nothing (a station without windows, the tests of the rules).
class UserLevelView {
public:
    virtual ~UserLevelView() = default;

    // Shows and hides the menu items, pages, fields, the PIN column and the panels as the value
    // says (every member of LevelVisibility names the component it decides).
    virtual void applyLevelVisibility(const LevelVisibility &visibility) { (void)visibility; }
    // Makes the Courts page the shown main page, as a program step: the page-change handling of
    // a person's click (configuration mode, the log-on button's focus) does not run.
    virtual void showCourtsPage() {}
    // The main page control takes the focus.
    virtual void focusMainPageControl() {}
    // Parks the mouse pointer (the kiosk's PositionMouse).
    virtual void PositionMouse() {}
    // Empties the status bar's loop-heartbeat panel.
    virtual void clearHeartbeatPanel() {}
    // Enables (true) or disables the menu items User, Reports, Export Data, Bulk eMail,
    // Utilities, Maintenance, About and Exit, the three member search fields (number, surname,
    // first name) and the main page control.
    virtual void setUserInterfaceEnabled(bool enabled) { (void)enabled; }
    // The office windows the operator opened follow a new user level at once: at the terminal
    // level (timed out or logged out) each closes, dropping changes not yet saved, since nobody is
    // there to answer for them and nothing may be written in the name of the terminal level; at an
    // office level the member form applies the level's rights.
    virtual void officeWindowsFollowLevel(int level) { (void)level; }
};
