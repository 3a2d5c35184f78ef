/*
 * The default pointer: hands the global screen position straight to QCursor.
 */
#include "platform/MousePointer.h"

#include <QCursor>

void MousePointer::setPos(const QPoint &global)
{
    QCursor::setPos(global);
}
