// tavrix_icon_render SOURCE.svg OUTPUT.png SCALE
//
// Renders an SVG image source to a PNG of (its own width and height) x SCALE
// pixels with a transparent background. The app's images are drawn in logical
// units and shipped at the design's density (3x), as the screens expect.
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <cmath>
#include <cstdio>

namespace {

int Fail(const char* what, const char* path) {
  std::fprintf(stderr, "tavrix_icon_render: %s: %s\n", what, path);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tavrix_icon_render SOURCE.svg OUTPUT.png SCALE\n");
    return 2;
  }
  bool scaleOk = false;
  const double scale = QByteArray(argv[3]).toDouble(&scaleOk);
  if (!scaleOk || scale <= 0 || scale > 16) return Fail("bad scale", argv[3]);

  QSvgRenderer renderer;
  if (!renderer.load(QString::fromLocal8Bit(argv[1])) || !renderer.isValid())
    return Fail("cannot read the SVG", argv[1]);
  const QSizeF logical = renderer.defaultSize();
  if (logical.isEmpty()) return Fail("the SVG has no width and height", argv[1]);

  const QSize pixels(static_cast<int>(std::lround(logical.width() * scale)),
                     static_cast<int>(std::lround(logical.height() * scale)));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }

  QSaveFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly)) return Fail("cannot write", argv[2]);
  if (!image.save(&out, "PNG") || !out.commit()) return Fail("cannot write", argv[2]);
  return 0;
}
