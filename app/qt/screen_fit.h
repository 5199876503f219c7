#pragma once
// Keeps the window on the screen: a fixed-size window laid out for one
// screen may not fit another (a smaller one, or a larger scale factor).
#include <QPoint>
#include <QRect>

// layout::PlaceInside on Qt's rectangles.
QPoint PlaceInside(const QRect& frame, const QRect& area);

class QWidget;

// Moves the window inside the available area of the screen it is on (or of
// the primary screen, when its position is on none).
void KeepOnScreen(QWidget* window);
