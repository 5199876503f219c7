// Draws the window's picture (a JPEG of 260 x 120) and the program's icon
// (32 x 32, 16 colours) of a converter unit. Run once by hand:
//   kq-draw-pictures <folder>
// and commit the two files it writes; the build only embeds them.
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// A unit seen slightly from above: a grey case, a dark front plate with a
// USB socket, two optical sockets, status lights and the name plate.
void DrawUnit(QPainter& p, const QRectF& box, bool small) {
  const qreal depth = box.height() * 0.18;
  const QRectF front(box.left(), box.top() + depth, box.width() - depth, box.height() - depth);
  QPainterPath top;
  top.moveTo(front.topLeft());
  top.lineTo(front.left() + depth, box.top());
  top.lineTo(box.right(), box.top());
  top.lineTo(front.topRight());
  top.closeSubpath();
  QPainterPath side;
  side.moveTo(front.topRight());
  side.lineTo(box.right(), box.top());
  side.lineTo(box.right(), box.bottom() - depth);
  side.lineTo(front.bottomRight());
  side.closeSubpath();
  p.setPen(QPen(QColor(40, 40, 48), small ? 1 : 1.5));
  p.setBrush(QColor(196, 200, 206));
  p.drawPath(top);
  p.setBrush(QColor(128, 132, 140));
  p.drawPath(side);
  QLinearGradient face(front.topLeft(), front.bottomLeft());
  face.setColorAt(0, QColor(70, 74, 84));
  face.setColorAt(1, QColor(34, 36, 42));
  p.setBrush(small ? QBrush(QColor(10, 20, 130)) : QBrush(face));
  p.drawRect(front);

  const qreal u = front.height() / 10.0;
  // USB socket
  p.setBrush(QColor(220, 220, 220));
  p.drawRect(QRectF(front.left() + u, front.top() + 3.5 * u, 2.6 * u, 2.2 * u));
  p.setBrush(QColor(30, 30, 30));
  p.drawRect(QRectF(front.left() + 1.5 * u, front.top() + 4.2 * u, 1.6 * u, 0.8 * u));
  // two optical sockets
  for (int i = 0; i < 2; ++i) {
    const QPointF c(front.left() + (5.2 + 2.6 * i) * u, front.top() + 4.6 * u);
    p.setBrush(QColor(230, 190, 40));
    p.drawEllipse(c, 1.0 * u, 1.0 * u);
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(c, 0.4 * u, 0.4 * u);
  }
  // status lights
  const QColor lights[3] = {QColor(40, 220, 60), QColor(250, 160, 20), QColor(230, 40, 40)};
  for (int i = 0; i < 3; ++i) {
    p.setBrush(lights[i]);
    p.drawEllipse(QPointF(front.right() - (1.2 + 1.5 * i) * u, front.top() + 1.6 * u), 0.5 * u, 0.5 * u);
  }
  if (small) return;
  // name plate
  p.setPen(QColor(235, 235, 240));
  QFont font("DejaVu Sans", 1);
  font.setPixelSize(static_cast<int>(1.8 * u));
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRectF(front.left() + u, front.top() + 0.5 * u, front.width() * 0.6, 2.4 * u),
             Qt::AlignLeft | Qt::AlignVCenter, "KQ");
  font.setBold(false);
  font.setPixelSize(static_cast<int>(1.0 * u));
  p.setFont(font);
  p.drawText(QRectF(front.left() + u, front.top() + 7.0 * u, front.width() - 2 * u, 2 * u),
             Qt::AlignLeft | Qt::AlignVCenter, "USB      OPTICAL IN / OUT");
}

QImage Picture() {
  QImage image(260, 120, QImage::Format_RGB32);
  QLinearGradient sky(0, 0, 0, 120);
  sky.setColorAt(0, QColor(238, 242, 248));
  sky.setColorAt(1, QColor(176, 188, 206));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), sky);
  // the cable from the unit to the left edge
  p.setPen(QPen(QColor(50, 50, 50), 4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  QPainterPath cable;
  cable.moveTo(0, 100);
  cable.cubicTo(20, 100, 20, 68, 38, 68);
  p.drawPath(cable);
  DrawUnit(p, QRectF(34, 14, 210, 92), false);
  return image;
}

QImage Icon() {
  QImage art(32, 32, QImage::Format_ARGB32);
  art.fill(Qt::transparent);
  {
    QPainter p(&art);
    DrawUnit(p, QRectF(1, 6, 30, 20), true);
  }
  // 15 colours of the classic 16-colour palette, and transparency.
  const QVector<QRgb> palette = {
      qRgba(0, 0, 0, 0),   qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),
      qRgb(128, 128, 0),   qRgb(0, 0, 128),     qRgb(0, 128, 128), qRgb(128, 128, 128),
      qRgb(192, 192, 192), qRgb(255, 0, 0),     qRgb(0, 255, 0),   qRgb(255, 255, 0),
      qRgb(0, 0, 255),     qRgb(255, 128, 0),   qRgb(0, 255, 255), qRgb(255, 255, 255)};
  QImage icon(32, 32, QImage::Format_Indexed8);
  icon.setColorTable(palette);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QRgb c = art.pixel(x, y);
      if (qAlpha(c) < 128) {
        icon.setPixel(x, y, 0);
        continue;
      }
      int best = 1;
      long bestDistance = -1;
      for (int i = 1; i < palette.size(); ++i) {
        const long dr = qRed(c) - qRed(palette[i]), dg = qGreen(c) - qGreen(palette[i]),
                   db = qBlue(c) - qBlue(palette[i]);
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
          bestDistance = distance;
          best = i;
        }
      }
      icon.setPixel(x, y, static_cast<uint>(best));
    }
  }
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  const bool ok = Picture().save(folder + "/picture.jpg", "JPG", 90) &&
                  Icon().save(folder + "/icon.png", "PNG");
  if (!ok) std::fprintf(stderr, "kq-draw-pictures: cannot write into %s\n", argv[argc > 1 ? 1 : 0]);
  return ok ? 0 : 1;
}
