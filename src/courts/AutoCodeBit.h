#pragma once

// The flag bits of a booking slot's AutoCode word (BOOKFILE "AutoCode1" .. "AutoCode10"), counted
// from 1: bit n has the value 2 to the power n - 1. Cancelling a booking clears the whole word.
enum class TAutoCodeBit : int {
    AutoLightsWanted = 1,     // the booking window: automatic lights for this booking
    TerminalSession = 2,      // AddSession: the slot is taken by a walk-in session
    AutoLightsHandled = 3,    // CheckAutoLights: the automatic session was started or refused
    BlockBooking = 4,         // the booking window: part of a block booking
    PenaltyChecked = 5,       // the penalty check has looked at the slot
    MinimumChargePosted = 6,  // the penalty check posted the minimum light charge
    PenaltyPosted = 7,        // the penalty check posted the unused-booking penalty
    ConfirmedAtTerminal = 8,  // AddLogRecord: confirmed at the terminal, no longer cancellable
};

// Whether the bit is set in an AutoCode word.
inline bool HasAutoCodeBit(int word, TAutoCodeBit bit)
{
    return (word & (1 << (int(bit) - 1))) != 0;
}

// The word with the bit set (or cleared); like every flag word written here, only its low byte.
inline int WithAutoCodeBit(int word, TAutoCodeBit bit, bool state = true)
{
    const int mask = 1 << (int(bit) - 1);
    return (state ? (word | mask) : (word & ~mask)) & 0xFF;
}
