/*
 * Brings a window's frame inside a screen's available area, converting rectangles here and leaving
 * the arithmetic to the layout code.
 */
#include "app/qt/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/core/window_layout.h"

QPoint PlaceInside(const QRect& frame, const QRect& area) {
  QPoint place;
  layout::PlaceInside({frame.left(), frame.top(), frame.width(), frame.height()},
                      {area.left(), area.top(), area.width(), area.height()}, place.rx(), place.ry());
  return place;
}

void KeepOnScreen(QWidget* window) {
  // The frame includes the title bar and borders, and move() places that same frame, so the two
  // positions can be compared.
  const QRect frame = window->frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::screenAt(frame.topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QPoint place = PlaceInside(frame, screen->availableGeometry());
  if (place != frame.topLeft()) window->move(place);
}
