#pragma once

#include <QString>
#include <QStringList>

// The parts of the log-on window that the terminal's logic works with.
enum class LogonItem {
    None,
    // The inputs, in the window's tab order.
    MemberNumberEdit,
    MemberPINEdit,
    MemberOptionsList,
    StartTimeEdit,
    DurationEdit,
    ExtraTimeEdit,
    OpponentPINEdit,
    PaymentEdit,
    NewPINCodeEdit,
    DummyEdit,  // takes the focus while a log-on ends
    // Labels, panels and lists.
    LogonLabel,  // the prompt
    DetailPanel,
    NameLabel,
    SubsBalanceLabel,
    LightBalanceLabel,
    OptionLabel,
    MemberFeeLabel,
    VisitorFeeLabel,
    TotalFeeLabel,
    StatusLabel,
    OptionsPanel,
    TimePanel,
    ExtraTimePanel,
    OpponentPINPanel,
    OpponentCountLabel,
    PaymentPanel,
    NewPINCodePanel,
    NewPINCodeLabel,
    ErrorPanel,
    ErrorLabel,
    RichEdit,
    FutureStatusListBox,
    MemberStatusListBox,
    KeypadPanel,
    ScrollKeyPanel,
    TestExceptPanel,
};

// What the terminal's logic asks of the log-on window. The window (CourtLogonForm) implements it
// and reports its events to the LogonController; tests give their own.
//
// Showing and hiding the window must reach LogonController::FormShow and FormHide, and every
// focus move the person makes (a mouse click into another input) LogonController::FocusChanged.
class LogonView {
public:
    virtual ~LogonView() = default;

    // Visible within the window (an input inside a hidden panel is not), also while the window
    // itself is hidden.
    virtual void setVisible(LogonItem item, bool visible) = 0;
    virtual bool isVisible(LogonItem item) const = 0;
    virtual void setEnabled(LogonItem item, bool enabled) = 0;
    virtual bool isEnabled(LogonItem item) const = 0;
    // The text of an input or a label. The start-time input gives its mask's blanks ("  :  " when
    // empty). Writing a text does not count as the person's input.
    virtual void setText(LogonItem item, const QString &text) = 0;
    virtual QString text(LogonItem item) const = 0;
    // A balance shown red and bold (true) or black and regular. The message label: an error
    // (true, red) or information for the member (false).
    virtual void setAlert(LogonItem item, bool alert) = 0;
    // Gives the input the keyboard focus (None: no input has it). An input entered anew has its
    // text selected, so typing replaces it; one that has the focus already keeps its cursor.
    virtual void setFocus(LogonItem item) = 0;
    // The lines of a list (option list, status lists).
    virtual void setLines(LogonItem item, const QStringList &lines) = 0;
    // The selected line of a list (-1: none), and selecting one.
    virtual int currentRow(LogonItem item) const
    {
        (void)item;
        return -1;
    }
    virtual void setCurrentRow(LogonItem item, int row)
    {
        (void)item;
        (void)row;
    }
    virtual void moveErrorPanel(int left, int top, int height) = 0;  // height < 0: unchanged
    // The club information on the right (text in a colour given as 0x00BBGGRR).
    // `font`: the text's font as Setup "Player Information Font" keeps it (empty: the window's own).
    virtual void setPlayerInformation(const QString &text, int color, const QString &font) = 0;

    // --- the window ---
    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual bool windowVisible() const = 0;
    // The window is the screen's active window.
    virtual bool isActiveForm() const = 0;
    // Brings the application and the window to the front and gives the window the focus.
    virtual void bringToFront() = 0;
    // Lets the application process its pending messages.
    virtual void processMessages() = 0;
};
