/*
 * Keeps two ranges side by side: the spin box's own, as wide as int, and the narrower bounds of
 * SetBounds. Reading goes through the text, so a loaded value outside the bounds stays visible
 * until Clamp or a step pulls it in.
 */
#include "console/server/bounded_spin_edit.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <algorithm>
#include <limits>

namespace kx {

BoundedSpinEdit::BoundedSpinEdit(QWidget* parent) : QSpinBox(parent) {
  // The spin box's own range only keeps its text a number; the bounds are ours.
  setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void BoundedSpinEdit::SetBounds(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum is raised to it, since std::clamp requires ordered limits: (5, 3)
  // becomes 5 to 5.
  maximum_ = std::max(minimum, maximum);
}

int BoundedSpinEdit::TextValue() const {
  bool number = false;
  const int value = lineEdit()->text().trimmed().toInt(&number);
  return number ? value : minimum_;
}

int BoundedSpinEdit::Clamp() {
  const int value = std::clamp(TextValue(), minimum_, maximum_);
  setValue(value);
  lineEdit()->setText(QString::number(value));
  return value;
}

QSize BoundedSpinEdit::sizeHint() const {
  QSize hint = QSpinBox::sizeHint();
  const QFontMetrics metrics(font());
  const int full = std::max(metrics.horizontalAdvance(QString::number(minimum())),
                            metrics.horizontalAdvance(QString::number(maximum())));
  const int needed = std::max(metrics.horizontalAdvance(QString::number(minimum_)),
                              metrics.horizontalAdvance(QString::number(maximum_))) +
                     metrics.horizontalAdvance(QStringLiteral("0"));
  // Swaps the width of the longest int text for that of the longest bound plus one digit.
  hint.setWidth(hint.width() - full + needed);
  return hint;
}

QSize BoundedSpinEdit::minimumSizeHint() const { return sizeHint(); }

void BoundedSpinEdit::focusOutEvent(QFocusEvent* event) {
  // Clamps first, so editingFinished, which the base class emits, finds a value within the bounds.
  if (!isReadOnly()) Clamp();
  QSpinBox::focusOutEvent(event);
}

void BoundedSpinEdit::stepBy(int steps) {
  // Steps from the clamped value: 150 with maximum 99 goes down to 98. The sum is long long
  // because int could overflow.
  const long long next = static_cast<long long>(std::clamp(TextValue(), minimum_, maximum_)) +
                         static_cast<long long>(steps) * singleStep();
  setValue(static_cast<int>(std::clamp<long long>(next, minimum_, maximum_)));
  selectAll();
}

QAbstractSpinBox::StepEnabled BoundedSpinEdit::stepEnabled() const {
  if (isReadOnly()) return StepNone;
  const int value = TextValue();
  StepEnabled enabled = StepNone;
  if (value > minimum_) enabled |= StepDownEnabled;
  if (value < maximum_) enabled |= StepUpEnabled;
  return enabled;
}

}  // namespace kx
