#pragma once
// A spin edit whose bounds apply when the user leaves it, not while a value is loaded: a stored
// value outside them is shown as it is, and a typed or stored value is clamped into them when the
// field loses the focus (or Clamp() is called, as OK does). Text that is no number reads as the
// minimum. The arrows step within the bounds.

#include <QSpinBox>

namespace kx {

class BoundedSpinEdit : public QSpinBox {
  Q_OBJECT

public:
  explicit BoundedSpinEdit(QWidget* parent = nullptr);

  void SetBounds(int minimum, int maximum);
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }

  // The field's text as a number, the minimum when it is none; not clamped.
  int TextValue() const;
  // Clamps the field into the bounds and returns the value.
  int Clamp();

  // As wide as the bounds' texts need, not the spin box's whole range.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void focusOutEvent(QFocusEvent* event) override;
  void stepBy(int steps) override;
  StepEnabled stepEnabled() const override;

private:
  int minimum_ = 0;
  int maximum_ = 99;
};

}  // namespace kx
