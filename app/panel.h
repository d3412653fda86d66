// A flat coloured area with optional 3-D bevels, the container of the window's controls.
#pragma once

#include <QColor>
#include <QWidget>

namespace kovlin {

enum class Bevel { kNone, kRaised, kLowered };

class Panel : public QWidget {
 public:
  Panel(QWidget* parent, const QColor& colour);

  // The outer bevel is drawn at the edge, the inner one inside it; each is bevel-width
  // pixels wide.
  void SetBevels(Bevel outer, Bevel inner, int bevel_width);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel outer_ = Bevel::kNone;
  Bevel inner_ = Bevel::kNone;
  int bevel_width_ = 1;
};

// Draws a raised or lowered frame of the given width just inside the rectangle.
void DrawBevel(class QPainter& painter, QRect rect, Bevel bevel, int width);

}  // namespace kovlin
