#pragma once
// An on/off switch (the log filter's and the client policies'): a rounded track with a thumb at
// its left (off) or right (on) end. Its sizes are given at 96 dpi and scaled by the screen's
// factor.

#include <QAbstractButton>

namespace kx {

class ToggleSwitch : public QAbstractButton {
  Q_OBJECT

public:
  // thumb_width96: the thumb's width at 96 dpi; the track is twice as wide.
  explicit ToggleSwitch(QWidget* parent = nullptr, int thumb_width96 = 16);

  int ThumbWidth() const { return thumb_width_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int thumb_width_;
};

}  // namespace kx
