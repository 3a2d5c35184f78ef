#pragma once

#include <QString>

// The progress window of the long database routines (archive, skeleton database, compaction):
// a caption, one line of text and an optional gauge. The window layer implements it; logic that
// runs without windows uses the null display.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    // Shows the window. `maximum` 0 hides the gauge; `width` 0 leaves the window's own width.
    virtual void open(const QString &caption, const QString &text, int maximum = 0, int width = 0) = 0;
    virtual void setText(const QString &text) = 0;
    // A gauge of 0..maximum (0 hides it).
    virtual void setMaximum(int maximum) = 0;
    virtual void setPosition(int position) = 0;
    virtual void close() = 0;
    // Offers "Cancel" from the next open on (a run that stops when asked); false takes it away.
    virtual void allowCancel(bool allow) { (void)allow; }
    // Whether "Cancel" was pressed since the window last opened.
    virtual bool cancelRequested() const { return false; }
};

// Shows nothing.
class NullProgressDisplay final : public ProgressDisplay {
public:
    void open(const QString &, const QString &, int, int) override {}
    void setText(const QString &) override {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void close() override {}
};
