/*
 * Translates the fields' edit masks into the input masks of Qt's line editors, and reduces a short
 * date format to a fixed-width form. toInputMask maps each mask character to its line-editor
 * counterpart, escapes literals the editor would read as commands, and appends the blank
 * character; it never reads the keep-literals section.
 */
#include "database/EditMask.h"

#include <QLocale>

namespace {

// Characters that the line editor's masks treat as placeholders or commands.
bool isInputMaskSpecial(QChar c)
{
    static const QString special = QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\");
    return special.contains(c);
}

}  // namespace

QString EditMask::toInputMask(const QString &editMask)
{
    if (editMask.isEmpty())
        return {};
    const QStringList sections = editMask.split(u';');
    const QString mask = sections.value(0);
    // The blank is the first character of the third section, or a space when that section is
    // absent or empty.
    const QString blank = sections.size() > 2 && !sections.at(2).isEmpty() ? sections.at(2).left(1)
                                                                           : QStringLiteral(" ");
    QString out;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        switch (c.unicode()) {
        case '!':
            break;
        // The two editors read '0' and '9' the other way round, so these are swapped:
        // "!99/99/0000;1;_" becomes "00/00/9999;_".
        case '0':
            out += u'9';
            break;
        case '9':
            out += u'0';
            break;
        case 'L':
            out += u'A';
            break;
        case 'l':
            out += u'a';
            break;
        case 'A':
            out += u'N';
            break;
        case 'a':
            out += u'n';
            break;
        case 'C':
            out += u'X';
            break;
        case 'c':
            out += u'x';
            break;
        case '#':
            out += u'#';
            break;
        case '>':
            out += u'>';
            break;
        case '<':
            out += u'<';
            break;
        case '\\':
            // A lone trailing backslash has nothing to escape and is dropped.
            if (i + 1 < mask.size()) {
                ++i;
                out += u'\\';
                out += mask.at(i);
            }
            break;
        default:
            // A literal such as 'D' or 'H' would be a placeholder to the line editor, so it is
            // escaped.
            if (isInputMaskSpecial(c))
                out += u'\\';
            out += c;
        }
    }
    return out + u';' + blank;
}

QString EditMask::dateFormat(const QString &shortDateFormat)
{
    QString out;
    for (qsizetype i = 0; i < shortDateFormat.size();) {
        const QChar c = shortDateFormat.at(i);
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (i + run < shortDateFormat.size() && shortDateFormat.at(i + run).toLower() == lower)
            ++run;
        if (lower == u'd')
            out += QStringLiteral("dd");
        else if (lower == u'm')
            out += QStringLiteral("MM");
        else if (lower == u'y')
            out += run > 2 ? QString(run, QChar(u'y')) : QStringLiteral("yy");
        else if (!out.isEmpty() && !out.endsWith(u'/'))
            out += u'/';  // as in the date mask: every separator is one "/"
        i += run;
    }
    if (out.endsWith(u'/'))
        out.chop(1);
    return out;
}

QString EditMask::systemDateFormat()
{
    return dateFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
}

bool EditMask::nothingTyped(const QString &text)
{
    // Blanks such as '_' and literals such as '/' are neither letters nor digits; an empty text
    // also counts as nothing typed.
    for (QChar c : text)
        if (c.isLetterOrNumber())
            return false;
    return true;
}
