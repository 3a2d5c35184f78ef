#include "app/ui/TessoranApplication.h"

#include "platform/GuardedConnect.h"

TessoranApplication::TessoranApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TessoranApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The class of the object the event was meant for stands for the sender.
        SlotExceptions::handle(std::current_exception(), receiver);
        return false;
    }
}
