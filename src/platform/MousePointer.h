#pragma once

#include <QPoint>

// The mouse pointer of the screen. Tests replace it to see where the pointer was put.
class MousePointer {
public:
    virtual ~MousePointer() = default;
    // Moves the pointer to a point in screen coordinates.
    virtual void setPos(const QPoint &global);
};
