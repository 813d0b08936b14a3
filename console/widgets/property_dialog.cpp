/*
 * Builds a tabbed dialog whose buttons lead to the virtual accept() and reject(). A subclass fills
 * the tabs and registers checks; OK then reaches accept(), which runs Validate(), SaveData() and
 * the base accept() in that order, so a failed check leaves the working copy untouched. The
 * read-only flag is shared by the title, accept() and Execute(), and no method clears it.
 */
#include "console/widgets/property_dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "console/base/console_utilities.h"
#include "console/base/ui.h"

namespace kx {

PropertyDialog::PropertyDialog(QWidget* parent) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("pcMain"));
  layout->addWidget(pages_, 1);
  buttons_ = new QDialogButtonBox(this);
  ok_ = buttons_->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  ok_->setObjectName(QStringLiteral("btnOk"));
  ok_->setDefault(true);
  cancel_ = buttons_->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel_->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons_, &QDialogButtonBox::accepted, this, &PropertyDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &PropertyDialog::reject);
  layout->addWidget(buttons_);
}

void PropertyDialog::SetCaption(const QString& caption) {
  caption_ = caption;
  UpdateTitle();
}

void PropertyDialog::SetReadOnly() {
  read_only_ = true;
  SetFormReadOnly(this);
  UpdateTitle();
}

void PropertyDialog::UpdateTitle() {
  setWindowTitle(read_only_ ? caption_ + tr(" - [Read-Only]") : caption_);
}

void PropertyDialog::AddCheck(QWidget* field, std::function<bool()> valid, std::function<QString()> message) {
  checks_.push_back(Check{field, std::move(valid), std::move(message)});
}

bool PropertyDialog::Validate() {
  for (const Check& check : checks_) {
    if (check.valid()) continue;
    // Called before the warning so that the field's page already shows behind it, and again
    // afterwards because a message can take the focus away.
    ShowField(check.field);
    CurrentUi().warning(check.message());
    ShowField(check.field);
    return false;
  }
  return true;
}

void PropertyDialog::ShowField(QWidget* field) {
  if (field == nullptr) return;
  // The page is the tab that holds the field, however deep it sits in it.
  for (int index = 0; index < pages_->count(); ++index) {
    QWidget* page = pages_->widget(index);
    if (page == field || page->isAncestorOf(field)) {
      pages_->setCurrentIndex(index);
      break;
    }
  }
  field->setFocus(Qt::OtherFocusReason);
}

void PropertyDialog::accept() {
  if (read_only_) {
    // Leaves before the checks and SaveData(), so exec() returns Rejected and nothing is written.
    reject();
    return;
  }
  if (!Validate()) return;
  SaveData();
  QDialog::accept();
}

// The flag is tested again so that a read-only dialog closed as Accepted by another route, such as
// done(), still returns false.
bool PropertyDialog::Execute() { return exec() == QDialog::Accepted && !read_only_; }

}  // namespace kx
