/*
 * Gives each mail state a colour and installs a cell painter on a mail grid. The painter works out
 * each row's state from its Sent, Outgoing, Sending Station and Sending Since values through
 * MailQueue::stateOf.
 */
#include "mail/ui/MailGridColours.h"

#include "database/Dataset.h"
#include "database/ui/DataGrid.h"

QColor mailStateColour(MailQueue::MailState state)
{
    switch (state) {
    case MailQueue::MailState::Waiting:
        return QColor(Qt::blue);
    case MailQueue::MailState::MaybeSent:
        return QColor(192, 96, 0);
    case MailQueue::MailState::Sent:
        return QColor(Qt::darkGreen);
    case MailQueue::MailState::Received:
        break;
    }
    // Received, and any value outside the four states, falls through to purple.
    return QColor(128, 0, 128);
}

void paintMailGrid(DataGrid &grid)
{
    Dataset &mails = grid.dataset();
    // The dataset is captured by reference, so it must outlive the grid's painter.
    grid.cellColours = [&mails](int row, int, bool selected, QColor &text, QColor &background) {
        const auto value = [&](const char *field) {
            return mails.valueAt(row, mails.fieldByName(QString::fromLatin1(field)).index());
        };
        const QColor colour = mailStateColour(MailQueue::stateOf(value("Sent"), value("Outgoing").toBool(),
                                                                 value("Sending Station"), value("Sending Since")));
        // Colours swap on selection: white text on white background becomes the state colour
        // behind white text.
        text = selected ? QColor(Qt::white) : colour;
        background = selected ? colour : QColor(Qt::white);
        return true;
    };
}
