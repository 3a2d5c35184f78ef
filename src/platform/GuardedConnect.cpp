/*
 * Holds the program's one slot-exception handler in a function-local static and hands exceptions
 * to it. setHandler returns the replaced handler so that a caller can restore it. handle names the
 * sender's class and calls the handler, or writes the exception's text to standard error when none
 * is installed.
 */
#include "platform/GuardedConnect.h"

#include <QMetaObject>
#include <QTextStream>

namespace {

SlotExceptions::Handler &installed()
{
    static SlotExceptions::Handler handler;
    return handler;
}

}  // namespace

namespace SlotExceptions {

Handler setHandler(Handler handler)
{
    Handler previous = std::move(installed());
    installed() = std::move(handler);
    return previous;
}

void handle(std::exception_ptr error, const QObject *sender)
{
    const QString senderClass = sender ? QString::fromLatin1(sender->metaObject()->className())
                                       : QStringLiteral("Application");
    // The outer try keeps handle from throwing whatever the error output raises.
    try {
        // An empty std::function tests false, so this runs only once a handler is installed.
        if (const Handler &handler = installed()) {
            handler(error, senderClass);
            return;
        }
        // No station yet (or any more): say so rather than lose it.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            QTextStream(stderr) << "tessoran: " << senderClass << ": " << e.what() << Qt::endl;
        } catch (...) {
            QTextStream(stderr) << "tessoran: " << senderClass << ": an exception" << Qt::endl;
        }
    } catch (...) {
        // The handler never raises.
    }
}

}  // namespace SlotExceptions
