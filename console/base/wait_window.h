#pragma once
// The wait window behind ShowProgress, UpdateProgress and CloseProgress (console/base/ui.h): one
// parentless window for the whole program, centred on the main window, which it disables while
// it is up. The operation runs on the GUI thread and keeps the window alive through
// UpdateProgress, which pumps the event queue once.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kx {

class TfrmProgress : public QDialog {
  Q_OBJECT

public:
  TfrmProgress();

  QLabel* Label1;
  QLabel* Label2;
  QProgressBar* ProgressBar1;
  QLabel* Image1;
  QPushButton* btnCancel;

  // Shows "position of maximum", or a moving bar when maximum <= 0.
  void SetRange(int position, int maximum);
  int Maximum() const { return maximum_; }

protected:
  // Escape and the frame's close button cancel, as the Cancel button does; neither closes.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void Cancel();
  void Retranslate();
  int maximum_ = 0;
};

// The window now shown, or nullptr.
TfrmProgress* ProgressWindow();

}  // namespace kx
