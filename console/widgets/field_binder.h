#pragma once
// A dialog's fields bound to the options they edit: Load() fills the controls from the options
// when the dialog opens, Store() writes them back on OK. Each binding knows its control's form
// (check box, spin box in some unit of the option, combo index with an offset, digits-only text)
// and may be limited by a guard box: written only while it is ticked, or 0 unless it is ticked.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <algorithm>
#include <functional>
#include <deque>
#include <utility>

namespace kx {

class FieldBinder {
public:
  class Binding {
  public:
    // Store() leaves the option as it was unless guard is ticked.
    Binding& OnlyWhile(const QCheckBox* guard) {
      store_ = [store = store_, guard] {
        if (guard->isChecked()) store();
      };
      return *this;
    }
    // The option is 0 unless box is ticked; Load() ticks box exactly for a non-zero option and
    // fills the control only then.
    template <typename Int>
    Binding& ZeroUnless(QCheckBox* box, Int& option) {
      load_ = [load = load_, box, &option] {
        box->setChecked(option != 0);
        if (option != 0) load();
      };
      store_ = [store = store_, box, &option] {
        if (box->isChecked()) {
          store();
        } else {
          option = 0;
        }
      };
      return *this;
    }

  private:
    friend class FieldBinder;
    std::function<void()> load_;
    std::function<void()> store_;
  };

  // Check box <-> flag.
  Binding& Check(QCheckBox* box, bool& option) {
    return Add([box, &option] { box->setChecked(option); }, [box, &option] { option = box->isChecked(); });
  }

  // Spin box <-> number, the spin box counting in units of scale (minutes for an option in
  // milliseconds: 60000) within minimum..maximum; a stored value outside them shows clamped.
  template <typename Int>
  Binding& Spin(QSpinBox* spin, Int& option, int minimum, int maximum, Int scale = 1) {
    spin->setRange(minimum, maximum);
    return Add(
        [spin, &option, scale] {
          const Int shown = option / scale;
          spin->setValue(static_cast<int>(std::clamp<Int>(shown, spin->minimum(), spin->maximum())));
        },
        [spin, &option, scale] { option = static_cast<Int>(spin->value()) * scale; });
  }

  // Combo box index <-> number: option = index + offset (a list whose first line is option 1:
  // offset 1). A stored value without a line selects none.
  template <typename Int>
  Binding& ComboIndex(QComboBox* combo, Int& option, int offset = 0) {
    return Add(
        [combo, &option, offset] {
          const Int index = option - offset;
          combo->setCurrentIndex(index >= 0 && index < combo->count() ? static_cast<int>(index) : -1);
        },
        [combo, &option, offset] { option = static_cast<Int>(combo->currentIndex() + offset); });
  }

  // A text box that takes digits only <-> number; a text that reads as no number in the option's
  // range (empty, too long) stores fallback.
  template <typename Int>
  Binding& Digits(QLineEdit* edit, Int& option, Int fallback) {
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return Add([edit, &option] { edit->setText(QString::number(option)); },
               [edit, &option, fallback] {
                 bool ok = false;
                 const qlonglong value = edit->text().toLongLong(&ok);
                 ok = ok && std::in_range<Int>(value);
                 option = ok ? static_cast<Int>(value) : fallback;
               });
  }

  // Any other pair of directions.
  Binding& Custom(std::function<void()> load, std::function<void()> store) {
    return Add(std::move(load), std::move(store));
  }

  void Load() const {
    for (const Binding& binding : bindings_) binding.load_();
  }
  void Store() const {
    for (const Binding& binding : bindings_) binding.store_();
  }

private:
  Binding& Add(std::function<void()> load, std::function<void()> store) {
    Binding binding;
    binding.load_ = std::move(load);
    binding.store_ = std::move(store);
    bindings_.push_back(std::move(binding));
    return bindings_.back();
  }

  // A deque's references stay valid while bindings are added.
  std::deque<Binding> bindings_;
};

}  // namespace kx
