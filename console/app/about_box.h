#pragma once
// The About box: the program's title and icon, its own version and the version of the server
// it is logged in to.

#include <QDialog>

class QLabel;
class QPushButton;

namespace kx {

class ConsoleState;

class TfrmAbout : public QDialog {
  Q_OBJECT

public:
  explicit TfrmAbout(const ConsoleState& state, QWidget* parent = nullptr);

  QLabel* lblTitle;
  QLabel* Image5;
  QLabel* VersionLabel;
  QLabel* LabelRegistrierung;
  QPushButton* btnOK;

protected:
  // A click anywhere on the background closes it, as OK does.
  void mousePressEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Retranslate();
  const ConsoleState& state_;
};

// Shows the About box modally.
void ShowAbout(const ConsoleState& state, QWidget* parent);

}  // namespace kx
