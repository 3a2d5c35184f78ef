#pragma once

#include <QApplication>

// The application object. The windows' slots are connected through connectGuarded, which hands
// what they throw to the station's exception handler; every event is dispatched inside a guard
// as well, so that an exception an event handler raises (a key press, a paint, a close) goes the
// same way instead of ending the program.
class TessoranApplication : public QApplication {
    Q_OBJECT
public:
    TessoranApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
