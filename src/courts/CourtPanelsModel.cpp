/*
 * Keeps one State for the window: each change is made on a copy, which replaces the held state and
 * emits changed() only when it differs, so the window repaints only on a real change.
 */
#include "courts/CourtPanelsModel.h"

CourtPanelsModel::CourtPanelsModel(QObject *parent) : QObject(parent)
{
    for (Panel &panel : m_state.CourtPanels)
        panel.colour = Colour::InfoBackground;
    for (Panel &panel : m_state.AccessPanels)
        panel.visible = false;
}

void CourtPanelsModel::update(const std::function<void(State &)> &change)
{
    State next = m_state;
    change(next);
    if (next == m_state)
        return;
    m_state = std::move(next);
    Q_EMIT changed();
}

bool CourtPanelsModel::showBoardMissing(const QString &label, const QString &panelText)
{
    // Only the label is compared, so a repeat report with a different panel text changes nothing
    // and returns false.
    if (m_state.USBStatusLabel.text == label)
        return false;
    update([&](State &s) {
        s.USBStatusLabel = {true, label, Colour::Red};
        s.StatusPanel = {true, panelText, Colour::Red};
    });
    return true;
}
