#pragma once

#include "platform/Dialogs.h"

#include <QStringList>
#include <deque>

// Dialogs for tests: records every text shown and answers questions from a script
// (No once the script runs out).
class ScriptedDialogs final : public Dialogs {
public:
    struct Shown { Kind kind; QString text; };

    void message(Kind kind, const QString &text) override { shown.push_back({kind, text}); }
    Answer ask(const QString &text) override
    {
        shown.push_back({Kind::Confirmation, text});
        if (answers.empty())
            return Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.text;
        return out;
    }

    std::deque<Answer> answers;
    std::vector<Shown> shown;
};
