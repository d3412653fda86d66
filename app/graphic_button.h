// A push button drawn by the window itself: a solid background, a caption whose colour the
// program reads and writes (the window keeps its mode in it) and a caption offset from the
// centre. It takes no keyboard focus.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPoint>

namespace kovlin {

class GraphicButton : public QAbstractButton {
 public:
  GraphicButton(QWidget* parent, const QColor& background);

  QColor FontColor() const { return font_color_; }
  void SetFontColor(const QColor& colour);
  // Moves the caption from the centre of the button.
  void SetTextOffset(QPoint offset);

  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QColor font_color_;
  QPoint text_offset_;
};

}  // namespace kovlin
