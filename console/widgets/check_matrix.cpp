/*
 * Keeps rows of a text with an allow and a deny flag in a model, and shows them as labels with two
 * check boxes in a scroll area. A change in the model calls its listeners, and the widget's Sync
 * copies the rows into its children. A click on a box goes the other way: it asks the model to
 * toggle and then syncs, so the box shows what the model decided. The widget passes its enabled
 * state to the model, which refuses clicks while disabled.
 */
#include "console/widgets/check_matrix.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <cmath>
#include <stdexcept>

#include "console/base/console_utilities.h"

namespace kx {

// ---- CheckMatrixModel ----

void CheckMatrixModel::SetRows(std::vector<CheckMatrixRow> rows) {
  rows_ = std::move(rows);
  Changed();
}

int CheckMatrixModel::AddRow(CheckMatrixRow row) {
  rows_.push_back(std::move(row));
  Changed();
  return Count() - 1;
}

// The setters reach their row through this check too, so a bad index, negative ones included,
// throws before anything is changed.
const CheckMatrixRow& CheckMatrixModel::Row(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("check matrix row out of range");
  return rows_[static_cast<std::size_t>(index)];
}

CheckMatrixRow& CheckMatrixModel::At(int index) { return const_cast<CheckMatrixRow&>(Row(index)); }

void CheckMatrixModel::SetText(int index, const QString& text) {
  CheckMatrixRow& row = At(index);
  if (row.text == text) return;
  row.text = text;
  Changed();
}

// Ignores the enabled flags, which bind clicks and not the program. The value is stored and the
// listeners have run before OnAllowClick, so its handler finds the new state. An unchanged value
// returns early, which also ends the recursion when a handler sets the same flag again.
void CheckMatrixModel::SetAllow(int index, bool checked) {
  CheckMatrixRow& row = At(index);
  if (row.allow == checked) return;
  row.allow = checked;
  Changed();
  if (OnAllowClick) OnAllowClick(index);
}

// Leaves allow as it is: the two flags do not exclude each other here, and a handler that wants
// that has to clear the other one.
void CheckMatrixModel::SetDeny(int index, bool checked) {
  CheckMatrixRow& row = At(index);
  if (row.deny == checked) return;
  row.deny = checked;
  Changed();
  if (OnDenyClick) OnDenyClick(index);
}

void CheckMatrixModel::SetAllowEnabled(int index, bool enabled) {
  CheckMatrixRow& row = At(index);
  if (row.allow_enabled == enabled) return;
  row.allow_enabled = enabled;
  Changed();
}

void CheckMatrixModel::SetDenyEnabled(int index, bool enabled) {
  CheckMatrixRow& row = At(index);
  if (row.deny_enabled == enabled) return;
  row.deny_enabled = enabled;
  Changed();
}

// Writes the fields directly, so the listeners run once for the whole list and the click handlers
// do not run at all.
void CheckMatrixModel::ClearAll(bool enabled) {
  for (CheckMatrixRow& row : rows_) {
    row.allow = row.deny = false;
    row.allow_enabled = row.deny_enabled = enabled;
  }
  Changed();
}

// Toggles the model's value, whatever the box shows at that moment. False means that the matrix or
// the row's box is disabled and nothing changed.
bool CheckMatrixModel::ClickAllow(int index) {
  if (!AllowUsable(index)) return false;
  SetAllow(index, !Row(index).allow);
  return true;
}

bool CheckMatrixModel::ClickDeny(int index) {
  if (!DenyUsable(index)) return false;
  SetDeny(index, !Row(index).deny);
  return true;
}

void CheckMatrixModel::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

// enabled_ is tested first, so a disabled matrix answers false without looking at the index.
bool CheckMatrixModel::AllowUsable(int index) const { return enabled_ && Row(index).allow_enabled; }

bool CheckMatrixModel::DenyUsable(int index) const { return enabled_ && Row(index).deny_enabled; }

int CheckMatrixModel::AddListener(std::function<void()> listener) {
  // Ids count upwards and are not reused, so a late removal with an old id cannot hit a newer
  // listener.
  listeners_.emplace_back(next_listener_, std::move(listener));
  return next_listener_++;
}

void CheckMatrixModel::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void CheckMatrixModel::Changed() {
  // A listener may remove itself (a widget being destroyed); run over a copy.
  const auto listeners = listeners_;
  for (const auto& entry : listeners) entry.second();
}

// ---- CheckMatrix ----

struct CheckMatrix::RowWidgets {
  // Plain pointers, because the panel owns the widgets as their parent; Sync deletes them when
  // their row goes.
  QLabel* label = nullptr;
  QCheckBox* allow = nullptr;
  QCheckBox* deny = nullptr;
};

namespace {

// Scaled pixels: design lengths at 96 dots per inch, times the console's scale factor.
int Scaled(int pixels) { return static_cast<int>(std::lround(pixels * g_ScaleFactor)); }

}  // namespace

CheckMatrix::CheckMatrix(QWidget* parent) : QScrollArea(parent), own_model_(std::make_unique<CheckMatrixModel>()) {
  // model_ points to whichever model is in use, so the code below need not tell an owned one from
  // a caller's.
  model_ = own_model_.get();
  Init();
}

CheckMatrix::CheckMatrix(CheckMatrixModel& model, QWidget* parent) : QScrollArea(parent), model_(&model) { Init(); }

// The listener captures this, so on a model that outlives the widget it has to be removed, or the
// next change would call into a destroyed object.
CheckMatrix::~CheckMatrix() {
  // A caller's model may already be gone (a dialog's member is destroyed before its child widgets).
  if (!model_alive_.expired()) model_->RemoveListener(listener_);
}

void CheckMatrix::Init() {
  setProperty("kxDisableWhenReadOnly", true);
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::StyledPanel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  panel_ = new QWidget;  // owned by the scroll area
  panel_->setObjectName("matrixPanel");
  panel_->setBackgroundRole(QPalette::Base);
  panel_->setAutoFillBackground(true);
  setWidget(panel_);
  setWidgetResizable(false);
  model_alive_ = model_->AliveToken();
  // Comes before AddListener, so it does not set off this widget's Sync; the one at the end builds
  // the rows the model already has.
  model_->SetEnabled(isEnabled());
  listener_ = model_->AddListener([this] { Sync(); });
  Sync();
}

// at() throws on a bad index, and a negative one becomes a huge value after the cast.
QLabel* CheckMatrix::Label(int index) const { return rows_.at(static_cast<std::size_t>(index))->label; }
QCheckBox* CheckMatrix::AllowBox(int index) const { return rows_.at(static_cast<std::size_t>(index))->allow; }
QCheckBox* CheckMatrix::DenyBox(int index) const { return rows_.at(static_cast<std::size_t>(index))->deny; }

void CheckMatrix::Sync() {
  // Stops re-entry: a handler set off by the updates below could change the model and get back
  // here while rows_ is half built.
  if (syncing_) return;
  syncing_ = true;
  const int count = model_->Count();
  // Rows are matched by position. Going from 5 to 3 deletes the last two and refills the others;
  // with an equal count the geometry is left alone.
  const bool layout = static_cast<int>(rows_.size()) != count;
  while (static_cast<int>(rows_.size()) > count) {
    // Children of the panel; deleting them removes them from it.
    auto& last = rows_.back();
    delete last->label;
    delete last->allow;
    delete last->deny;
    rows_.pop_back();
  }
  while (static_cast<int>(rows_.size()) < count) {
    const int index = static_cast<int>(rows_.size());
    auto row = std::make_unique<RowWidgets>();
    row->label = new QLabel(panel_);
    row->label->setObjectName(QString("matrixLabel%1").arg(index));
    row->allow = new QCheckBox(panel_);
    row->allow->setObjectName(QString("matrixAllow%1").arg(index));
    row->deny = new QCheckBox(panel_);
    row->deny->setObjectName(QString("matrixDeny%1").arg(index));
    for (QCheckBox* box : {row->allow, row->deny}) {
      box->setFocusPolicy(Qt::NoFocus);
      box->show();
    }
    row->label->show();
    // A click goes through the model: the model decides, the boxes follow it in Sync.
    connect(row->allow, &QCheckBox::clicked, this, [this, index] {
      model_->ClickAllow(index);
      // Qt has already toggled the box by now. If the model refused, no listener ran, and this
      // call puts the tick back. The captured index stays right because rows are added and removed
      // at the end.
      Sync();
    });
    connect(row->deny, &QCheckBox::clicked, this, [this, index] {
      model_->ClickDeny(index);
      Sync();
    });
    rows_.push_back(std::move(row));
  }
  for (int i = 0; i < count; ++i) {
    const CheckMatrixRow& state = model_->Row(i);
    RowWidgets& row = *rows_[static_cast<std::size_t>(i)];
    row.label->setText(state.text);
    // setChecked emits toggled but not clicked, so these updates do not come back as clicks.
    row.allow->setChecked(state.allow);
    row.deny->setChecked(state.deny);
    // The widget's own enabled state covers its children; these are the rows' own flags.
    row.allow->setEnabled(state.allow_enabled);
    row.deny->setEnabled(state.deny_enabled);
  }
  syncing_ = false;
  if (layout) UpdatePanels();
}

void CheckMatrix::UpdatePanels() {
  const int width = viewport()->width();
  int top = Scaled(4);
  const int gap = Scaled(8);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    RowWidgets& row = *rows_[i];
    const int label_height = row.label->sizeHint().height();
    const int box = row.allow->sizeHint().height();
    // Three quarters of the width, rounded to the nearest pixel: 401 gives 301.
    row.label->setGeometry(Scaled(8), top, (width * 3 + 2) / 4, label_height);
    // Boxes square, centred on the label's line.
    const int box_top = top + (label_height - box) / 2;
    // Both columns are measured from the right edge: at scale 1 and width 400, allow starts at 300
    // and deny at 360.
    row.allow->setGeometry(width - Scaled(100), box_top, box, box);
    row.deny->setGeometry(width - Scaled(40), box_top, box, box);
    top += label_height + gap;
  }
  // The panel does not follow the viewport by itself, so this sets the scroll range. Three labels
  // 16 high at scale 1 give 4 + 3 * 24 = 76, including a gap under the last row.
  panel_->resize(width, top);
  panel_->update();
}

void CheckMatrix::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  UpdatePanels();
}

void CheckMatrix::changeEvent(QEvent* event) {
  QScrollArea::changeEvent(event);
  // isEnabled also reflects the parents, so disabling the surrounding dialog makes the model
  // refuse clicks too.
  if (event->type() == QEvent::EnabledChange) model_->SetEnabled(isEnabled());
}

}  // namespace kx
