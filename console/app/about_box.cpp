/*
 * Builds a small modal dialog that shows the program's name, its own version and the version of
 * the server in the current session. The constructor creates and lays out the widgets, then leaves
 * every translatable text to Retranslate, which runs again on each language change. The session
 * state is held by reference and read only in Retranslate, so a login or logout while the box is
 * open does not show until then.
 */
#include "console/app/about_box.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/base/console_utilities.h"
#include "console/base/program_icon.h"
#include "console/session/console_state.h"

namespace kx {

TfrmAbout::TfrmAbout(const ConsoleState& state, QWidget* parent) : QDialog(parent), state_(state) {
  setObjectName(QStringLiteral("frmAbout"));
  lblTitle = new QLabel(this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  QFont title = lblTitle->font();
  title.setPointSizeF(title.pointSizeF() * 1.4);
  title.setBold(true);
  lblTitle->setFont(title);
  Image5 = new QLabel(this);
  Image5->setObjectName(QStringLiteral("Image5"));
  Image5->setFixedSize(48, 48);
  Image5->setPixmap(MainIconPixmap(48));
  VersionLabel = new QLabel(this);
  VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
  LabelRegistrierung = new QLabel(this);
  LabelRegistrierung->setObjectName(QStringLiteral("LabelRegistrierung"));
  // Plain text keeps Qt from guessing the format: markup characters in a version string or name
  // appear literally instead of being rendered.
  for (QLabel* label : {lblTitle, VersionLabel, LabelRegistrierung}) label->setTextFormat(Qt::PlainText);
  btnOK = new QPushButton(this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(lblTitle);
  texts->addSpacing(8);
  texts->addWidget(VersionLabel);
  texts->addWidget(LabelRegistrierung);
  texts->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(Image5, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // The dialog follows its layout's size hint, so longer texts after a language change resize it
  // and the user cannot.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Must come last, because it writes to labels and a button that have to exist by then.
  Retranslate();
}

void TfrmAbout::Retranslate() {
  setWindowTitle(tr("About the program"));
  lblTitle->setText(QApplication::applicationDisplayName().toUpper());
  // GetExeVersionStr never fails here: the version is built in.
  VersionLabel->setText(tr("Server Manager Version: %1").arg(GetExeVersionStr()));
  // Only while logged in: a version from an ended session would be stale.
  LabelRegistrierung->setText(tr("Server Version: %1").arg(state_.SessionServerVersion()));
  btnOK->setText(tr("OK"));
}

// Labels ignore mouse presses, so a click on the icon or a text also arrives here; the button
// handles its own. Buttons other than the left keep the default handling.
void TfrmAbout::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void TfrmAbout::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QDialog::changeEvent(event);
}

// The dialog lives on the stack and exec blocks until it closes, so the state needs to outlive
// only this call.
void ShowAbout(const ConsoleState& state, QWidget* parent) {
  TfrmAbout about(state, parent);
  about.exec();
}

}  // namespace kx
