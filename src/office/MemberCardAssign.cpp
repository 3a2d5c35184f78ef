/*
 * Turns a card read while the member form waits into the shown member's member number or access
 * number. Take runs inside the monitoring loop: it ends the wait, keeps the card and the Id of the
 * club-list row shown, and queues AskPending on a zero-delay timer. AskPending runs after the
 * loop's pass. It checks that the same member is still shown and refuses a number another row
 * already holds. It then asks the office, posts any pending form edits, and writes the number
 * through the register's edit and post. m_pending, m_card and m_memberId carry the card between
 * the two calls.
 */
#include "office/MemberCardAssign.h"

#include "database/Abort.h"
#include "database/DatabaseError.h"
#include "database/Dataset.h"
#include "database/SData.h"
#include "database/SchemaNames.h"
#include "database/Station.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <limits>

const QString MemberCardAssign::kAssignQuestion =
    QStringLiteral("Do you want to assign the number %1 to this member? ");
const QString MemberCardAssign::kMemberNumberNote = QStringLiteral(
    "This number will be assigned to the MEMBER NUMBER field - the old membership number will be overwritten by "
    "this number!");
const QString MemberCardAssign::kAccessNumberNote = QStringLiteral(
    "This number will be assigned to the ACCESS NUMBER field - the old access number will be overwritten by this "
    "number!!");
const QString MemberCardAssign::kAlreadyAssigned =
    QStringLiteral("This number is already assigned to %1 [%2] - number must be unique for all members!");
const QString MemberCardAssign::kAssignFailed =
    QStringLiteral("Unable to assign number to member [Error: %1][Number cannot exceed 2147483647]");

MemberCardAssign::MemberCardAssign(Station &station, SData &data, QObject *parent)
    : QObject(parent), m_station(station), m_data(data)
{
}

// Only sets the flag; a card already taken and pending keeps its question.
void MemberCardAssign::setWaiting(bool waiting)
{
    m_waiting = waiting;
}

// Any MemberKeyField other than exactly "Access Number" selects Mem_No.
QString MemberCardAssign::keyField() const
{
    // Only the two fields a card may stand for.
    return m_station.parameters.MemberKeyField == QLatin1String("Access Number") ? Fld::Access_Number : Fld::Mem_No;
}

// Returns true whenever the form was waiting, even when the card is then dropped (a question
// already pending, or no active non-empty club list), so the loop treats it as used; in each of
// these cases the wait has ended.
bool MemberCardAssign::Take(const QString &cardNumber)
{
    if (!m_waiting)
        return false;
    m_waiting = false;
    m_hooks.WaitEnded();
    if (m_pending)
        return true;  // one question at a time: a second card is dropped
    const Dataset &members = m_data.ClublistTable();
    if (!members.isActive() || members.isEmpty())
        return true;
    m_pending = true;
    m_card = cardNumber.trimmed();
    m_memberId = members.fieldByName(Fld::Id).isNull() ? -1 : members.fieldByName(Fld::Id).asLong();
    // The zero-delay single shot runs AskPending once control is back in the event loop; with this
    // as context, the call is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this] { AskPending(); });
    return true;
}

void MemberCardAssign::AskPending()
{
    if (!m_pending)
        return;
    // Cleared before any check, so each taken card is asked about at most once, whichever path
    // returns.
    m_pending = false;
    // Copied because a later Take can replace m_card while the dialogs below wait.
    const QString card = m_card;
    Dataset &members = m_data.ClublistTable();
    // The question is about the member the form showed when the card came.
    if (!m_station.memberDetailsOpen || !members.isActive() || members.isEmpty()
        || members.fieldByName(Fld::Id).asLong() != m_memberId)
        return;
    Dialogs &dialogs = m_station.dialogs();
    const QString field = keyField();
    try {
        QSqlQuery q(m_data.ADOConnection());
        q.prepare(QStringLiteral("SELECT \"First\", \"Surname\", \"Mem_No\" FROM \"CLUBLIST\" WHERE \"%1\" = ? "
                                 "ORDER BY \"Id\" LIMIT 1")
                      .arg(field));
        // A card that reads as a number is bound as a number, so "00123" is compared as 123; other
        // text is bound as it stands.
        bool numeric = false;
        const double value = card.toDouble(&numeric);
        q.addBindValue(numeric ? QVariant(value) : QVariant(card));
        if (!q.exec())
            throw DatabaseError(q.lastError().text());
        if (q.next()) {
            // The initial and the surname: "X" and "Y" give "X Y"; trimmed so that an empty first
            // name leaves no leading space.
            const QString name = (q.value(0).toString().left(1) + u' ' + q.value(1).toString()).trimmed();
            dialogs.warning(kAlreadyAssigned.arg(name, QString::number(q.value(2).toLongLong())));
            return;
        }
    } catch (const DatabaseError &e) {
        dialogs.error(kAssignFailed.arg(e.message()));
        return;
    }
    if (!dialogs.confirm(kAssignQuestion.arg(card)
                         + (field == QLatin1String("Mem_No") ? kMemberNumberNote : kAccessNumberNote)))
        return;
    bool ok = false;
    // Parsed here but checked only in the try below, so an unusable card still lets the form's own
    // edits be saved first.
    const qlonglong number = card.toLongLong(&ok);
    // The form's unsaved values go into the row before the post below, so they are not lost by the
    // edit that writes the number.
    m_hooks.CommitForm();
    if (members.state() != Dataset::State::Browse) {
        // The person's own changes are saved first; refused, they stay as typed.
        try {
            members.post();
        } catch (const Abort &) {
            return;
        } catch (const std::exception &e) {
            dialogs.error(kAssignFailed.arg(QString::fromUtf8(e.what())));
            return;
        }
    }
    try {
        // Only 0 to 2147483647 fit: a card of 3000000000 is refused with kAssignFailed, whose text
        // states the limit.
        if (!ok || number < 0 || number > std::numeric_limits<qint32>::max())
            throw DatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(card));
        members.edit();
        members.fieldByName(field).setAsDouble(double(number));
        members.post();
    } catch (const Abort &) {
        // The register said why; the row keeps what is stored.
        if (members.state() != Dataset::State::Browse)
            members.cancel();
    } catch (const std::exception &e) {
        dialogs.error(kAssignFailed.arg(QString::fromUtf8(e.what())));
        // An edit left open by the failed write is cancelled, so the row shows what is stored.
        if (members.state() != Dataset::State::Browse)
            members.cancel();
    }
}
