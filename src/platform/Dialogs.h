#pragma once

#include <QString>

// Every question and message to the user goes through this interface, so the logic never
// touches a widget and a test can answer for the user and read what would have been shown.
class Dialogs {
public:
    enum class Kind { Information, Warning, Error, Confirmation };
    enum class Answer { Yes, No, Cancel };

    virtual ~Dialogs() = default;
    virtual void message(Kind kind, const QString &text) = 0;
    // A Yes/No question; only Yes counts as consent.
    virtual Answer ask(const QString &text) = 0;

    void information(const QString &text) { message(Kind::Information, text); }
    void warning(const QString &text) { message(Kind::Warning, text); }
    void error(const QString &text) { message(Kind::Error, text); }
    bool confirm(const QString &text) { return ask(text) == Answer::Yes; }
};

// Shows nothing and answers No; for code paths that must never wait for a person.
class SilentDialogs final : public Dialogs {
public:
    void message(Kind, const QString &) override {}
    Answer ask(const QString &) override { return Answer::No; }
};
