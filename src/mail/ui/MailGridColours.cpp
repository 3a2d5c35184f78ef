#include "mail/ui/MailGridColours.h"

#include "database/Dataset.h"
#include "database/ui/DataGrid.h"

void paintMailGrid(DataGrid &grid)
{
    Dataset &mails = grid.dataset();
    grid.cellColours = [&mails](int row, int, bool selected, QColor &text, QColor &background) {
        const int sent = mails.fieldByName(QStringLiteral("Sent")).index();
        const int outgoing = mails.fieldByName(QStringLiteral("Outgoing")).index();
        const QColor colour = mails.valueAt(row, sent).isNull()       ? QColor(Qt::blue)
                              : mails.valueAt(row, outgoing).toBool() ? QColor(Qt::darkGreen)
                                                                      : QColor(128, 0, 128);
        text = selected ? QColor(Qt::white) : colour;
        background = selected ? colour : QColor(Qt::white);
        return true;
    };
}
