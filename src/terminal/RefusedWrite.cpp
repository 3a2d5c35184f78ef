/*
 * Builds what the member and the logbook are told when a terminal write fails. Message picks the
 * member's text from the exception's type. Log writes one staff line whose prefix and bracketed
 * reason also depend on that type.
 */
#include "terminal/RefusedWrite.h"

#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Station.h"
#include "database/TariffPeriods.h"

namespace {

// A DatabaseError gives its message, followed by ": " and the detail when there is one; any other
// exception gives its what() text.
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

const QString kNotKnown = QStringLiteral(
    "It is not known whether this was saved: the club's database did not confirm it - please ask at the office "
    "before you try again");

bool NotKnown(const std::exception &cause)
{
    return dynamic_cast<const WriteOutcomeUnknown *>(&cause) != nullptr;
}

QString Message(const QString &what)
{
    return what + QStringLiteral(" - please try again");
}

QString Message(const QString &what, const std::exception &cause)
{
    // The checks run in this order: an undefined period first, then an outcome that is not known,
    // then the plain text asking the member to try again.
    if (dynamic_cast<const UndefinedTariffPeriod *>(&cause))
        return what + QStringLiteral(" - undefined period type for session, please see the office");
    if (NotKnown(cause))
        return kNotKnown;
    return Message(what);
}

void Log(const Station &station, int memberNo, const QString &what, const std::exception &cause)
{
    // The prefix follows NotKnown. For example, a refused write for member 12 reads "Terminal
    // write refused for member 12: " followed by the action words and the bracketed reason.
    station.AddLogbookEntryNow((NotKnown(cause) ? QStringLiteral("Terminal write not confirmed for member ")
                                                : QStringLiteral("Terminal write refused for member "))
                                   + QString::number(memberNo) + QStringLiteral(": ") + what + QStringLiteral(" [")
                                   + reason(cause) + u']',
                               kLogbookCategory);
}

}  // namespace RefusedWrite
