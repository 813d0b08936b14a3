#pragma once
// The "Program Options" dialog: the language, TLS and certificate verification of the console's
// own options. OK stores them and saves the options; Cancel changes nothing.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace kx {

class TfrmOptions : public QDialog {
  Q_OBJECT

public:
  explicit TfrmOptions(QWidget* parent = nullptr);

  void accept() override;

protected:
  void changeEvent(QEvent* event) override;

private:
  void RetranslateUi();
  // Verify the certificate only with TLS on; the box keeps its value while disabled.
  void ApplyTlsRule();

  QTabWidget* pages_;
  QWidget* general_;
  QGroupBox* language_box_;
  QLabel* language_label_;
  QComboBox* language_combo_;
  QGroupBox* connection_box_;
  QCheckBox* use_ssl_;
  QCheckBox* verify_peer_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// Runs the dialog modally; true after OK.
bool ShowOptions(QWidget* parent = nullptr);

}  // namespace kx
