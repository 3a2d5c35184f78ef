#pragma once

#include <QObject>

class QLineEdit;

// A click into an edit-masked input that holds nothing typed yet puts the cursor at the input's
// start, where typing begins: Qt leaves it where the click fell, past the mask's blanks, and what
// is typed there goes nowhere.
class EmptyMaskCursor final : public QObject {
    Q_OBJECT
public:
    // Watches the input (the watcher goes with it); it acts only while the input has a mask.
    static void apply(QLineEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
