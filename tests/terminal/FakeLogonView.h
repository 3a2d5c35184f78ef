/*
 * A widgetless log-on window that a LogonController drives in tests. The controller's calls land
 * in maps and public fields that the test reads back, and the test plays the person at the
 * terminal through type, retype, enter and escape, which call the controller's InputChanged and
 * ObjectKeyUp. The constructor registers this view with the controller and the destructor
 * unregisters it, so the controller must still exist when the view goes. showWindow and hideWindow
 * call FormShow and FormHide only when the shown state actually changes. An item's visibility
 * combines its own flag with that of the panel holding it.
 */
#pragma once

#include "terminal/LogonController.h"
#include "terminal/LogonView.h"

#include <Qt>
#include <map>

// A log-on window without widgets: remembers what the controller shows and reports the window's
// events as the real window does. Inputs inside a panel are visible while their panel is.
class FakeLogonView final : public LogonView {
public:
    explicit FakeLogonView(LogonController &controller) : m_controller(controller) { controller.setView(this); }
    ~FakeLogonView() override { m_controller.setView(nullptr); }

    void setVisible(LogonItem item, bool visible) override { m_visible[item] = visible; }
    // An item counts as visible only if its own flag is set, either recorded or from
    // defaultVisible, and, where panelOf names a panel, that panel is visible too. Panels map to
    // None, so the recursion stops after one step.
    bool isVisible(LogonItem item) const override
    {
        const auto own = m_visible.find(item);
        const bool self = own == m_visible.end() ? defaultVisible(item) : own->second;
        const LogonItem panel = panelOf(item);
        return self && (panel == LogonItem::None || isVisible(panel));
    }
    void setEnabled(LogonItem item, bool enabled) override { m_enabled[item] = enabled; }
    // An item that was never set counts as enabled.
    bool isEnabled(LogonItem item) const override
    {
        const auto it = m_enabled.find(item);
        return it == m_enabled.end() || it->second;
    }
    void setText(LogonItem item, const QString &text) override
    {
        // A start time that is only a colon after trimming is stored as kEmptyStartTime. A cleared
        // input and one never written then read back the same.
        m_texts[item] = (item == LogonItem::StartTimeEdit && text.trimmed() == QLatin1String(":"))
                            ? LogonController::kEmptyStartTime
                            : text;
    }
    QString text(LogonItem item) const override
    {
        const auto it = m_texts.find(item);
        if (it != m_texts.end())
            return it->second;
        // An unwritten start time reads as kEmptyStartTime; any other unwritten item reads as an
        // empty string.
        return item == LogonItem::StartTimeEdit ? LogonController::kEmptyStartTime : QString();
    }
    void setAlert(LogonItem item, bool alert) override { alerts[item] = alert; }
    void setFocus(LogonItem item) override { focus = item; }
    void setLines(LogonItem item, const QStringList &lines) override
    {
        // A new list clears the selection to -1, as replacing a list box's lines does.
        this->lines[item] = lines;
        rows[item] = -1;
    }
    int currentRow(LogonItem item) const override
    {
        const auto it = rows.find(item);
        return it == rows.end() ? -1 : it->second;
    }
    void setCurrentRow(LogonItem item, int row) override { rows[item] = row; }
    void moveErrorPanel(int left, int top, int height) override
    {
        errorLeft = left;
        errorTop = top;
        // A negative height moves the panel but keeps its last height; for example,
        // moveErrorPanel(10, 20, -1) changes left and top only.
        if (height >= 0)
            errorHeight = height;
    }
    void setPlayerInformation(const QString &text, int color, const QString &font) override
    {
        information = text;
        informationColor = color;
        informationFont = font;
    }
    void showWindow() override
    {
        // Repeated calls do nothing, so the controller gets exactly one FormShow per hide-to-show
        // change, and hideWindow mirrors this for FormHide.
        if (shown)
            return;
        shown = true;
        active = true;
        m_controller.FormShow();
    }
    void hideWindow() override
    {
        if (!shown)
            return;
        shown = false;
        active = false;
        m_controller.FormHide();
    }
    bool windowVisible() const override { return shown; }
    bool isActiveForm() const override { return shown && active; }
    // Only a shown window can become active; on a hidden one this leaves active false.
    void bringToFront() override { active = shown; }
    void processMessages() override {}

    // --- the person at the terminal ---
    // Types into the focused input.
    void type(const QString &keys)
    {
        // Typing onto the empty start time replaces the placeholder instead of appending to it.
        // The text is written directly, bypassing setText's colon rule, and the controller is then
        // told which input changed.
        m_texts[focus] = text(focus) == LogonController::kEmptyStartTime ? keys : text(focus) + keys;
        m_controller.InputChanged(focus);
    }
    // Replaces the focused input's text, as typing over a selected text does.
    void retype(const QString &keys)
    {
        m_texts[focus] = keys;
        m_controller.InputChanged(focus);
    }
    void enter() { m_controller.ObjectKeyUp(Qt::Key_Return); }
    void escape() { m_controller.ObjectKeyUp(Qt::Key_Escape); }
    bool visible(LogonItem item) const { return isVisible(item); }
    QString shownText(LogonItem item) const { return text(item); }

    // With focus still None, type and retype write to the None entry.
    LogonItem focus = LogonItem::None;
    bool shown = false;
    bool active = false;
    int errorLeft = 0;
    int errorTop = 0;
    int errorHeight = 0;
    QString information;
    int informationColor = 0;
    QString informationFont;
    std::map<LogonItem, bool> alerts;
    std::map<LogonItem, QStringList> lines;
    std::map<LogonItem, int> rows;  // the selected line of each list

private:
    static LogonItem panelOf(LogonItem item)
    {
        switch (item) {
        case LogonItem::MemberOptionsList:
            return LogonItem::OptionsPanel;
        case LogonItem::StartTimeEdit:
        case LogonItem::DurationEdit:
            return LogonItem::TimePanel;
        case LogonItem::ExtraTimeEdit:
            return LogonItem::ExtraTimePanel;
        case LogonItem::OpponentPINEdit:
        case LogonItem::OpponentCountLabel:
            return LogonItem::OpponentPINPanel;
        case LogonItem::PaymentEdit:
            return LogonItem::PaymentPanel;
        case LogonItem::NewPINCodeEdit:
        case LogonItem::NewPINCodeLabel:
            return LogonItem::NewPINCodePanel;
        case LogonItem::NameLabel:
        case LogonItem::SubsBalanceLabel:
        case LogonItem::LightBalanceLabel:
        case LogonItem::OptionLabel:
        case LogonItem::MemberFeeLabel:
        case LogonItem::VisitorFeeLabel:
        case LogonItem::TotalFeeLabel:
        case LogonItem::StatusLabel:
            return LogonItem::DetailPanel;
        case LogonItem::ErrorLabel:
            return LogonItem::ErrorPanel;
        default:
            return LogonItem::None;
        }
    }
    // Inputs and labels inside a panel are shown with it; panels, the PIN and the dummy input
    // start hidden, as in the window.
    static bool defaultVisible(LogonItem item) { return panelOf(item) != LogonItem::None; }

    LogonController &m_controller;
    std::map<LogonItem, bool> m_visible;
    std::map<LogonItem, bool> m_enabled;
    std::map<LogonItem, QString> m_texts;
};
