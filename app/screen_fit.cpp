/*
 * Computes the nearest position at which a window's frame lies inside a screen's available area,
 * one axis at a time, and moves the window only if that differs from where it is.
 */
#include "app/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

// The start of a span of `length` that lies in [low, high) nearest to `start`.
int Nearest(int start, int length, int low, int high) {
  // This also keeps the clamp's upper bound from falling below its lower one, which std::clamp
  // does not allow.
  if (length >= high - low) return low;
  // A span of 300 starting at 900 in [0, 1000) moves to 700.
  return std::clamp(start, low, high - length);
}

}  // namespace

QPoint PlaceInside(const QRect& frame, const QRect& area) {
  // The ends are left plus width and top plus height because QRect's right() and bottom() are one
  // less.
  return {Nearest(frame.left(), frame.width(), area.left(), area.left() + area.width()),
          Nearest(frame.top(), frame.height(), area.top(), area.top() + area.height())};
}

void KeepOnScreen(QWidget* window) {
  const QRect frame = window->frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::screenAt(frame.topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QPoint place = PlaceInside(frame, screen->availableGeometry());
  if (place != frame.topLeft()) window->move(place);
}
