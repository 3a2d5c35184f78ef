#pragma once

#include <QString>

// The small busy window that long steps (opening and closing the databases) show while they
// run: one line of text telling the current step. The window layer implements it with its
// progress dialog; logic that runs without windows uses the null indicator.
class BusyIndicator {
public:
    virtual ~BusyIndicator() = default;
    // Shows the window with the given text (or keeps it shown and changes the text).
    virtual void show(const QString &text) = 0;
    // Changes the text; shows nothing by itself.
    virtual void setText(const QString &text) = 0;
    virtual void hide() = 0;
};

// Shows nothing.
class NullBusyIndicator final : public BusyIndicator {
public:
    void show(const QString &) override {}
    void setText(const QString &) override {}
    void hide() override {}
};
