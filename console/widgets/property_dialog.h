#pragma once
// The base of the console's property dialogs: pages on tabs, OK and Cancel below them. OK runs the
// dialog's checks in the order they were added; the first that fails shows its text, switches to
// the page holding its field and puts the focus there, and the dialog stays open. When every check
// passes, SaveData() writes the controls into the dialog's working copy and the dialog closes.
// A read-only dialog shows every control locked, " - [Read-Only]" after its caption, and its OK
// closes it as Cancel would, so a caller never takes a copy the user could not have changed.

#include <QDialog>
#include <QString>
#include <functional>
#include <vector>

class QDialogButtonBox;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace kx {

class PropertyDialog : public QDialog {
  Q_OBJECT

public:
  explicit PropertyDialog(QWidget* parent = nullptr);

  // The pages; a subclass adds its tabs here.
  QTabWidget* Pages() const { return pages_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  // The caption; read-only dialogs get the suffix after it.
  void SetCaption(const QString& caption);
  QString Caption() const { return caption_; }

  // Locks every control (SetFormReadOnly) and marks the caption. Call once the controls exist.
  void SetReadOnly();
  bool ReadOnly() const { return read_only_; }

  // A check run on OK: valid() false shows message() and leads the user to field.
  void AddCheck(QWidget* field, std::function<bool()> valid, std::function<QString()> message);
  // Runs the checks; false after the first failure was shown.
  bool Validate();

  // Modal; true only after an OK that saved (never for a read-only dialog).
  bool Execute();

  void accept() override;

protected:
  // Writes the controls into the working copy; runs on OK after every check passed.
  virtual void SaveData() {}

private:
  struct Check {
    QWidget* field;
    std::function<bool()> valid;
    std::function<QString()> message;
  };

  void ShowField(QWidget* field);
  void UpdateTitle();

  QTabWidget* pages_;
  QDialogButtonBox* buttons_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QString caption_;
  bool read_only_ = false;
  std::vector<Check> checks_;
};

}  // namespace kx
