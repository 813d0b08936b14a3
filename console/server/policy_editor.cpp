/*
 * Builds a one-page dialog for a single policy value, fills it from the container and writes it
 * back. The constructor creates the controls of five panels, hidden at first, and LoadData then
 * picks by the policy's kind which panel to show and how the stored integer maps to its controls.
 * SaveData is the inverse mapping with the same switch, so a change to one kind's mapping has to
 * be made in both. The dialog keeps references to the container and the policy entry, so both must
 * outlive it.
 */
#include "console/server/policy_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "console/server/bounded_spin_edit.h"
#include "console/server/policy_table.h"
#include "core/model/local_policy.h"

namespace kx {

namespace {

// Starts hidden because LoadData shows just the panel its kind needs; a hidden widget takes no
// room in the layout, so five panels can share one column.
QWidget* Panel(const char* name, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setVisible(false);
  return panel;
}

// The object name equals the member's name, so findChild can reach a control by it. The other
// arguments go to the widget's constructor unchanged.
template <typename Widget, typename... Args>
Widget* Named(const char* name, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)...);
  widget->setObjectName(QLatin1String(name));
  return widget;
}

}  // namespace

// The order matters: tsGeneral must exist before BuildPanels parents the panels to it, and
// LoadData comes last because it touches controls of several panels whatever the kind. The widget
// pointers hold no usable value before they are assigned here or in BuildPanels.
TfrmPolicyEditor::TfrmPolicyEditor(TPolicyContainer& container, const PolicyDef& policy, const QString& group_name,
                                   const QString& caption, QWidget* parent)
    : PropertyDialog(parent), container_(container), policy_(policy) {
  setObjectName(QStringLiteral("frmPolicyEditor"));
  SetCaption(tr("Policy Editor"));
  setMinimumWidth(420);
  tsGeneral = Named<QWidget>("tsGeneral");
  auto* layout = new QVBoxLayout(tsGeneral);
  lblCaption = Named<QLabel>("lblCaption", caption, tsGeneral);
  lblCaption->setWordWrap(true);
  QFont bold = lblCaption->font();
  bold.setBold(true);
  lblCaption->setFont(bold);
  layout->addWidget(lblCaption);
  BuildPanels();
  for (QWidget* panel : {pnlBoolean, pnlInteger, pnlComplexity, pnlByte, pnlCheckInteger}) layout->addWidget(panel);
  layout->addStretch(1);
  Pages()->addTab(tsGeneral, group_name);
  LoadData();
}

