#pragma once

#include <QString>
#include <functional>

class DevicePagesModel;
class SData;
class Station;
class StationKeyPads;
class UsbBoard;

// The keypad page of the configuration: shows which key of which keypad the last key press was,
// learns raw key codes (press a key on the keypad, then click its picture), and fills a keypad's
// codes with zeros ("Clear") or with the built-in codes of its wiring ("Default"). It works on
// the row of table KEYPADS that the page's grid stands on; every change is posted to that row,
// which reloads the keypads.
class KeypadPage {
public:
    static const QString kAssignQuestion;  // "Are you sure you want to assign this code ..."
    static const QString kAssigned;        // "Key code has been assigned!"
    static const QString kClearQuestion;
    static const QString kRibbonQuestion;
    static const QString kRibbonConfirmation;
    static const QString kDirectQuestion;
    static const QString kDirectConfirmation;

    KeypadPage(Station &station, SData &data, StationKeyPads &keyPads, UsbBoard &board, DevicePagesModel &pages);

    // Shows the key last pressed: paints its picture red and moves the grid to its keypad's row;
    // in configuration mode a code no keypad of this station has is listed as "Unassigned".
    // Called by the monitoring loop while the page is showing.
    void ShowKeyPress();
    // A click on the picture of key 1 to 16: with a code waiting to be learned, asks and writes
    // it into that key's column of the current row.
    void CursorBtnClick(int keyNumber);
    // "Clear": every code of the current row 0, after a question.
    void ClearKeypadBtnClick();
    // "Default": the built-in codes of the current row's keypad after the wiring questions.
    void DefaultBtnClick();
    // A double-click on the keypad trace list empties it.
    void KeyPadMemoDblClick();

private:
    bool onRow() const;
    void writeRow(const std::function<void()> &assign);

    Station &m_station;
    SData &m_data;
    StationKeyPads &m_keyPads;
    UsbBoard &m_board;
    DevicePagesModel &m_pages;
};
