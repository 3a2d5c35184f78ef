#include "database/Station.h"

Station::Station(Clock &clock, Dialogs &dialogs) : m_clock(clock), m_dialogs(dialogs) {}

Station::~Station() = default;
