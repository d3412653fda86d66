/*
 * Paints a coloured panel with up to two nested bevel frames. The constructor fills the background
 * with the panel's colour through the palette, and SetBevels stores the frames and asks for a
 * repaint. paintEvent draws the outer frame at the edge, shrinks the rectangle by the bevel width,
 * then draws the inner frame inside it, both through DrawBevel.
 */
#include "app/panel.h"

#include <QPainter>
#include <QPalette>

namespace kovlin {
namespace {

const QColor kHighlight(255, 255, 255);
const QColor kShadow(128, 128, 128);

}  // namespace

Panel::Panel(QWidget* parent, const QColor& colour) : QWidget(parent) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colour);
  setPalette(palette);
  setAutoFillBackground(true);
}

void Panel::SetBevels(Bevel outer, Bevel inner, int bevel_width) {
  outer_ = outer;
  inner_ = inner;
  bevel_width_ = bevel_width;
  update();
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect rect = this->rect();
  if (outer_ != Bevel::kNone) {
    DrawBevel(painter, rect, outer_, bevel_width_);
    rect.adjust(bevel_width_, bevel_width_, -bevel_width_, -bevel_width_);
  }
  if (inner_ != Bevel::kNone) DrawBevel(painter, rect, inner_, bevel_width_);
}

void DrawBevel(QPainter& painter, QRect rect, Bevel bevel, int width) {
  // A raised bevel has white on its top and left edges and grey on its bottom and right; a lowered
  // one swaps them.
  const QColor& top_left = bevel == Bevel::kRaised ? kHighlight : kShadow;
  const QColor& bottom_right = bevel == Bevel::kRaised ? kShadow : kHighlight;
  // Each pass draws a one-pixel ring and shrinks the rectangle by one pixel on every side. The
  // loop stops early once the rectangle is too thin: width 3 on a 4x4 rectangle draws two rings
  // (4x4, then 2x2) and then ends.
  for (int i = 0; i < width && rect.width() > 1 && rect.height() > 1; ++i) {
    painter.setPen(top_left);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(bottom_right);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
    rect.adjust(1, 1, -1, -1);
  }
}

}  // namespace kovlin
