// Scenes of console/widgets: a masked password edit with a button in its frame.

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QStyle>

#include "console/widgets/password_edit_xp.h"
#include "tests/shots/scene.h"

namespace {

// The layout, the edit and the label have the form as parent, so the returned dialog deletes them.
std::unique_ptr<QWidget> PasswordEdit() {
  auto form = std::make_unique<QDialog>();
  form->setWindowTitle("Password edit");
  auto* layout = new QFormLayout(form.get());
  auto* edit = new kx::PasswordEditXP(form.get());
  edit->setObjectName("edKeyPassword");
  // Without a text there would be nothing to mask, and the picture would show only the frame and
  // its button.
  edit->SetText("correct horse");
  edit->AddButton(form->style()->standardIcon(QStyle::SP_DirOpenIcon), "Browse");
  edit->setMinimumWidth(260);
  layout->addRow(new QLabel("Password:", form.get()), edit);
  return form;
}

}  // namespace

KX_SCENE(password_edit, 1, PasswordEdit);
