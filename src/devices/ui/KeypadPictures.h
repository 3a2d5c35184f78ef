#pragma once

#include <QWidget>

class DevicePagesModel;
class KeypadPage;
class QPushButton;

// The sixteen key pictures of the keypad page, laid out as the keypad reads (7 8 9 A / 4 5 6 B /
// 1 2 3 C / CLR 0 ENT DOT): red while showing the key last pressed; a click learns the code
// waiting for that key. Each picture is named after its key ("Key7Panel" ... "KeyDotPanel") and
// carries its key number in the property "tag".
class KeypadPictures : public QWidget {
    Q_OBJECT
public:
    KeypadPictures(DevicePagesModel &pages, KeypadPage &page, QWidget *parent = nullptr);

    QPushButton *picture(int keyNumber) const;

private:
    void paint();

    DevicePagesModel &m_pages;
    QPushButton *m_pictures[16] = {};
};
