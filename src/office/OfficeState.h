#pragma once

// The run-time flags that the office's routines share on one station. One object per station,
// held next to the Station; the register rules, the audit trail, the categories and the later
// office routines (payments, end of day, balance posting, year end, maintenance, internet log)
// read and set them.
struct OfficeState {
    // The balance posting is running: a new member posted meanwhile gets no subscriptions raised.
    bool PostingBalances = false;
    // The database check is running: changing a member's category copies nothing.
    bool CheckingDatabase = false;
    // Changes of the audited money fields are written to the subscription ledger (cleared by the
    // outstanding-subscription routine for its run).
    bool AuditChanges = true;
    // The money fields' change handler does nothing (a routine that sets them itself).
    bool SuspendFinancialChange = false;

    // Automatic writers of member rows (session charges, terminal and internet payments,
    // reversals, penalties, balance markers) currently posting; see AutomaticMemberWrite.
    int AutomaticWriters = 0;
};

// Marks a member write that no person typed: while one lives, the post checks of the register
// (surname, gender, category, deleted member, numbers and PINs typed by hand) do not refuse the
// post, so money is never lost because a member lacks a gender or is marked deleted. The
// uniqueness of a changed member number or PIN and the audit rows still apply.
class AutomaticMemberWrite {
public:
    explicit AutomaticMemberWrite(OfficeState &state) : m_state(state) { ++m_state.AutomaticWriters; }
    ~AutomaticMemberWrite() { --m_state.AutomaticWriters; }
    AutomaticMemberWrite(const AutomaticMemberWrite &) = delete;
    AutomaticMemberWrite &operator=(const AutomaticMemberWrite &) = delete;

private:
    OfficeState &m_state;
};
