/*
 * Installs, at most once per line edit, a filter that moves the cursor to the start after a mouse
 * release when the edit has an input mask, nothing typed and no selection.
 */
#include "database/ui/EmptyMaskCursor.h"

#include "database/EditMask.h"

#include <QEvent>
#include <QLineEdit>

void EmptyMaskCursor::apply(QLineEdit *edit)
{
    // The check among direct children keeps repeated calls to one watcher, which is parented to
    // the edit.
    if (!edit || edit->findChild<EmptyMaskCursor *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    edit->installEventFilter(new EmptyMaskCursor(edit));
}

bool EmptyMaskCursor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && !edit->inputMask().isEmpty() && EditMask::nothingTyped(edit->text()) && !edit->hasSelectedText())
            edit->setCursorPosition(0);
    }
    // The release still reaches the edit.
    return QObject::eventFilter(watched, event);
}
