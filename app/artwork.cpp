#include "app/artwork.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kovlin {
namespace {

const QColor kTape(70, 72, 84);
const QColor kTooth(214, 216, 224);
const QColor kToothEdge(96, 98, 110);
const QColor kMetalLight(236, 238, 244);
const QColor kMetalDark(130, 134, 148);

QImage TransparentCanvas(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A folder tab and body outline: the tab on the upper left, the body below it.
QPainterPath FolderShape(const QRectF& body, qreal tab_width, qreal tab_height) {
  QPainterPath path;
  path.addRoundedRect(body, 7, 7);
  QPainterPath tab;
  tab.moveTo(body.left() + 2, body.top() + 6);
  tab.lineTo(body.left() + 4, body.top() - tab_height + 3);
  tab.quadTo(body.left() + 5, body.top() - tab_height, body.left() + 9, body.top() - tab_height);
  tab.lineTo(body.left() + tab_width - 8, body.top() - tab_height);
  tab.lineTo(body.left() + tab_width, body.top() + 1);
  tab.closeSubpath();
  return path.united(tab);
}

void DrawShadow(QPainter& painter, const QRectF& area) {
  QRadialGradient shadow(area.center(), area.width() / 2);
  shadow.setColorAt(0, QColor(0, 0, 0, 70));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(shadow);
  painter.save();
  painter.translate(area.center());
  painter.scale(1, area.height() / area.width());
  painter.drawEllipse(QPointF(0, 0), area.width() / 2, area.width() / 2);
  painter.restore();
}

// A row of zipper teeth along a line, every `step` pixels. Closed teeth alternate on both
// sides of the line and interlock; open ones sit on one side only.
void DrawTeeth(QPainter& painter, QLineF line, qreal step, int side) {
  const qreal length = line.length();
  const qreal angle = line.angle();
  painter.save();
  painter.translate(line.p1());
  painter.rotate(-angle);
  painter.setPen(QPen(kToothEdge, 0.8));
  painter.setBrush(kTooth);
  int index = 0;
  for (qreal x = 0; x + 3 <= length; x += step, ++index) {
    const int this_side = side != 0 ? side : (index % 2 == 0 ? -1 : 1);
    const QRectF tooth(x, this_side < 0 ? -4.5 : -0.5, 3.2, 5);
    painter.drawRoundedRect(tooth, 0.8, 0.8);
  }
  painter.restore();
}

// The zipper's tape under the teeth: a dark band along the line.
void DrawTape(QPainter& painter, QLineF line, qreal width) {
  painter.setPen(QPen(kTape, width, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(line);
}

// The slider with its pull tab hanging from it, centred on `at`, turned by `angle` degrees.
void DrawSlider(QPainter& painter, QPointF at, qreal angle) {
  painter.save();
  painter.translate(at);
  painter.rotate(angle);
  QLinearGradient metal(-8, 0, 8, 0);
  metal.setColorAt(0, kMetalLight);
  metal.setColorAt(1, kMetalDark);
  painter.setPen(QPen(QColor(70, 72, 84), 1.2));
  painter.setBrush(metal);
  painter.drawRoundedRect(QRectF(-8, -10, 16, 20), 4, 4);
  // The pull tab, with its hole.
  QPainterPath tab;
  tab.addRoundedRect(QRectF(-5, 6, 10, 28), 4, 4);
  QPainterPath hole;
  hole.addRoundedRect(QRectF(-2, 23, 4, 7), 2, 2);
  painter.drawPath(tab.subtracted(hole));
  painter.restore();
}

}  // namespace

QPixmap ClosedZippedFolderPicture() {
  QImage image = TransparentCanvas(124, 165);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  DrawShadow(painter, QRectF(8, 150, 110, 12));

  const QRectF body(6, 34, 112, 116);
  const QPainterPath folder = FolderShape(body, 52, 14);
  QLinearGradient yellow(0, body.top() - 14, 0, body.bottom());
  yellow.setColorAt(0, QColor(255, 232, 110));
  yellow.setColorAt(0.5, QColor(252, 206, 48));
  yellow.setColorAt(1, QColor(230, 170, 18));
  painter.setPen(QPen(QColor(150, 104, 0), 2));
  painter.setBrush(yellow);
  painter.drawPath(folder);

  // The edge of the front cover, just below the tab.
  painter.setPen(QPen(QColor(255, 245, 190), 2));
  painter.drawLine(QPointF(body.left() + 5, body.top() + 9),
                   QPointF(body.right() - 5, body.top() + 9));
  painter.setPen(QPen(QColor(190, 140, 10), 1));
  painter.drawLine(QPointF(body.left() + 5, body.top() + 11),
                   QPointF(body.right() - 5, body.top() + 11));

  // A closed zipper across the cover.
  const QLineF zipper(QPointF(body.left() + 10, 86), QPointF(body.right() - 22, 86));
  DrawTape(painter, zipper, 12);
  DrawTeeth(painter, zipper, 4, 0);
  DrawSlider(painter, QPointF(body.right() - 16, 86), 0);
  return QPixmap::fromImage(image);
}

QPixmap OpenZippedFolderPicture() {
  QImage image = TransparentCanvas(157, 146);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  DrawShadow(painter, QRectF(10, 128, 140, 14));

  // The back of the folder, with its tab.
  const QRectF back(12, 24, 128, 104);
  QLinearGradient dark_orange(0, back.top(), 0, back.bottom());
  dark_orange.setColorAt(0, QColor(240, 140, 40));
  dark_orange.setColorAt(1, QColor(200, 96, 10));
  painter.setPen(QPen(QColor(140, 60, 0), 2));
  painter.setBrush(dark_orange);
  painter.drawPath(FolderShape(back, 54, 13));

  // A sheet of paper standing in the open folder.
  painter.setPen(QPen(QColor(150, 150, 160), 1));
  painter.setBrush(QColor(252, 252, 248));
  painter.save();
  painter.translate(80, 60);
  painter.rotate(-4);
  painter.drawRect(QRectF(-52, -30, 100, 60));
  painter.setPen(QPen(QColor(170, 190, 220), 1.5));
  for (int line = 0; line < 4; ++line)
    painter.drawLine(QPointF(-44, -20 + line * 9), QPointF(38, -20 + line * 9));
  painter.restore();

  // The front cover, folded forward and down.
  QPainterPath front;
  front.moveTo(6, 66);
  front.lineTo(132, 66);
  front.quadTo(136, 66, 137.5, 70);
  front.lineTo(151, 122);
  front.quadTo(152, 128, 146, 128);
  front.lineTo(22, 128);
  front.quadTo(17, 128, 16, 123);
  front.lineTo(3, 71);
  front.quadTo(2, 66, 6, 66);
  QLinearGradient orange(0, 66, 0, 128);
  orange.setColorAt(0, QColor(255, 190, 90));
  orange.setColorAt(0.6, QColor(250, 150, 40));
  orange.setColorAt(1, QColor(232, 120, 20));
  painter.setPen(QPen(QColor(150, 66, 0), 2));
  painter.setBrush(orange);
  painter.drawPath(front);

  // The opened zipper: its two halves part from the slider, one along the back's rim, one
  // along the front cover's edge.
  const QPointF slider(22, 60);
  const QLineF upper(QPointF(30, 56), QPointF(138, 34));
  const QLineF lower(QPointF(30, 64), QPointF(134, 70));
  DrawTape(painter, upper, 7);
  DrawTape(painter, lower, 7);
  DrawTeeth(painter, upper, 4, 1);
  DrawTeeth(painter, lower, 4, -1);
  DrawSlider(painter, slider, 28);
  return QPixmap::fromImage(image);
}

}  // namespace kovlin
