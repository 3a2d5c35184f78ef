#pragma once

#include "mail/MailQueue.h"

#include <QColor>

class DataGrid;

// The colour of a mail by its state: waiting mails blue, mails that may have been sent (their
// sending was interrupted) orange, sent ones dark green, received ones purple.
QColor mailStateColour(MailQueue::MailState state);

// The mail grid's painter (the EMails page and the member form's mail page): each row in its
// state's colour; a selected row in white on its colour.
void paintMailGrid(DataGrid &grid);
