// A picture that shrinks or stretches its image to fit, keeping its proportions, lets its
// parent show through where the image is transparent, and reports clicks.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace kovlin {

class Picture : public QWidget {
  Q_OBJECT

 public:
  Picture(QWidget* parent, QPixmap image);

  const QPixmap& Image() const { return image_; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPixmap image_;
  bool pressed_ = false;
};

}  // namespace kovlin
