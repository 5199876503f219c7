// Draws the window's picture (260 x 120, a JPEG and a Windows bitmap) and
// the program's icon (32 x 32, 16 colours, a PNG and a Windows .ico) of a
// converter unit, and the same icon for the
// desktop's icon theme (PNG at 32, 64, 128 and 256 pixels, and SVG). Run once
// by hand:
//   kq-draw-pictures <resource folder> [<theme icon folder>]
// and commit the files it writes; the build only embeds or installs them.
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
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

// The 16-colour icon as a Windows .ico: one 32 x 32 image of 4 bits a pixel,
// its colour table, and the mask that leaves the transparent pixels out.
QByteArray IcoFile(const QImage& icon) {
  QByteArray out;
  const auto put16 = [&out](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
  const auto put32 = [&](quint32 v) { put16(quint16(v & 0xFFFF)); put16(quint16(v >> 16)); };
  const int size = 32;
  const int colourRow = size / 2;               // 4 bits a pixel, a multiple of 4 bytes
  const int maskRow = 4;                        // 1 bit a pixel, padded to 4 bytes
  const quint32 imageBytes = 40 + 16 * 4 + (colourRow + maskRow) * size;
  put16(0); put16(1); put16(1);                 // icon directory: one image
  out.append(char(size)).append(char(size)).append(char(16)).append(char(0));
  put16(1); put16(4); put32(imageBytes); put32(6 + 16);
  put32(40); put32(size); put32(size * 2);      // bitmap header: height counts the mask too
  put16(1); put16(4); put32(0); put32((colourRow + maskRow) * size);
  put32(0); put32(0); put32(16); put32(0);
  const QVector<QRgb> colours = icon.colorTable();
  for (int i = 0; i < 16; ++i) {
    const QRgb c = i < colours.size() ? colours[i] : 0;
    out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append(char(0));
  }
  for (int y = size - 1; y >= 0; --y) {         // rows bottom up
    for (int x = 0; x < size; x += 2) out.append(char((icon.pixelIndex(x, y) << 4) | icon.pixelIndex(x + 1, y)));
  }
  for (int y = size - 1; y >= 0; --y) {
    quint32 bits = 0;
    for (int x = 0; x < size; ++x) {
      if (icon.pixelIndex(x, y) == 0) bits |= 1u << (31 - x);  // index 0 is transparent
    }
    out.append(char(bits >> 24)).append(char(bits >> 16)).append(char(bits >> 8)).append(char(bits));
  }
  return out;
}

bool SaveFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The icon's drawing on a 64-unit square, for every size and for the SVG.
constexpr int kThemeUnits = 64;
void DrawThemeIcon(QPainter& p) { DrawUnit(p, QRectF(2, 12, 60, 40), true); }

QImage ThemeIcon(int size) {
  QImage icon(size, size, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / double(kThemeUnits), size / double(kThemeUnits));
  DrawThemeIcon(p);
  return icon;
}

// Writes what the icon's drawing uses (solid fills and outlines of paths,
// rectangles and ellipses) as SVG shapes, so that the scalable icon comes
// from the very same drawing as the pixel sizes.
class SvgEngine : public QPaintEngine {
 public:
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return User; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & DirtyPen) pen_ = state.pen();
    if (state.state() & DirtyBrush) brush_ = state.brush();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath& path) override {
    QString d;
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
      for (int i = 0; i < polygon.size(); ++i) {
        d += QStringLiteral("%1%2 %3 ").arg(i == 0 ? 'M' : 'L').arg(polygon[i].x()).arg(polygon[i].y());
      }
      d += QStringLiteral("Z ");
    }
    Shape(QStringLiteral("<path d=\"%1\"").arg(d.trimmed()));
  }
  void drawRects(const QRectF* rects, int count) override {
    for (int i = 0; i < count; ++i) {
      const QRectF& r = rects[i];
      Shape(QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"")
                .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    }
  }
  void drawEllipse(const QRectF& r) override {
    Shape(QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\"")
              .arg(r.center().x()).arg(r.center().y()).arg(r.width() / 2).arg(r.height() / 2));
  }
  const QString& Body() const { return body_; }

 private:
  void Shape(const QString& opening) {
    const QString fill = brush_.style() == Qt::NoBrush ? QStringLiteral("none") : brush_.color().name();
    const QString stroke = pen_.style() == Qt::NoPen ? QStringLiteral("none") : pen_.color().name();
    body_ += QStringLiteral("  %1 fill=\"%2\" stroke=\"%3\" stroke-width=\"%4\"/>\n")
                 .arg(opening, fill, stroke).arg(pen_.widthF());
  }
  QPen pen_;
  QBrush brush_;
  QString body_;
};

class SvgDevice : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine_; }
  const QString& Body() const { return engine_.Body(); }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight: return kThemeUnits;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 1;
    }
  }

 private:
  mutable SvgEngine engine_;
};

bool SaveThemeIcons(const QString& folder) {
  for (int size : {32, 64, 128, 256}) {
    if (!ThemeIcon(size).save(QStringLiteral("%1/kq-flash-%2.png").arg(folder).arg(size), "PNG")) return false;
  }
  SvgDevice device;
  {
    QPainter p(&device);
    DrawThemeIcon(p);
  }
  QFile svg(folder + "/kq-flash.svg");
  if (!svg.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const QString text = QStringLiteral(
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                           "viewBox=\"0 0 %1 %1\">\n%2</svg>\n")
                           .arg(kThemeUnits)
                           .arg(device.Body());
  return svg.write(text.toUtf8()) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  // The JPEG and PNG for the Qt window, a bitmap and an .ico for the Win32 one.
  const QImage picture = Picture();
  const QImage icon = Icon();
  bool ok = picture.save(folder + "/picture.jpg", "JPG", 90) && icon.save(folder + "/icon.png", "PNG") &&
            picture.convertToFormat(QImage::Format_RGB888).save(folder + "/picture.bmp", "BMP") &&
            SaveFile(folder + "/icon.ico", IcoFile(icon));
  if (!ok) std::fprintf(stderr, "kq-draw-pictures: cannot write into %s\n", argv[argc > 1 ? 1 : 0]);
  if (ok && argc > 2 && !SaveThemeIcons(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "kq-draw-pictures: cannot write into %s\n", argv[2]);
    ok = false;
  }
  return ok ? 0 : 1;
}
