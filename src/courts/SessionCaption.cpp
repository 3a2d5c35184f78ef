/*
 * Builds the three-line text of a court panel: opponents are looked up by member number and shown
 * by their initials, visitors as "Visitor", then joined with the shortened name and the start and
 * end times.
 */
#include "courts/SessionCaption.h"

#include "courts/ClubMember.h"

namespace {

const QString kVisitor = QStringLiteral("Visitor");

QString nameOf(const QSqlDatabase &db, int memberNo)
{
    const std::optional<ClubMember> m = ClubMember::Find(db, memberNo);
    return m ? m->Initials() : QString();
}

// A further opponent place: "+" and his name, or "+Visitor" for an empty place.
void addPlace(const QSqlDatabase &db, QString &text, int visitor)
{
    // A number above zero with no member found adds nothing, not even the "+".
    if (visitor > 0) {
        const std::optional<ClubMember> m = ClubMember::Find(db, visitor);
        if (m)
            text += u'+' + m->Initials();
    } else if (!text.contains(kVisitor)) {
        // "Visitor" appears once: empty places 1, 2 and 3 give just "Visitor".
        text += u'+' + kVisitor;
    }
}

}  // namespace

QString SessionCaption::Opponents(const QSqlDatabase &db, int noOfOpponents, int visitor1, int visitor2, int visitor3)
{
    QString text = visitor1 > 0 ? nameOf(db, visitor1) : kVisitor;
    if (noOfOpponents > 1)
        addPlace(db, text, visitor2);
    if (noOfOpponents > 2)
        addPlace(db, text, visitor3);
    return text;
}

QString SessionCaption::Text(const QString &name, const QString &opponents, DateTime start, DateTime end)
{
    // Names shorter than kNameLength are kept whole.
    return name.left(kNameLength) + u'\n' + opponents + u'\n' + start.toHHMM() + QStringLiteral(" to ") + end.toHHMM();
}
