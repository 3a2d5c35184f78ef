#pragma once

// A wait in which this thread serves its events while something else goes on: a nested event loop
// (runOffThread, a report job), a loop of processEvents (Station::waitMilliSec), a question or a
// window shown modally. The waits of a thread are counted, so that what an event starts can tell
// whether it was started from inside the wait of a routine below it on the same thread
// (StationRoutines).
class EventWait {
public:
    EventWait() { ++depth(); }
    ~EventWait() { --depth(); }
    EventWait(const EventWait &) = delete;
    EventWait &operator=(const EventWait &) = delete;

    // How many waits of this thread are open now.
    static int level() { return depth(); }

private:
    static int &depth()
    {
        thread_local int waits = 0;
        return waits;
    }
};
