#include "app/graphic_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "app/panel.h"

namespace kovlin {

GraphicButton::GraphicButton(QWidget* parent, const QColor& background)
    : QAbstractButton(parent), background_(background), font_color_(Qt::black) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void GraphicButton::SetFontColor(const QColor& colour) {
  font_color_ = colour;
  update();
}

void GraphicButton::SetTextOffset(QPoint offset) {
  text_offset_ = offset;
  update();
}

void GraphicButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool down = isDown();
  painter.fillRect(rect(), underMouse() && !down ? background_.lighter(106) : background_);
  DrawBevel(painter, rect(), down ? Bevel::kLowered : Bevel::kRaised, 1);

  // The offset moves the caption from the centre; it never pushes it past the edges, so a
  // face with wider letters than the one the offsets were chosen for still shows all of it.
  const QFontMetrics metrics(font());
  const int text_width = metrics.horizontalAdvance(text());
  const int text_height = metrics.height();
  const int press_shift = down ? 1 : 0;
  int left = (width() - text_width) / 2 + text_offset_.x() + press_shift;
  int top = (height() - text_height) / 2 + text_offset_.y() + press_shift;
  left = std::clamp(left, 2, std::max(2, width() - 2 - text_width));
  top = std::clamp(top, 1, std::max(1, height() - 1 - text_height));
  painter.setPen(isEnabled() ? font_color_ : palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(QRect(left, top, text_width, text_height), Qt::AlignLeft | Qt::AlignTop, text());
}

}  // namespace kovlin
