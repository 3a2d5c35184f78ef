#pragma once

// The terminal's logic on the demo club with a window without widgets (FakeLogonView): a person
// types into the focused input and presses Enter or Esc.

#include "terminal/FakeLogonView.h"
#include "terminal/TerminalRig.h"

class LogonFixture : public TerminalRig {
protected:
    void SetUp() override
    {
        TerminalRig::SetUp();
        if (HasFatalFailure())
            return;
        openStation();
        view = std::make_unique<FakeLogonView>(*controller);
    }
    void TearDown() override
    {
        view.reset();
        TerminalRig::TearDown();
    }

    TLogonFlags &flags() { return controller->LogonFlags(); }
    SessionRequest &request() { return controller->request(); }

    // The first key of the player keypad opens the window; the number and PIN are then typed,
    // each ended with Enter (no PIN: the log-on waits at its PIN step).
    void keypadLogon(const QString &number, const QString &pin)
    {
        controller->KeypadLogon();
        view->type(number);
        view->enter();
        if (view->focus == LogonItem::MemberPINEdit && !pin.isEmpty()) {
            view->type(pin);
            view->enter();
        }
    }
    QString message() const
    {
        return view->visible(LogonItem::ErrorPanel) ? view->shownText(LogonItem::ErrorLabel) : QString();
    }
    bool loggedOn() { return flags().MemberNo > 0 && view->focus == LogonItem::MemberOptionsList; }

    // What the option menu does when the member picks a court without a session on it: the
    // start time and length are asked.
    void offerNewSession(int court)
    {
        TLogonFlags &f = flags();
        f.MenuLevel = station.parameters.NoOfCourts;
        f.Court = court;
        f.OpponentsRequired = station.courts[std::size_t(court - 1)].NoOfOpponents;
        controller->setText(LogonItem::OptionLabel, station.courts[std::size_t(court - 1)].CourtDesc);
        controller->setVisible(LogonItem::TimePanel, true);
        controller->setText(LogonItem::DurationEdit, QStringLiteral("40"));
        controller->Offer(LogonItem::StartTimeEdit);
        controller->ArmExit(LogonItem::StartTimeEdit);
        controller->CloseMemberOptions();
    }
    // The extra-time input offered for the member's running session `running` on `court`.
    void offerExtraTime(int court, const Dataset::Bookmark &running)
    {
        flags().Court = court;
        flags().UsageBookmark = running;
        controller->setVisible(LogonItem::ExtraTimePanel, true);
        controller->ArmExit(LogonItem::ExtraTimeEdit);
        controller->Offer(LogonItem::ExtraTimeEdit);
        controller->CloseMemberOptions();
    }
    // Types the start time and the length, each ended with Enter.
    void requestSession(const QString &start, const QString &minutes)
    {
        view->retype(start);
        view->enter();
        if (view->focus == LogonItem::DurationEdit) {
            view->retype(minutes);
            view->enter();
        }
    }

    std::unique_ptr<FakeLogonView> view;
};
