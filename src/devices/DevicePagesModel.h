#pragma once

#include "database/ConfigRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

// What the configuration's hardware pages show of the board, the keypads and the serial ports:
// the five trace lists, the sixteen key pictures of the keypad page, and the error mark of the status
// panel (the board's own texts go to CourtPanelsModel's USBStatusLabel and StatusPanel). The
// board and the keypad logic write it; the pages show it as it changes.
class DevicePagesModel : public QObject {
    Q_OBJECT
public:
    enum class Memo {
        IOMemo,       // I/O interface reports (configuration mode)
        MatrixMemo,   // key-matrix reports (configuration mode)
        KeyMemo,      // every decoded key with its count and slot (configuration mode)
        KeyPadMemo,   // keys with a caption, key learning and unassigned codes
        ComPortMemo,  // the serial ports' frames and decoded cards (configuration mode)
    };
    static constexpr int kMemoCount = 5;
    // A list keeps this many lines; older ones drop off the top.
    static constexpr int kMaxLines = 1000;

    explicit DevicePagesModel(QObject *parent = nullptr);

    const QStringList &lines(Memo memo) const { return m_lines[std::size_t(memo)]; }
    void add(Memo memo, const QString &line);
    void clear(Memo memo);

    // The status panel's error mark: set while it shows a read-back error (white on red); the
    // interface-active and key texts then leave it alone.
    bool statusPanelError() const { return m_statusPanelError; }
    void setStatusPanelError(bool error) { m_statusPanelError = error; }

    // The key pictures of the keypad page by key number (1 to 16): red while showing the key last
    // pressed, else the button face.
    bool keyPictureRed(int keyNumber) const { return m_red[keyNumber]; }
    void resetKeyPictures();
    void setKeyPictureRed(int keyNumber);

Q_SIGNALS:
    void lineAdded(DevicePagesModel::Memo memo, const QString &line);
    void memoCleared(DevicePagesModel::Memo memo);
    void keyPicturesChanged();

private:
    std::array<QStringList, kMemoCount> m_lines;
    bool m_statusPanelError = false;
    IndexedArray<bool, 1, 16> m_red{};
};
