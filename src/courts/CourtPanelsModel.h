#pragma once

#include "database/ConfigRecords.h"
#include "database/CourtNumbers.h"

#include <QObject>
#include <QString>
#include <functional>

// What the main window shows of the station's outputs and inputs: the ten court panels, the
// day/night panel, the three door panels, and the indicators and labels of the USB test page.
// The outputs, the lights rules and the doors write it; the window paints it when it changes.
class CourtPanelsModel : public QObject {
    Q_OBJECT
public:
    // The colours the panels and labels take (a panel's face, a label's text).
    enum class Colour { ButtonFace, InfoBackground, Yellow, Red, Lime, Blue, Green };

    struct Panel {
        bool visible = true;
        QString text;
        Colour colour = Colour::ButtonFace;
        bool operator==(const Panel &) const = default;
    };

    struct State {
        // Court1Panel .. Court10Panel, each with its active label in the same colour.
        CourtArray<Panel> CourtPanels;
        // "Day" on yellow or "Night" on the button face; shown while a day/night sensor exists.
        Panel DayNightPanel{false, {}, Colour::ButtonFace};
        // Access1Panel .. Access3Panel (doors A to C): lime while the door is open.
        IndexedArray<Panel, 1, 3> AccessPanels;
        // InputsUSBLabel: "Inputs" in blue, or "INPUTS DISABLED - none defined" in red.
        Panel InputsUSBLabel;
        // "[" + byte + "] " + its eight binary digits.
        QString Outputs0Label;
        QString Outputs1Label;
        QString InputsLabel;
        // The output indicators by output bit (their Tags): bits 1 to 8 of the first output byte
        // (MMLED1 .. MMLED8), 9 to 16 bits 1 to 8 of the second (MMLED17 .. MMLED24).
        IndexedArray<bool, 1, 16> OutputLEDs;
        // MMLED9 .. MMLED16: bits 1 to 8 of the input byte.
        IndexedArray<bool, 1, 8> InputLEDs;
        // The board's state where the output test reports it.
        Panel USBStatusLabel;
        Panel StatusPanel;
        bool operator==(const State &) const = default;
    };

    explicit CourtPanelsModel(QObject *parent = nullptr);

    const State &state() const { return m_state; }
    // Applies a change; changed() follows when anything differs.
    void update(const std::function<void(State &)> &change);
    // Shows the I/O board as missing: the label and the status panel in red. False when the label
    // says so already (nothing changed, nothing to log again).
    bool showBoardMissing(const QString &label, const QString &panelText);

Q_SIGNALS:
    void changed();

private:
    State m_state;
};
