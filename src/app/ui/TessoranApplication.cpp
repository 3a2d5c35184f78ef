#include "app/ui/TessoranApplication.h"

#include <QMetaObject>

TessoranApplication::TessoranApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TessoranApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString sender = receiver ? QString::fromLatin1(receiver->metaObject()->className())
                                        : QStringLiteral("Application");
        if (exceptionHandler) {
            try {
                exceptionHandler(std::current_exception(), sender);
            } catch (...) {
            }
        }
        return false;
    }
}
