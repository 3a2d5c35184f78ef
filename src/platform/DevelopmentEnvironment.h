#pragma once

// Whether a development environment runs on this station, so that a developer's machine is left
// alone (the log-on window not kept on top, the database not compacted, mail left on the server).
// The stations run the program as a kiosk and no development environment is recognised on this
// platform, so the answer is always no.
class DevelopmentEnvironment {
public:
    static bool IDELoaded() { return false; }
};
