/*
 * Turns many change signals into one later call of a form's refresh. Watch connects the signals
 * that suit a control's type to Arm, which starts the timer; the timeout or an earlier Flush then
 * runs the refresh. Changes made by the refresh itself arm the timer again, so it must settle on
 * stable values.
 */
#include "console/widgets/refresh_enabled.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

namespace kx {

RefreshEnabled::RefreshEnabled(QWidget* form, std::function<void()> refresh)
    : QObject(form), form_(form), refresh_(std::move(refresh)) {
  setObjectName(QStringLiteral("RefreshEnabled"));
  timer_.setSingleShot(true);
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, [this] { refresh_(); });
}

// The first matching type wins, and other types are ignored. For item views the model and
// selection model present now are connected, so set the model first; later replacements are not
// followed.
void RefreshEnabled::Watch(QWidget* control) {
  const auto arm = [this] { Arm(); };
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    connect(button, &QAbstractButton::toggled, this, arm);
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    connect(spin, &QSpinBox::valueChanged, this, arm);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    connect(combo, &QComboBox::currentIndexChanged, this, arm);
    connect(combo, &QComboBox::editTextChanged, this, arm);
  } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
    connect(line, &QLineEdit::textChanged, this, arm);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    connect(plain, &QPlainTextEdit::textChanged, this, arm);
  } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
    connect(text, &QTextEdit::textChanged, this, arm);
  } else if (auto* date = qobject_cast<QDateTimeEdit*>(control)) {
    connect(date, &QDateTimeEdit::dateTimeChanged, this, arm);
  } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
    if (view->selectionModel() != nullptr) {
      connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, arm);
      connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, arm);
    }
    if (QAbstractItemModel* model = view->model()) {
      connect(model, &QAbstractItemModel::dataChanged, this, arm);
      connect(model, &QAbstractItemModel::modelReset, this, arm);
      connect(model, &QAbstractItemModel::rowsInserted, this, arm);
      connect(model, &QAbstractItemModel::rowsRemoved, this, arm);
    }
  }
}

// The search is recursive but covers only children that exist now, so call it once the form is
// built.
void RefreshEnabled::WatchChildren() {
  for (QWidget* child : form_->findChildren<QWidget*>()) Watch(child);
}

void RefreshEnabled::Flush() {
  if (!timer_.isActive()) return;
  // Stopping first prevents a second run from the pending timeout and keeps any arming done by the
  // refresh itself.
  timer_.stop();
  refresh_();
}

}  // namespace kx
