#pragma once

#include "platform/ProgressDisplay.h"

#include <QObject>
#include <QString>

#include <functional>

// What a member at the terminal meets while the station finds out whether a write whose commit got
// no answer was saved (CommitOutcome): a line telling him to wait, and no key or touch of anyone
// served meanwhile (they are dropped, as keys are while the database is away), so nothing he
// presses runs inside the routine that waits. Court control goes on.
class MemberWait final : public QObject, public ProgressDisplay {
public:
    static const QString kWaitText;

    // `show` puts a text where the member reads his messages (an empty text takes it away); may
    // be empty.
    explicit MemberWait(std::function<void(const QString &text)> show = {});
    ~MemberWait() override;

    void open(const QString &caption, const QString &text, int maximum = 0, int width = 0) override;
    void setText(const QString &) override {}
    void setMaximum(int) override {}
    void setPosition(int) override {}
    void close() override;

    bool waiting() const { return m_waiting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const QString &text)> m_show;
    bool m_waiting = false;
};
