/*
 * Draws its image scaled to fit with its proportions kept, anchored at the top-left corner. It
 * emits clicked only for a left press followed by a left release inside the widget.
 */
#include "app/picture.h"

#include <QMouseEvent>
#include <QPainter>
#include <utility>

namespace kovlin {

Picture::Picture(QWidget* parent, QPixmap image) : QWidget(parent), image_(std::move(image)) {
  setCursor(Qt::PointingHandCursor);
}

void Picture::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Scaled to the largest size that fits, from the top-left corner.
  const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
  painter.drawPixmap(QRect(QPoint(0, 0), fitted), image_);
}

void Picture::mousePressEvent(QMouseEvent* event) { pressed_ = event->button() == Qt::LeftButton; }

void Picture::mouseReleaseEvent(QMouseEvent* event) {
  // Moving the pointer out of the widget before letting go cancels the click.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click) emit clicked();
}

}  // namespace kovlin
