#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

class Station;

// Reads the data a person looks at again after a write that was committed. The write stands
// whatever happens here, so nothing of it may be reported as failed: what cannot be read just now
// (another station holds the database) is left to the next change check, which reads the tables
// stamped `stampIds` again, and the reason is logged and returned for the person to be told that
// the display lags behind. Empty when everything was read.
QString RefreshAfterCommit(Station &station, std::initializer_list<int> stampIds, const std::function<void()> &refresh);
