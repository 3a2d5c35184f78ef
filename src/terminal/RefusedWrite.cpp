#include "terminal/RefusedWrite.h"

#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"

namespace {

QString reason(const std::exception &cause)
{
    if (const auto *error = dynamic_cast<const DatabaseError *>(&cause))
        return error->detail().isEmpty() ? error->message() : error->message() + QStringLiteral(": ") + error->detail();
    // The table's rule gave the refused post up silently; what the engine said is gone with it.
    if (dynamic_cast<const Abort *>(&cause))
        return QStringLiteral("the database refused the write");
    return QString::fromUtf8(cause.what());
}

}  // namespace

namespace RefusedWrite {

QString Message(const QString &what)
{
    return what + QStringLiteral(" - please try again");
}

QString Message(const QString &what, const std::exception &cause)
{
    if (dynamic_cast<const UndefinedTariffPeriod *>(&cause))
        return what + QStringLiteral(" - undefined period type for session, please see the office");
    return Message(what);
}

void Log(const Station &station, int memberNo, const QString &what, const std::exception &cause)
{
    station.AddLogbookEntry(QStringLiteral("Terminal write refused for member ") + QString::number(memberNo)
                                + QStringLiteral(": ") + what + QStringLiteral(" [") + reason(cause) + u']',
                            kLogbookCategory);
}

}  // namespace RefusedWrite
