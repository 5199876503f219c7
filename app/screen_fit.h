#pragma once
// Keeps the window on the screen: a fixed-size window laid out for one
// screen may not fit another (a smaller one, or a larger scale factor).
#include <QPoint>
#include <QRect>

// Where a window whose frame is `frame` goes so that it lies inside `area`:
// where it is when it fits there, else the nearest place that fits. A frame
// wider or taller than the area starts at the area's left or top edge, so
// that its title bar stays reachable.
QPoint PlaceInside(const QRect& frame, const QRect& area);

class QWidget;

// Moves the window inside the available area of the screen it is on (or of
// the primary screen, when its position is on none).
void KeepOnScreen(QWidget* window);