// Creates all the panels, not just the one needed, because LoadData ends with calls that use
// controls of other panels: a Number policy still runs UpdateComplexity and UpdateSeconds.
void TfrmPolicyEditor::BuildPanels() {
  pnlBoolean = Panel("pnlBoolean", tsGeneral);
  auto* boolean = new QVBoxLayout(pnlBoolean);
  rbEnabled = Named<QRadioButton>("rbEnabled", tr("Enabled"), pnlBoolean);
  rbDisabled = Named<QRadioButton>("rbDisabled", tr("Disabled"), pnlBoolean);
  boolean->addWidget(rbEnabled);
  boolean->addWidget(rbDisabled);

  pnlInteger = Panel("pnlInteger", tsGeneral);
  auto* integer = new QHBoxLayout(pnlInteger);
  lblInteger = Named<QLabel>("lblInteger", pnlInteger);
  seValue = Named<BoundedSpinEdit>("seValue", pnlInteger);
  lblInteger2 = Named<QLabel>("lblInteger2", pnlInteger);
  lblInteger->setBuddy(seValue);
  integer->addWidget(lblInteger);
  integer->addWidget(seValue);
  integer->addWidget(lblInteger2);
  integer->addStretch(1);

  pnlComplexity = Panel("pnlComplexity", tsGeneral);
  auto* complexity = new QGridLayout(pnlComplexity);
  chkMasterPasswordMeetCompexity = Named<QCheckBox>("chkMasterPasswordMeetCompexity",
                                                    tr("Password must meet complexity requirements"), pnlComplexity);
  lblMustInclude = Named<QLabel>("lblMustInclude", tr("Password must include:"), pnlComplexity);
  // These two buttons sit in different layouts but share pnlComplexity as parent, which is what
  // makes them exclusive; separate parents would let both be ticked.
  rbAllSymbolGroups = Named<QRadioButton>("rbAllSymbolGroups", tr("All selected symbol types"), pnlComplexity);
  rbAtLeastSymbols = Named<QRadioButton>("rbAtLeastSymbols", tr("At least "), pnlComplexity);
  upMinNumberGroups = Named<BoundedSpinEdit>("upMinNumberGroups", pnlComplexity);
  upMinNumberGroups->SetBounds(1, 4);
  upMinNumberGroups->setValue(3);
  lblGroups = Named<QLabel>("lblGroups", tr("of selected types"), pnlComplexity);
  chkboxLowercase = Named<QCheckBox>("chkboxLowercase", tr("Lower case"), pnlComplexity);
  ChkBoxUppercase = Named<QCheckBox>("ChkBoxUppercase", tr("Uppercase"), pnlComplexity);
  chkBoxNumbers = Named<QCheckBox>("chkBoxNumbers", tr("Numbers"), pnlComplexity);
  chkBoxSpecialChr = Named<QCheckBox>("chkBoxSpecialChr", tr("Special"), pnlComplexity);
  complexity->addWidget(chkMasterPasswordMeetCompexity, 0, 0, 1, 4);
  complexity->addWidget(lblMustInclude, 1, 0, 1, 4);
  auto* rule = new QVBoxLayout;
  rule->addWidget(rbAllSymbolGroups);
  auto* at_least = new QHBoxLayout;
  at_least->addWidget(rbAtLeastSymbols);
  at_least->addWidget(upMinNumberGroups);
  at_least->addWidget(lblGroups);
  at_least->addStretch(1);
  rule->addLayout(at_least);
  complexity->addLayout(rule, 2, 0, 1, 4);
  complexity->addWidget(chkboxLowercase, 3, 0);
  complexity->addWidget(ChkBoxUppercase, 3, 1);
  complexity->addWidget(chkBoxNumbers, 3, 2);
  complexity->addWidget(chkBoxSpecialChr, 3, 3);
  complexity->setColumnStretch(4, 1);
  connect(chkMasterPasswordMeetCompexity, &QCheckBox::toggled, this, &TfrmPolicyEditor::UpdateComplexity);
  // clicked comes from a click and not from setChecked, so neither the ticking in LoadData nor the
  // re-ticking inside GroupClicked runs the handler again.
  for (QCheckBox* box : {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr}) {
    connect(box, &QCheckBox::clicked, this, [this, box] { GroupClicked(box); });
  }

  pnlByte = Panel("pnlByte", tsGeneral);
  auto* byte = new QVBoxLayout(pnlByte);
  cbByte = Named<QComboBox>("cbByte", pnlByte);
  cbByte->addItems(ThreeStateItems());
  byte->addWidget(cbByte);

  pnlCheckInteger = Panel("pnlCheckInteger", tsGeneral);
  auto* check = new QHBoxLayout(pnlCheckInteger);
  chkCheck = Named<QCheckBox>("chkCheck", pnlCheckInteger);
  chkCheck->setTristate(true);
  seCheck = Named<BoundedSpinEdit>("seCheck", pnlCheckInteger);
  seCheck->setSingleStep(10);
  lblCheck = Named<QLabel>("lblCheck", tr("seconds"), pnlCheckInteger);
  check->addWidget(chkCheck);
  check->addWidget(seCheck);
  check->addWidget(lblCheck);
  check->addStretch(1);
  connect(chkCheck, &QCheckBox::stateChanged, this, &TfrmPolicyEditor::UpdateSeconds);
}

void TfrmPolicyEditor::LoadData() {
  const std::int64_t value = policy_.get(container_);
  switch (policy_.kind) {
    case PolicyKind::Boolean:
      pnlBoolean->setVisible(true);
      rbEnabled->setChecked(value != 0);
      // This location cannot be turned off: Enabled is ticked whatever is stored, so a stored 0
      // becomes 1 on OK.
      if (policy_.id == kPolicyKXServer) {
        rbEnabled->setChecked(true);
        rbDisabled->setEnabled(false);
      }
      break;
    case PolicyKind::Number:
      pnlInteger->setVisible(true);
      lblInteger->setText(PolicyText(policy_.label));
      lblInteger2->setText(PolicyText(policy_.unit));
      // The value first, unclamped: the bounds apply when the user leaves the field.
      seValue->setValue(static_cast<int>(value));
      seValue->SetBounds(0, policy_.maximum);
      break;
    case PolicyKind::ThreeState:
      pnlByte->setVisible(true);
      // A byte outside the three states reads as undefined rather than selecting nothing.
      cbByte->setCurrentIndex(value >= 0 && value < cbByte->count() ? static_cast<int>(value) : 0);
      break;
    case PolicyKind::Choice: {
      pnlByte->setVisible(true);
      cbByte->clear();
      cbByte->addItem(ThreeStateItems().front());
      for (const char* item : policy_.items) cbByte->addItem(PolicyText(item));
      // Item 0 is the undefined entry, so stored values shift up by one: -1 selects item 0 and 8
      // selects item 9. With nine choices the list has ten items, and a stored 9 gives index 10,
      // which falls back to item 0 and is saved as -1 on OK.
      const std::int64_t index = value + 1;
      cbByte->setCurrentIndex(index >= 0 && index < cbByte->count() ? static_cast<int>(index) : 0);
      break;
    }
    case PolicyKind::Seconds:
      pnlCheckInteger->setVisible(true);
      chkCheck->setText(PolicyText(policy_.label));
      chkCheck->setCheckState(value > 0 ? Qt::Checked : value == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
      // 0 (off) and negative values (undefined) are no durations, so the field shows the fallback,
      // ready for when the box is ticked.
      seCheck->setValue(value < 1 ? policy_.fallback : static_cast<int>(value));
      seCheck->SetBounds(policy_.minimum, policy_.maximum);
      break;
    case PolicyKind::Complexity: {
      pnlComplexity->setVisible(true);
      const TMasterPasswordPolicy& rule = container_.MasterPassword;
      chkMasterPasswordMeetCompexity->setChecked(rule.MeetCompexity);
      rbAllSymbolGroups->setChecked(rule.IncludeAll);
      rbAtLeastSymbols->setChecked(rule.IncludeAtLeast);
      chkboxLowercase->setChecked((rule.SelectedGroups & kGroupLowerCase) != 0);
      ChkBoxUppercase->setChecked((rule.SelectedGroups & kGroupUpperCase) != 0);
      chkBoxNumbers->setChecked((rule.SelectedGroups & kGroupDigits) != 0);
      chkBoxSpecialChr->setChecked((rule.SelectedGroups & kGroupSpecial) != 0);
      upMinNumberGroups->setValue(rule.MinGroups);
      break;
    }
  }
  // Called by hand because setting a box to the state it already has emits no signal: a rule
  // stored as off leaves the new, unticked box unchanged, and its controls would stay enabled.
  UpdateComplexity();
  UpdateSeconds();
  // Completes the pair after a stored 0, when rbEnabled stays unticked and nothing above ticks
  // rbDisabled.
  rbDisabled->setChecked(!rbEnabled->isChecked());
}

// Greyed controls keep their ticks and numbers, and SaveData still stores them, so turning the
// rule off loses none of its details.
void TfrmPolicyEditor::UpdateComplexity() {
  const bool on = chkMasterPasswordMeetCompexity->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{lblMustInclude, rbAllSymbolGroups, rbAtLeastSymbols,
                                                         upMinNumberGroups, lblGroups, chkboxLowercase,
                                                         ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr}) {
    widget->setEnabled(on);
  }
}

