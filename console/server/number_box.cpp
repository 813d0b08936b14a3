#include "console/server/number_box.h"

#include <algorithm>

namespace kx {

namespace {

// Digits only (no sign, no separator); false for an empty text.
bool AllDigits(const QString& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

NumberBox::NumberBox(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
  setRange(minimum, maximum);
  setGroupSeparatorShown(false);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

int NumberBox::Value() {
  interpretText();
  return value();
}

QValidator::State NumberBox::validate(QString& input, int& pos) const {
  const QString digits = input.trimmed();
  if (digits.isEmpty()) return QValidator::Intermediate;
  if (!AllDigits(digits) || digits.size() > 9) return QValidator::Invalid;
  const int number = digits.toInt();
  if (number >= minimum() && number <= maximum()) return QSpinBox::validate(input, pos);
  // Out of range but a number: kept while typing, held to the range afterwards.
  return QValidator::Intermediate;
}

void NumberBox::fixup(QString& input) const {
  const QString digits = input.trimmed();
  if (!AllDigits(digits)) {
    input = QString::number(value());
    return;
  }
  input = QString::number(std::clamp(digits.left(9).toInt(), minimum(), maximum()));
}

}  // namespace kx
