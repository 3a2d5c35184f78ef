#pragma once

#include <QApplication>
#include <exception>
#include <functional>

// The application object. Every event is dispatched inside a guard, so an exception that a
// window's handler raises reaches the application's exception handler instead of ending the
// program.
class TessoranApplication : public QApplication {
    Q_OBJECT
public:
    TessoranApplication(int &argc, char **argv);

    // Receives the exception and the class name of the object the event was meant for.
    std::function<void(std::exception_ptr error, const QString &senderClass)> exceptionHandler;

    bool notify(QObject *receiver, QEvent *event) override;
};
