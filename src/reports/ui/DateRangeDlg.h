#pragma once

#include "platform/DateTime.h"

#include <QDialog>

class Clock;
class QDateEdit;
class QTimeEdit;

// The dialog "Set Time Range for Report": a start and an end, each a date and a time of day.
// Made on first use and kept, so the last range entered is shown again; starts at a week ago
// to today, both at 00:00. "Reset" (or a click on the background) sets yesterday to today, both
// at 06:00, and leaves the dialog open.
class DateRangeDlg : public QDialog {
    Q_OBJECT
public:
    DateRangeDlg(const Clock &clock, QWidget *parent = nullptr);

    // Shows the dialog modally; true with the range when confirmed with OK.
    bool execute(DateTime *start, DateTime *end);
    // The range the pickers show.
    DateTime startValue() const;
    DateTime endValue() const;
    // "Reset".
    void Button1Click();

    QDateEdit *StartDPick = nullptr;
    QTimeEdit *StartTPick = nullptr;
    QDateEdit *EndDPick = nullptr;
    QTimeEdit *EndTPick = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void setValues(DateTime start, DateTime end);
    const Clock &m_clock;
};
