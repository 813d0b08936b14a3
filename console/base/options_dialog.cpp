/*
 * Edits the global program options through a modal dialog. The constructor builds the controls and
 * copies the globals into them; from then on the dialog works on its own controls, and only
 * accept() writes back and saves. Texts are set in RetranslateUi, which runs once at construction
 * and again on each LanguageChange event, so an open dialog follows a language switch.
 */
#include "console/base/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/base/program_options.h"
#include "console/base/ui.h"

namespace kx {

// Members are initialised in the order of their declaration, and several take an earlier one as
// parent: pages_, then general_, then the boxes, then their controls. Keep that order in the
// header.
TfrmOptions::TfrmOptions(QWidget* parent)
    : QDialog(parent),
      pages_(new QTabWidget(this)),
      general_(new QWidget(pages_)),
      language_box_(new QGroupBox(general_)),
      language_label_(new QLabel(language_box_)),
      language_combo_(new QComboBox(language_box_)),
      connection_box_(new QGroupBox(general_)),
      use_ssl_(new QCheckBox(connection_box_)),
      verify_peer_(new QCheckBox(connection_box_)),
      ok_(new QPushButton(this)),
      cancel_(new QPushButton(this)) {
  // The tests find the controls by these object names.
  setObjectName("frmOptions");
  pages_->setObjectName("pcOptions");
  general_->setObjectName("tsGeneral");
  language_box_->setObjectName("gbLanguage");
  language_combo_->setObjectName("siLangCombo1");
  connection_box_->setObjectName("gbConnection");
  use_ssl_->setObjectName("chkUseSSL");
  verify_peer_->setObjectName("chkSSLVerifyPeer");
  ok_->setObjectName("btOK");
  cancel_->setObjectName("btCancel");

  // The languages name themselves.
  language_combo_->addItems({QStringLiteral("English"), QStringLiteral("Deutsch")});
  language_label_->setBuddy(language_combo_);
  auto* language_layout = new QHBoxLayout(language_box_);
  language_layout->addWidget(language_label_);
  language_layout->addWidget(language_combo_, 1);
  auto* connection_layout = new QVBoxLayout(connection_box_);
  connection_layout->addWidget(use_ssl_);
  connection_layout->addWidget(verify_peer_);
  auto* general_layout = new QVBoxLayout(general_);
  general_layout->addWidget(language_box_);
  general_layout->addWidget(connection_box_);
  general_layout->addStretch(1);
  // The tab starts without a text; RetranslateUi fills it in by index 0.
  pages_->addTab(general_, QString());

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
  buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addWidget(buttons);

  // The list counts from 0 and the option from 1: language 2 selects entry 1, anything else entry
  // 0.
  language_combo_->setCurrentIndex(g_ActiveLanguage == 2 ? 1 : 0);
  use_ssl_->setChecked(g_UseSSL);
  verify_peer_->setChecked(g_SSLVerifyPeer);
  pages_->setCurrentIndex(0);
  connect(use_ssl_, &QCheckBox::toggled, this, &TfrmOptions::ApplyTlsRule);
  // The explicit call covers the opening state: a new check box is unchecked, so setChecked(false)
  // emits no toggled signal and verify_peer_ would stay enabled.
  ApplyTlsRule();
  RetranslateUi();
}

void TfrmOptions::ApplyTlsRule() {
  // Every other control of the connection box follows the TLS box.
  for (QWidget* child : connection_box_->findChildren<QWidget*>()) {
    if (child != use_ssl_) child->setEnabled(use_ssl_->isChecked());
  }
}

void TfrmOptions::RetranslateUi() {
  setWindowTitle(tr("Program Options"));
  pages_->setTabText(0, tr("General"));
  language_box_->setTitle(tr("Language"));
  language_label_->setText(tr("Application language:"));
  connection_box_->setTitle(tr("Connection"));
  use_ssl_->setText(tr("Use SSL/TLS connection to Kelvane Enterprise Server"));
  verify_peer_->setText(tr("Verify Server Certificate"));
  ok_->setText(tr("OK"));
  cancel_->setText(tr("Cancel"));
}

void TfrmOptions::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) RetranslateUi();
  // The base class still has to see the event, whatever its type.
  QDialog::changeEvent(event);
}

// The OK button arrives here because accept() is virtual. The globals are set first, since
// SaveProgramOptions takes its values from them.
void TfrmOptions::accept() {
  // Entry 0 becomes 1 (English) and entry 1 becomes 2 (German).
  g_ActiveLanguage = language_combo_->currentIndex() + 1;
  g_UseSSL = use_ssl_->isChecked();
  g_SSLVerifyPeer = verify_peer_->isChecked();
  try {
    SaveProgramOptions();
  } catch (const std::exception& error) {
    // The options stay as chosen for this session; the dialog stays open.
    CurrentUi().warning(QString::fromStdString(error.what()));
    // Leaving before QDialog::accept() is what keeps the dialog open, so the user can try again or
    // cancel.
    return;
  }
  QDialog::accept();
}

// The new language is only stored in g_ActiveLanguage; nothing here installs its translators.
bool ShowOptions(QWidget* parent) {
  TfrmOptions dialog(parent);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace kx
