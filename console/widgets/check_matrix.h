#pragma once
// The allow/deny matrix of the rights dialogs: one row per right, a label and two check boxes.
// CheckMatrixModel holds the rows and is plain C++ so that the dialogs' cascades can be tested
// without widgets; CheckMatrix draws a model and turns clicks into its setters.
//
// Events: OnAllowClick and OnDenyClick run synchronously after a box's value changed, whether a
// user clicked it or code set it, and never when a setter leaves the value as it was. The rights
// dialogs rely on that: one rule's change raises the next rule (see rights_rules.h), and the
// chain ends because an unchanged box raises nothing.
//
// Enabling: each row keeps its own allow_enabled and deny_enabled flags. Disabling the matrix as a
// whole makes every box unusable without touching those flags, so enabling it again brings back
// exactly the rows' own states.

#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;

namespace kx {

struct CheckMatrixRow {
  QString text;
  bool allow = false;
  bool deny = false;
  bool allow_enabled = true;
  bool deny_enabled = true;
};

class CheckMatrixModel {
public:
  using ClickEvent = std::function<void(int index)>;

  // After a box's value changed (see above). Index counts rows from 0.
  ClickEvent OnAllowClick;
  ClickEvent OnDenyClick;

  CheckMatrixModel() = default;
  CheckMatrixModel(const CheckMatrixModel&) = delete;
  CheckMatrixModel& operator=(const CheckMatrixModel&) = delete;

  // Replaces every row; raises no click event (filling is not a change of a right).
  void SetRows(std::vector<CheckMatrixRow> rows);
  // Appends a row; no event. Returns its index.
  int AddRow(CheckMatrixRow row);
  int Count() const { return static_cast<int>(rows_.size()); }
  const CheckMatrixRow& Row(int index) const;
  const std::vector<CheckMatrixRow>& Rows() const { return rows_; }

  void SetText(int index, const QString& text);
  // Code's changes: the value is set whatever the enabling (a disabled box still shows a
  // state); the event follows when the value changed.
  void SetAllow(int index, bool checked);
  void SetDeny(int index, bool checked);
  void SetAllowEnabled(int index, bool enabled);
  void SetDenyEnabled(int index, bool enabled);
  // Every box of every row unchecked and, when enabled is given, set to it; no events.
  void ClearAll(bool enabled);

  // A user's click: toggles the box when it is usable and raises the event. False when the box
  // cannot be used (disabled row or matrix).
  bool ClickAllow(int index);
  bool ClickDeny(int index);

  // The matrix as a whole (the widget follows its own enabled state here).
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  // Whether a user can change the box: the matrix enabled and the row's flag set.
  bool AllowUsable(int index) const;
  bool DenyUsable(int index) const;

  // Listeners told after any change of texts, values, flags or rows (the widget repaints).
  // Returns an id for RemoveListener.
  int AddListener(std::function<void()> listener);
  void RemoveListener(int id);
  // Expires when the model is destroyed (a widget on it may outlive it).
  std::weak_ptr<const void> AliveToken() const { return alive_; }

private:
  CheckMatrixRow& At(int index);
  void Changed();

  std::vector<CheckMatrixRow> rows_;
  bool enabled_ = true;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int next_listener_ = 1;
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

// The widget: a scrolling list of rows; labels from the left at three quarters of the width, the
// Allow boxes 100 and the Deny boxes 40 scaled pixels from the right edge. Boxes take no keyboard
// focus. The widget carries "kxDisableWhenReadOnly", so a view-only form disables it as a whole.
class CheckMatrix : public QScrollArea {
  Q_OBJECT

public:
  // Without a model the widget makes its own. A caller's model may be destroyed before the
  // widget; the widget must not be used after that.
  explicit CheckMatrix(QWidget* parent = nullptr);
  CheckMatrix(CheckMatrixModel& model, QWidget* parent = nullptr);
  ~CheckMatrix() override;

  CheckMatrixModel& Model() { return *model_; }
  const CheckMatrixModel& Model() const { return *model_; }

  // The label, Allow box and Deny box of a row (tests, fonts and colours of the callers).
  QLabel* Label(int index) const;
  QCheckBox* AllowBox(int index) const;
  QCheckBox* DenyBox(int index) const;

  // Lays the rows out again (after a resize, and after the rows changed).
  void UpdatePanels();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  struct RowWidgets;
  void Init();
  void Sync();

  std::unique_ptr<CheckMatrixModel> own_model_;
  CheckMatrixModel* model_ = nullptr;
  std::weak_ptr<const void> model_alive_;
  int listener_ = 0;
  QWidget* panel_ = nullptr;
  std::vector<std::unique_ptr<RowWidgets>> rows_;
  bool syncing_ = false;
};

}  // namespace kx
