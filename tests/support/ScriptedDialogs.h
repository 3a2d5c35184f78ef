#pragma once

#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <deque>
#include <functional>

#include <gtest/gtest.h>

// Dialogs for tests: records every text shown and answers questions from a script
// (No once the script runs out). A dialog is the window thread's: one asked for on another
// thread (a report's worker) fails the test.
class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        Kind kind;
        QString text;
    };

    void message(Kind kind, const QString &text) override
    {
        onWindowThread(text);
        shown.push_back({kind, text});
        if (whileShown)
            whileShown(text);
    }
    Answer ask(const QString &text) override
    {
        onWindowThread(text);
        shown.push_back({Kind::Confirmation, text});
        if (whileShown)
            whileShown(text);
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
    // Runs while a text is shown, before it is answered: the person takes his time (the test
    // makes the loop's passes meanwhile, as a dialog's own event loop would).
    std::function<void(const QString &text)> whileShown;

private:
    static void onWindowThread(const QString &text)
    {
        if (QCoreApplication::instance()) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread())
                << "shown off the window thread: " << text.toStdString();
        }
    }
};
