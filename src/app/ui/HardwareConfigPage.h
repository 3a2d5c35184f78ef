#pragma once

#include "platform/Hook.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>

class CourtPanelsModel;
class DataGrid;
class DevicePagesModel;
class Dialogs;
class GridPage;
class LedIndicator;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class SData;
class Station;

// The configuration's "Hardware" page: the weekday time switches (TIMERS), the digital inputs
// and outputs of every station (INPUTS, OUTPUTS), the serial ports with their trace (RS232), the
// card formats (CARDSET), the USB board's test page, the keypads with their key pictures
// (KEYPADS), the down times and the card reader errors.
//
// The USB and keypad pages call the board's part of the program through `hooks`; the board and
// the keypads write their traces into the memos.
class HardwareConfigPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { Timers, Inputs, Outputs, SerialDevices, ReaderFormats, USBInterface, KeyPads, DownTime, ReaderErrors };

    struct Hooks {
        Hook<void()> SetupClick{"SetupClick"};                 // "Setup": Init8255 and InitMatrix
        Hook<void(int command)> Button2Click{"Button2Click"};  // the four key-matrix tests, Tags 0 to 3
        Hook<void(int tag)> OutputLEDClick{"OutputLEDClick"};  // an output lamp, Tag = output bit 1 to 16
        Hook<void()> HardwarePageControlChange{"HardwarePageControlChange"};  // the USB page shown: lamps refreshed
        Hook<void()> ScreenSaveBtnClick{"ScreenSaveBtnClick"};                // "Activate Screen Saver"
        Hook<void()> Button6Click{"Button6Click"};                            // "Test Ext Application"
        Hook<void(int keyNumber)> CursorBtnClick{"CursorBtnClick"};           // a key picture, Tag = key number 1 to 16
        Hook<void()> ClearKeypadBtnClick{"ClearKeypadBtnClick"};
        Hook<void()> DefaultBtnClick{"DefaultBtnClick"};
        auto all()
        {
            return listHooks(*this, SetupClick, Button2Click, OutputLEDClick, HardwarePageControlChange,
                             ScreenSaveBtnClick, Button6Click, CursorBtnClick, ClearKeypadBtnClick, DefaultBtnClick);
        }
    };

    HardwareConfigPage(Station &station, SData &data, Dialogs &dialogs, QWidget *parent = nullptr);

    Hooks &hooks() { return m_hooks; }

    // The USB page's labels and lamps follow the court panels model (not owned; null: none).
    void bindPanels(CourtPanelsModel *panels);
    // The trace lists and the key pictures follow the board's and keypads' page model (not
    // owned; null: none).
    void bindDevicePages(DevicePagesModel *pages);
    // The keypad trace lists are cleared; with the keypad off both say so.
    void parametersLoaded();
    // A sub-page was shown.
    void HardwarePageControlChange();
    // The output and input byte labels empty (the window's creation).
    void clearByteLabels();

    QTabWidget *pages() const { return m_pages; }
    bool showing(Tab tab) const;
    DataGrid *grid(Tab tab) const;

    // The traces: the 8255 reports, the key matrix reports, the decoded keys, the keys of the
    // keypad page and the serial ports. A double click on the keypad and serial traces clears
    // them.
    QPlainTextEdit *IOMemo() const { return m_ioMemo; }
    QPlainTextEdit *MatrixMemo() const { return m_matrixMemo; }
    QPlainTextEdit *KeyMemo() const { return m_keyMemo; }
    QPlainTextEdit *KeyPadMemo() const { return m_keyPadMemo; }
    QPlainTextEdit *ComPortMemo() const { return m_comPortMemo; }

    // The key pictures (Key7Panel .. KeyDotPanel) by key number 1 to 16.
    QPushButton *KeyPicture(int keyNumber) const;
    // All key pictures back to the button face; one key red.
    void resetKeyPictures();
    void markKeyPicture(int keyNumber);

    LedIndicator *OutputLED(int tag) const;  // Tag 1 to 16
    LedIndicator *InputLED(int bit) const;   // bit 1 to 8
    QLabel *USBStatusLabel() const { return m_usbStatus; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *usbPage();
    QWidget *keypadPage();
    void applyPanels();
    QPlainTextEdit *memoOf(int memo) const;
    void showDevicePages();

    Station &m_station;
    SData &m_data;
    Dialogs &m_dialogs;
    Hooks m_hooks;
    QPointer<CourtPanelsModel> m_panels;
    QPointer<DevicePagesModel> m_devicePages;
    QTabWidget *m_pages;
    std::array<GridPage *, 9> m_grids{};
    QPlainTextEdit *m_ioMemo = nullptr;
    QPlainTextEdit *m_matrixMemo = nullptr;
    QPlainTextEdit *m_keyMemo = nullptr;
    QPlainTextEdit *m_keyPadMemo = nullptr;
    QPlainTextEdit *m_comPortMemo = nullptr;
    std::array<QPushButton *, 16> m_keys{};
    std::array<LedIndicator *, 16> m_outputLeds{};
    std::array<LedIndicator *, 8> m_inputLeds{};
    QLabel *m_usbStatus = nullptr;
    QLabel *m_inputsUsb = nullptr;
    QLabel *m_outputs0 = nullptr;
    QLabel *m_outputs1 = nullptr;
    QLabel *m_inputs = nullptr;
};
