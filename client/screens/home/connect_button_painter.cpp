/*
 * Draws the connect control with QPainter in design pixels around the centre of the given size: a
 * halo, a white disc, a ring, a tilted bolt and up to two centred caption lines. In the busy look,
 * one brush, a conical gradient turned by the clock, is shared by the halo, ring, bolt and
 * caption. The idle look uses flat green with a radial glow. The whole paint is wrapped in save
 * and restore, so the caller's painter is left as it was.
 */
#include "screens/home/connect_button_painter.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "screens/components/app_font.h"

namespace tavrix::client {
namespace {

const QColor kGreen(0x64, 0xBF, 0x2C);
constexpr double kRingInset = 34.722;
constexpr double kHaloWidth = 41.667;
constexpr double kRingStroke = 3.472;
constexpr double kBusyHaloOpacity = 0.37;
constexpr double kIdleHaloOpacity = 0.6;
constexpr double kBoltTilt = -15.0;  // degrees
constexpr double kCaptionSize = 18.056;
constexpr double kCaptionWidth = 353;
constexpr int kCaptionLines = 2;

QColor transparentGreen() {
  QColor c = kGreen;
  c.setAlpha(0);
  return c;
}

// The sweep gradient of the busy look, turned by the clock.
QConicalGradient ringGradient(QPointF c, double clock) {
  // The start angle is the negated clock in degrees: a clock of 0.25 gives -90.
  QConicalGradient g(c, -clock * 360.0);
  for (double stop : {0.0, 0.5, 1.0}) g.setColorAt(stop, kGreen);
  return g;
}

void paintBusyHalo(QPainter& p, QPointF c, double outer, const QBrush& ring) {
  // The halo is drawn into an offscreen image at the device's pixel ratio, so the fade mask below
  // touches only the halo; an outer radius of 150 at ratio 2 gives a 600-pixel square, and the
  // image is never smaller than one pixel.
  const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const int side = std::max(1, static_cast<int>(std::ceil(2 * outer * dpr)));
  QImage layer(side, side, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter lp(&layer);
    lp.setRenderHint(QPainter::Antialiasing);
    // Shifts the drawing so the circle at c lands centred in the image, whose top-left is (0,0).
    lp.translate(outer - c.x(), outer - c.y());
    lp.setPen(Qt::NoPen);
    lp.setBrush(ring);
    lp.drawEllipse(c, outer, outer);
    QRadialGradient fade(c, outer);
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(1, QColor(255, 255, 255, 0));
    // DestinationIn keeps the ring brush's colour but scales its alpha by the fade, from opaque at
    // the centre to transparent at the rim.
    lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    lp.fillRect(QRectF(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer), fade);
  }
  p.save();
  // Multiplies the painter's current opacity instead of replacing it, so an opacity set by the
  // caller still applies.
  p.setOpacity(p.opacity() * kBusyHaloOpacity);
  p.drawImage(QPointF(c.x() - outer, c.y() - outer), layer);
  p.restore();
}

void paintIdleHalo(QPainter& p, QPointF c, double outer) {
  QColor centre = kGreen;
  centre.setAlphaF(kIdleHaloOpacity);
  QRadialGradient glow(c, outer);
  glow.setColorAt(0, centre);
  glow.setColorAt(1, transparentGreen());
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(c, outer, outer);
}

void paintBolt(QPainter& p, QPointF c, const QBrush& fill) {
  const double e = c.y() - 10.417;
  const QPolygonF bolt({{c.x() + 13.75, e - 20},
                        {c.x() - 17.5, e},
                        {c.x() - 5, e},
                        {c.x() - 13.75, e + 20},
                        {c.x() + 16.25, e + 2.5},
                        {c.x() + 5, e + 2.5}});
  p.save();
  // Translating, rotating and translating back turns the bolt about c without moving it.
  p.translate(c);
  p.rotate(kBoltTilt);
  p.translate(-c);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPolygon(bolt);
  p.restore();
}

QFont captionFont(const QPaintDevice* device) {
  QFont font;
  // Fonts are tried in this order, so the app's own face wins wherever it is registered.
  font.setFamilies({QString::fromUtf16(kAppFontFamily), QStringLiteral("PingFang SC"),
                    QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Arial Unicode MS"), QStringLiteral("sans-serif")});
  font.setWeight(QFont::Normal);
  // Point sizes follow the device's resolution; the design gives pixels.
  const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72.0;
  font.setPointSizeF(kCaptionSize * 72.0 / dpi);
  return font;
}

// The caption broken into at most two lines of the caption width, the second
// one ending in an ellipsis when text is left over.
QStringList captionLines(const QString& caption, const QFont& font) {
  QTextLayout layout(caption, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(kCaptionWidth);
    // The second line takes the rest of the text from that line's start, elided to the width
    // instead of laid out, so a caption never takes more than two lines.
    if (lines.size() == kCaptionLines - 1) {
      const QString rest = caption.mid(line.textStart());
      lines << QFontMetricsF(font).elidedText(rest.trimmed(), Qt::ElideRight, kCaptionWidth);
      break;
    }
    lines << caption.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

void paintCaption(QPainter& p, QPointF c, double inner, const QString& caption, const QPen& pen) {
  if (caption.isEmpty()) return;
  const QFont font = captionFont(p.device());
  const QFontMetricsF metrics(font);
  p.setFont(font);
  p.setPen(pen);
  // The first baseline sits 0.4 of the inner radius below the centre. Later lines step down by the
  // line spacing, and each line is centred on c by its own advance.
  double baseline = c.y() + 0.4 * inner;
  for (const QString& line : captionLines(caption, font)) {
    p.drawText(QPointF(c.x() - metrics.horizontalAdvance(line) / 2, baseline), line);
    baseline += metrics.lineSpacing();
  }
}

}  // namespace

void paintConnectButton(QPainter& p, const QSizeF& size, const ConnectButtonLook& look) {
  const QPointF c(size.width() / 2, size.height() / 2);
  // The disc's radius is half the shorter side less the ring inset, and never below 0. For 393 x
  // 288 that is 144 - 34.722 = 109.278, with the halo reaching 150.945.
  const double inner = std::max(0.0, std::min(size.width(), size.height()) / 2 - kRingInset);
  const double outer = inner + kHaloWidth;
  const QBrush accent = look.busy ? QBrush(ringGradient(c, look.clock)) : QBrush(kGreen);

  p.save();
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                   QPainter::SmoothPixmapTransform);
  if (look.busy)
    paintBusyHalo(p, c, outer, accent);
  else
    paintIdleHalo(p, c, outer);

  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(c, inner, inner);

  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(accent, kRingStroke, Qt::SolidLine, Qt::RoundCap));
  p.drawEllipse(c, inner, inner);

  paintBolt(p, c, accent);
  // A QPen of width 0 is a cosmetic pen; because it carries the accent brush, a busy caption is
  // filled with the turning gradient too.
  paintCaption(p, c, inner, look.caption, QPen(accent, 0));
  p.restore();
}

}  // namespace tavrix::client
