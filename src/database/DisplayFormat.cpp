/*
 * Turns a field's stored value into the text that grids and reports show, choosing by the field's
 * kind. Numeric kinds go through a pattern of '0', '#', ',' and '.', with optional positive and
 * negative sections. Date-times go through named formats or a letter pattern read run by run.
 * Every other kind, and any value with an empty pattern, goes through FieldValue::toText. Null
 * values always give empty text, and date-times arrive as days that become a QDateTime before any
 * part is read.
 */
#include "database/DisplayFormat.h"

#include "database/FieldValue.h"
#include "platform/DateTime.h"
#include "platform/RoundDecimal.h"

#include <QDateTime>
#include <cmath>

QString DisplayFormat::format(const QVariant &value, FieldKind kind, const QString &pattern)
{
    if (value.isNull() || !value.isValid())
        return {};
    if (pattern.isEmpty())
        return FieldValue::toText(value, kind);
    // Bool, Text and Memo ignore their pattern and fall through to the plain text below.
    switch (kind) {
    case FieldKind::AutoInc:
    case FieldKind::Long:
    case FieldKind::Short:
    case FieldKind::Double:
        return formatNumber(value.toDouble(), pattern);
    case FieldKind::DateTime:
        return formatDateTime(value.toDouble(), pattern);
    case FieldKind::Bool:
    case FieldKind::Text:
    case FieldKind::Memo:
        break;
    }
    return FieldValue::toText(value, kind);
}

QString DisplayFormat::formatNumber(double value, const QString &patternIn)
{
    QString pattern = patternIn;
    bool negativeSection = false;
    const QStringList sections = patternIn.split(u';');
    // The negative section is used only for a negative value with a non-empty second section, so
    // "0.00;" formats negatives with the first section and a leading '-'.
    if (sections.size() > 1 && value < 0 && !sections.at(1).isEmpty()) {
        pattern = sections.at(1);
        negativeSection = true;
    } else {
        pattern = sections.at(0);
    }
    const int point = int(pattern.indexOf(u'.'));
    int required = 0;
    int optional = 0;
    if (point >= 0) {
        // Counts decimals: a '0' also makes every '#' before it required, so "0.#0" has two
        // required decimals and "#0.0##" has one required and two optional; the first other
        // character ends the count.
        for (int i = point + 1; i < pattern.size(); ++i) {
            if (pattern.at(i) == u'0')
                required += 1 + optional, optional = 0;
            else if (pattern.at(i) == u'#')
                ++optional;
            else
                break;
        }
    }
    const int decimals = required + optional;
    const bool grouping = pattern.left(point < 0 ? pattern.size() : point).contains(u',');
    // Under the negative section the magnitude is rounded and no '-' is added.
    double v = RoundDecimal(negativeSection ? std::fabs(value) : value, decimals);
    // Rounding a small negative such as -0.004 to two decimals leaves -0.0, which compares equal
    // to 0.0; assigning 0.0 clears its sign.
    if (v == 0.0)
        v = 0.0;  // no "-0.00"
    QString text = QString::number(std::fabs(v), 'f', decimals);
    if (optional > 0) {
        int cut = int(text.size());
        // Trailing zeros are cut back to the required decimals: 2.5 with "#0.0##" prints "2.500",
        // minLen is 3, and the text becomes "2.5"; with no required decimals a bare '.' is dropped
        // too.
        const int minLen = int(text.indexOf(u'.')) + 1 + required;
        while (cut > minLen && text.at(cut - 1) == u'0')
            --cut;
        text.truncate(cut);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (grouping) {
        int end = int(text.indexOf(u'.'));
        if (end < 0)
            end = int(text.size());
        // Works on the unsigned digits before any sign is added: "1234567.50" gets a comma at 4,
        // then one at 1, giving "1,234,567.50".
        for (int i = end - 3; i > 0; i -= 3)
            text.insert(i, u',');
    }
    // Leading zeros: "#0" gives at least one digit; a pattern without a '0' before the point
    // shows ".5" for "#.##".
    const QString intPart = pattern.left(point < 0 ? pattern.size() : point);
    if (!intPart.contains(u'0') && text.startsWith(QStringLiteral("0.")))
        text.remove(0, 1);
    if (v < 0 && !negativeSection)
        text.prepend(u'-');
    return text;
}

QString DisplayFormat::formatDateTime(double days, const QString &pattern)
{
    const DateTime dt(days);
    const QDateTime qdt = dt.toQDateTime();
    const QString p = pattern.trimmed().toLower();
    if (p == u"t")
        return qdt.toString(QStringLiteral("HH:mm"));
    if (p == u"tt")
        return qdt.toString(QStringLiteral("HH:mm:ss"));
    if (p == u"ddddd")
        return qdt.toString(QStringLiteral("dd/MM/yyyy"));
    if (p == u"c")
        return FieldValue::toText(days, FieldKind::DateTime);

    // The display formats' date letters, translated one run at a time.
    QString out;
    const QString &s = pattern;
    int i = 0;
    bool lastWasHour = false;
    while (i < s.size()) {
        const QChar c = s.at(i).toLower();
        int run = 1;
        // Letters are matched without case, so "DD" and "dd" form one run; a run longer than a
        // code needs still gives its longest form, e.g. "ddd" gives two-digit days and "yyy" a
        // four-digit year.
        while (i + run < s.size() && s.at(i + run).toLower() == c)
            ++run;
        switch (c.unicode()) {
        case 'd':
            out += run >= 2 ? qdt.toString(QStringLiteral("dd")) : QString::number(qdt.date().day());
            lastWasHour = false;
            break;
        case 'm':
            // "m" right after an hour means minutes.
            if (lastWasHour)
                out += run >= 2 ? qdt.toString(QStringLiteral("mm")) : QString::number(qdt.time().minute());
            else
                out += run >= 2 ? qdt.toString(QStringLiteral("MM")) : QString::number(qdt.date().month());
            lastWasHour = false;
            break;
        case 'y':
            out += run >= 3 ? qdt.toString(QStringLiteral("yyyy")) : qdt.toString(QStringLiteral("yy"));
            lastWasHour = false;
            break;
        case 'h':
            out += run >= 2 ? qdt.toString(QStringLiteral("HH")) : QString::number(qdt.time().hour());
            lastWasHour = true;
            break;
        case 'n':
            out += run >= 2 ? qdt.toString(QStringLiteral("mm")) : QString::number(qdt.time().minute());
            lastWasHour = false;
            break;
        case 's':
            out += run >= 2 ? qdt.toString(QStringLiteral("ss")) : QString::number(qdt.time().second());
            lastWasHour = false;
            break;
        default:
            out += s.mid(i, run);
            // A ':' or ' ' keeps an hour in force, so in "hh:mm" the "mm" gives minutes, while in
            // "dd/mm" it gives the month.
            if (c != u':' && c != u' ')
                lastWasHour = false;
            break;
        }
        i += run;
    }
    return out;
}
