#pragma once

// The faults the engines report with codes of their own (a lock held past its wait, a failing
// or full disk), for the tests to plant where a write happens (RawConnection::refuseWrites). On
// SQLite a trigger cannot raise such a code itself: every connection of the test program gets the
// function tessoran_test_fault(code, text), which fails its statement with SQLite's result code
// `code`, as the engine would, whole rollback included.
void installSqliteTestFaults();
