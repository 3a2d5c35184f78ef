#pragma once

#include <QString>

// The measures that need the program's windows (offscreen): the member form and a member's card
// at the terminal.
namespace Measures {

struct MemberFormFigures {
    double openMs = 0;   // SetupMemberForm on all pages, until its window is painted
    double closeMs = 0;  // closing it, until the events it caused are processed
    int sessions = 0;    // the shown member's court sessions
    bool ok = false;
};
// A master on the club with the member form joined as the program joins it, opened and closed on
// the member with the most court sessions: the medians of `runs`.
MemberFormFigures memberForm(const QString &club, int runs);

struct CardPathFigures {
    double toLogonMs = 0;  // the reader's frame written to its serial line, until the member is logged on
    double toRowMs = 0;    // the last key of the session request, until the session's row is written
    bool ok = false;
};
// A master on the club with its monitoring loop on its own timer, a card reader on a
// pseudo-terminal and the terminal's windows joined as the program joins them: a member's card
// is read, and on the option menu he asks for a session on a court now (the court, the start
// time and the length confirmed with Enter, as the keypad's keys, 300 ms apart as a person's
// quickest). The medians of `runs`, each on a court of its own.
CardPathFigures cardPath(const QString &club, int runs);

}  // namespace Measures
