#pragma once

class Dataset;
class SData;

// The data-entry rules of table OPERATOR, attached to the data module's OperatorTable when
// constructed: a new row starts with a time-out of 90 s, the desktop lock on and level 1
// ("Superuser"); "LEVEL" takes only the operator levels 0 to 3 (level 0 is the one above
// "Superuser"; 4 is the terminal-only user, never an operator).
class OperatorRules {
public:
    static constexpr int kDefaultTimeout = 90;
    static constexpr int kDefaultLevel = 1;
    static constexpr int kLowestLevel = 0;
    static constexpr int kHighestLevel = 3;

    // Attaches the rules; they stay attached after this object is gone.
    explicit OperatorRules(SData &data);

    // Defaults of a new OPERATOR row.
    static void OperatorTableAfterInsert(Dataset &dataSet);
};