void TfrmPolicyEditor::UpdateSeconds() {
  // Compares the state because isChecked() is also true for the partial state, which means
  // undefined here and must leave the field greyed.
  const bool on = chkCheck->checkState() == Qt::Checked;
  seCheck->setEnabled(on);
  lblCheck->setEnabled(on);
}

void TfrmPolicyEditor::GroupClicked(QCheckBox* box) {
  int count = 0;
  for (const QCheckBox* group : {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr}) {
    if (group->isChecked()) ++count;
  }
  // A rule needs at least one group: the last one cannot be taken away.
  if (count == 0) {
    box->setChecked(true);
    count = 1;
  }
  // The minimum follows the ticked groups down but not up again: with 3 required, going from three
  // groups to two gives 2, and ticking the third again leaves 2.
  if (count < upMinNumberGroups->TextValue()) upMinNumberGroups->setValue(count);
}

void TfrmPolicyEditor::SaveData() {
  switch (policy_.kind) {
    case PolicyKind::Boolean:
      policy_.set(container_, rbEnabled->isChecked() ? 1 : 0);
      break;
    case PolicyKind::Number:
      // The field may still hold typed text beyond the bounds when OK is clicked, so the clamped
      // number is stored: 730 after typing 1000 for the maximum age.
      policy_.set(container_, seValue->Clamp());
      break;
    case PolicyKind::ThreeState:
      policy_.set(container_, cbByte->currentIndex());
      break;
    case PolicyKind::Choice:
      policy_.set(container_, cbByte->currentIndex() - 1);
      break;
    case PolicyKind::Seconds: {
      const int spin = seCheck->Clamp();
      const Qt::CheckState state = chkCheck->checkState();
      policy_.set(container_, state == Qt::Checked ? spin : state == Qt::Unchecked ? 0 : -1);
      break;
    }
    case PolicyKind::Complexity: {
      // The policy's setter reaches MeetCompexity alone, so the rule is written here field by
      // field.
      TMasterPasswordPolicy& rule = container_.MasterPassword;
      rule.MeetCompexity = chkMasterPasswordMeetCompexity->isChecked();
      rule.IncludeAll = rbAllSymbolGroups->isChecked();
      rule.IncludeAtLeast = rbAtLeastSymbols->isChecked();
      std::uint32_t groups = 0;
      if (chkboxLowercase->isChecked()) groups |= kGroupLowerCase;
      if (ChkBoxUppercase->isChecked()) groups |= kGroupUpperCase;
      if (chkBoxNumbers->isChecked()) groups |= kGroupDigits;
      if (chkBoxSpecialChr->isChecked()) groups |= kGroupSpecial;
      rule.SelectedGroups = groups;
      rule.MinGroups = upMinNumberGroups->Clamp();
      break;
    }
  }
}

bool ShowPolicyEditor(QWidget* parent, TPolicyContainer& container, std::uint32_t id, const QString& group_name,
                      const QString& caption, bool read_only) {
  const PolicyDef* policy = FindPolicy(id);
  if (policy == nullptr) return false;
  // FindPolicy's pointer leads into a table that lives as long as the program, so the reference
  // the editor keeps stays valid. Read-only mode is set once the controls exist and before the
  // dialog runs.
  TfrmPolicyEditor editor(container, *policy, group_name, caption, parent);
  if (read_only) editor.SetReadOnly();
  return editor.Execute();
}

}  // namespace kx
