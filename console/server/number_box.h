#pragma once
// A number box that lets a value outside its range be typed and holds it to the range once the
// typing is over (leaving the box, Enter, or a reader calling interpretText()), instead of
// refusing the keystroke that goes beyond the maximum.

#include <QSpinBox>

namespace kx {

class NumberBox : public QSpinBox {
  Q_OBJECT

public:
  NumberBox(int minimum, int maximum, QWidget* parent = nullptr);

  // The value after holding what was typed to the range.
  int Value();

protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};

}  // namespace kx
