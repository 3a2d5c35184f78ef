#include "station/AppException.h"

#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/SData.h"
#include "database/Station.h"

#include <QThread>
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

QString demangled(const char *name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && plain ? plain.get() : name);
}

}  // namespace

AppException::AppException(Station &station) : m_station(station)
{
    sleep = [](int ms) { QThread::msleep(std::uint64_t(ms)); };
}

bool AppException::isSilent(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Abort &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString AppException::className(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return demangled(typeid(e).name());
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        return type ? demangled(type->name()) : QStringLiteral("Unknown");
    }
}

QString AppException::message(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

bool AppException::connectionLost(std::exception_ptr error) const
{
    if (!m_station.hasData())
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return m_station.data().noteFailure(e);
    } catch (...) {
        return false;
    }
}

void AppException::handle(std::exception_ptr error, const QString &senderClass)
{
    if (!error || isSilent(error))
        return;
    try {
        if (connectionLost(error)) {
            // The state the station lives through: the data module has said it once (the logbook
            // and the status bar) and looks for the database; no lines and no pause of its own.
        } else if (!m_installed) {
            m_station.dialogs().error(message(error));
        } else {
            const QString prefix = QStringLiteral("EXCEPTION - ");
            m_station.AddLogbookEntry(prefix + className(error), kCategory);
            m_station.AddLogbookEntry(prefix + message(error), kCategory);
            m_station.AddLogbookEntry(prefix + senderClass, kCategory);
            if (sleep)
                sleep(kPauseMs);
        }
        // Only an exception that ended the loop brings it back; a loop that still runs (the
        // exception came from work it dispatched) or has not started goes on by itself. Whether
        // the handler is removed (configuration mode, a dialog that shows refusals) changes only
        // how the error is shown: a station must never be left without its loop.
        if (m_hooks.loopEnded())
            m_hooks.reenterLoop();
    } catch (...) {
        // The handler never raises.
    }
}
