/*
 * Lets an administrator view and edit one policy object in a tabbed dialog with permission
 * switches, password rules and allowed entry types. The constructor builds the three pages,
 * connects the signals and then copies the policy into the widgets through LoadPolicy. From there
 * the widgets hold the working state: clicks and RestoreDefaults change only them, and SaveData
 * writes them back into the caller's policy through policy_. The row order of PolicyRightsTable
 * and the bit order of GroupBoxes tie widgets to stored fields, so loading and saving must use the
 * same order. The ShowPolicy functions choose between editing and read-only display, and
 * RegisterPolicyDialog makes the dialog reachable through ConsoleDialogs.
 */
#include "console/server/server_policy_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <optional>
#include <span>

#include "console/app/console_dialogs.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/rights_tables.h"
#include "core/model/policy.h"

namespace kx {

namespace {

// The help topics of the three pages, in page order.
constexpr int kHelpContextPermissions = 20;
// ShowPolicy opens the dialog read-only when the session's MirrorRole equals this value.
constexpr int kPolicyMirrorServer = 2;
// These bounds form the range of the minimum length spin box, which clamps what it is given: a
// stored length of 0 is shown as 1, and SaveData would then write 1.
constexpr int kMinPasswordLength = 1;
constexpr int kMaxPasswordLength = 255;
// Every entry type a policy can name: bits 0 to 30.
constexpr std::uint32_t kAllEntryTypes = 0x7FFFFFFF;
// "Restore default settings".
constexpr int kDefaultMinLength = 10;
// Has to stay within the number of groups in kAllSymbolGroups, because the spin box cannot go
// above the count of ticked groups.
constexpr int kDefaultMinGroups = 3;
// One bit per box in GroupBoxes order: 1 + 2 + 4 + 8 = 15.
constexpr std::uint32_t kAllSymbolGroups = 0xF;

// Rounds to the nearest pixel, halves away from zero: at a factor of 1.25, 20 becomes 25 and 6
// (7.5) becomes 8.
int Scaled(int pixels) { return static_cast<int>(std::lround(pixels * g_ScaleFactor)); }

// A policy read from the server holds its switches as the texts "true" and "false".
QString SettingText(const Variant& value) {
  // An absent value must not pass for a switch that is off, so it is sorted out before the
  // conversion with its default of false.
  if (value.IsNull() || value.IsEmpty()) return TfrmPolicy::NotDefinedText();
  try {
    return VarToBoolDef(value, false) ? TfrmPolicy::EnabledText() : TfrmPolicy::DisabledText();
  } catch (const std::exception&) {
    return TfrmPolicy::NotDefinedText();  // no switch value: the right stays as the permissions give it
  }
}

// "Enabled" and "Disabled" in the current language, without regard to case; anything else leaves
// the switch not set.
Variant SettingValue(const QString& text) {
  if (text.compare(TfrmPolicy::EnabledText(), Qt::CaseInsensitive) == 0) return Variant(true);
  if (text.compare(TfrmPolicy::DisabledText(), Qt::CaseInsensitive) == 0) return Variant(false);
  return Variant::Null();
}

}  // namespace

// These three texts are keys as well as captions: SettingText picks one, SetSetting looks it up in
// the combo box, and SettingValue compares it on saving. A translation must therefore keep them
// distinct, or a setting would not survive loading and saving.
QString TfrmPolicy::NotDefinedText() { return tr("Not defined"); }
QString TfrmPolicy::EnabledText() { return tr("Enabled"); }
QString TfrmPolicy::DisabledText() { return tr("Disabled"); }

// Keeps a reference to the policy, not a copy, so the policy has to outlive the dialog. The
// widgets must all exist before LoadPolicy runs, since it fills every page.
TfrmPolicy::TfrmPolicy(TKVLPolicyObject& policy, QWidget* parent) : PropertyDialog(parent), policy_(policy) {
  setObjectName(QStringLiteral("frmPolicy"));
  SetCaption(tr("Server policies"));
  // The first tab becomes current before currentChanged is connected, and the later
  // setCurrentIndex(0) then changes nothing, so the topic for the first page is set here.
  setProperty("kxHelpContext", kHelpContextPermissions);

  // Permissions: one row per switch, the setting only picked from its list.
  auto* permissions = new QWidget;
  permissions->setObjectName(QStringLiteral("tsPermissions"));
  vlePermissions = new QTableWidget(permissions);
  vlePermissions->setObjectName(QStringLiteral("vlePermissions"));
  vlePermissions->setColumnCount(2);
  vlePermissions->setHorizontalHeaderLabels({tr("Policy"), tr("Setting")});
  vlePermissions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  vlePermissions->setSelectionBehavior(QAbstractItemView::SelectRows);
  vlePermissions->setSelectionMode(QAbstractItemView::SingleSelection);
  vlePermissions->setWordWrap(false);
  vlePermissions->verticalHeader()->setVisible(false);
  vlePermissions->horizontalHeader()->setHighlightSections(false);
  vlePermissions->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  vlePermissions->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  const std::span<const PolicyRightsRow> rows = PolicyRightsTable();
  vlePermissions->setRowCount(static_cast<int>(rows.size()));
  // The columns and rows get fixed sizes that do not follow the cell widgets, so the largest size
  // hint among the combo boxes is collected and applied after the loop.
  int setting_width = 0;
  int row_height = 0;
  // Table row n stands for rows[n]. LoadPolicy, RestoreDefaults and SaveData rely on that, so the
  // table must not be sorted or filtered.
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    auto* caption = new QTableWidgetItem(rows[row].Text());
    caption->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Word wrap is off, so a caption wider than its column is cut short; the tooltip still shows
    // it whole.
    caption->setToolTip(caption->text());
    vlePermissions->setItem(row, 0, caption);
    auto* setting = new QComboBox(vlePermissions);
    setting->setObjectName(QStringLiteral("cbSetting%1").arg(row));
    setting->setEditable(false);
    // "Not defined" has to come first: SetSetting falls back to index 0 for a text it cannot find.
    setting->addItems({NotDefinedText(), EnabledText(), DisabledText()});
    setting->setFrame(false);
    setting_width = std::max(setting_width, setting->sizeHint().width());
    row_height = std::max(row_height, setting->sizeHint().height());
    vlePermissions->setCellWidget(row, 1, setting);
  }
  vlePermissions->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  vlePermissions->verticalHeader()->setDefaultSectionSize(row_height);
  vlePermissions->setColumnWidth(1, setting_width + 8);
  auto* permissions_layout = new QVBoxLayout(permissions);
  permissions_layout->addWidget(vlePermissions);
  Pages()->addTab(permissions, tr("Permissions"));

  // Security: the password rules and the second password.
  auto* security = new QWidget;
  security->setObjectName(QStringLiteral("tsSecurity"));
  gbPasswordPolicy = new QGroupBox(tr(" Passwords policy: "), security);
  gbPasswordPolicy->setObjectName(QStringLiteral("gbPasswordPolicy"));
  chkDictionary = new QCheckBox(tr("Check passwords quality against dictionary attacks"), gbPasswordPolicy);
  chkDictionary->setObjectName(QStringLiteral("chkDictionary"));
  chkPolicyForce = new QCheckBox(tr("Preferred rules for new/edited passwords:"), gbPasswordPolicy);
  chkPolicyForce->setObjectName(QStringLiteral("chkPolicyForce"));
  lblMinLength = new QLabel(tr("Minimum length:"), gbPasswordPolicy);
  lblMinLength->setObjectName(QStringLiteral("lblMinLength"));
  upMinPassLength = new QSpinBox(gbPasswordPolicy);
  upMinPassLength->setObjectName(QStringLiteral("upMinPassLength"));
  upMinPassLength->setRange(kMinPasswordLength, kMaxPasswordLength);
  lblMinLength->setBuddy(upMinPassLength);
  lblSymbols = new QLabel(tr("symbols"), gbPasswordPolicy);
  lblSymbols->setObjectName(QStringLiteral("lblSymbols"));
  lblMustInclude = new QLabel(tr("Password must include:"), gbPasswordPolicy);
  lblMustInclude->setObjectName(QStringLiteral("lblMustInclude"));
  chkboxLowercase = new QCheckBox(tr("Lower case"), gbPasswordPolicy);
  chkboxLowercase->setObjectName(QStringLiteral("chkboxLowercase"));
  ChkBoxUppercase = new QCheckBox(tr("Uppercase"), gbPasswordPolicy);
  ChkBoxUppercase->setObjectName(QStringLiteral("ChkBoxUppercase"));
  chkBoxNumbers = new QCheckBox(tr("Numbers"), gbPasswordPolicy);
  chkBoxNumbers->setObjectName(QStringLiteral("chkBoxNumbers"));
  chkBoxSpecialChr = new QCheckBox(tr("Special"), gbPasswordPolicy);
  chkBoxSpecialChr->setObjectName(QStringLiteral("chkBoxSpecialChr"));
  // The two radio buttons share a parent and so exclude each other without a button group; moving
  // one to another parent would end that.
  rbAllSymbolGroups = new QRadioButton(tr("All selected symbol types"), gbPasswordPolicy);
  rbAllSymbolGroups->setObjectName(QStringLiteral("rbAllSymbolGroups"));
  rbAtLeastSymbols = new QRadioButton(tr("At least "), gbPasswordPolicy);
  rbAtLeastSymbols->setObjectName(QStringLiteral("rbAtLeastSymbols"));
  upMinNumberGroups = new QSpinBox(gbPasswordPolicy);
  upMinNumberGroups->setObjectName(QStringLiteral("upMinNumberGroups"));
  upMinNumberGroups->setRange(1, kSymbolGroupCount);
  lblGroups = new QLabel(tr("Groups of selected symbol types"), gbPasswordPolicy);
  lblGroups->setObjectName(QStringLiteral("lblGroups"));
  lblNote = new QLabel(tr("Note: A password policy is only applied to master passwords and generated random passwords. "
                          "For standard password entries, users are encouraged but not forced to follow the policy "
                          "due to potential conflicts with third-party requirements."),
                       gbPasswordPolicy);
  lblNote->setObjectName(QStringLiteral("lblNote"));
  lblNote->setWordWrap(true);

  auto* length_row = new QHBoxLayout;
  length_row->addWidget(lblMinLength);
  length_row->addWidget(upMinPassLength);
  length_row->addWidget(lblSymbols);
  length_row->addStretch(1);
  auto* groups_row = new QHBoxLayout;
  // GroupBoxes reads the member pointers, so this loop can only run once the four boxes have been
  // created.
  for (QCheckBox* box : GroupBoxes()) groups_row->addWidget(box);
  groups_row->addStretch(1);
  auto* at_least_row = new QHBoxLayout;
  at_least_row->addWidget(rbAtLeastSymbols);
  at_least_row->addWidget(upMinNumberGroups);
  at_least_row->addWidget(lblGroups);
  at_least_row->addStretch(1);
  auto* rules = new QVBoxLayout;
  // The left margin indents the rules below chkPolicyForce, the switch that enables them.
  rules->setContentsMargins(Scaled(20), 0, 0, 0);
  rules->addLayout(length_row);
  rules->addWidget(lblMustInclude);
  rules->addLayout(groups_row);
  rules->addWidget(rbAllSymbolGroups);
  rules->addLayout(at_least_row);
  auto* password_layout = new QVBoxLayout(gbPasswordPolicy);
  password_layout->addWidget(chkDictionary);
  password_layout->addWidget(chkPolicyForce);
  password_layout->addLayout(rules);
  password_layout->addSpacing(Scaled(6));
  password_layout->addWidget(lblNote);

  gbSecondPassword = new QGroupBox(tr(" Second password: "), security);
  gbSecondPassword->setObjectName(QStringLiteral("gbSecondPassword"));
  chkMustUseSecondPassword = new QCheckBox(tr("Authorized users have to set a second password"), gbSecondPassword);
  chkMustUseSecondPassword->setObjectName(QStringLiteral("chkMustUseSecondPassword"));
  auto* second_layout = new QVBoxLayout(gbSecondPassword);
  second_layout->addWidget(chkMustUseSecondPassword);

  auto* security_layout = new QVBoxLayout(security);
  security_layout->addWidget(gbPasswordPolicy);
  security_layout->addWidget(gbSecondPassword);
  security_layout->addStretch(1);
  Pages()->addTab(security, tr("Security"));

  // Entries: one box per entry type, tagged with its number.
  auto* entries = new QWidget;
  entries->setObjectName(QStringLiteral("tsEntries"));
  gbEntryTypes = new QGroupBox(tr(" Supported entry types:"), entries);
  gbEntryTypes->setObjectName(QStringLiteral("gbEntryTypes"));
  auto* types_layout = new QVBoxLayout(gbEntryTypes);
  types_layout->setContentsMargins(Scaled(16), Scaled(8), Scaled(16), 0);
  types_layout->setAlignment(Qt::AlignTop);
  // The type number is both the index in chkEntryTypes and the bit position in the policy's
  // InfoClasses mask.
  for (int type = 0; type < kEntryTypeCount; ++type) {
    auto* box = new QCheckBox(InfoClassToStr(type), gbEntryTypes);
    box->setObjectName(QStringLiteral("chkEntryType%1").arg(type));
    box->setProperty("tag", type);
    types_layout->addWidget(box);
    chkEntryTypes[type] = box;
  }
  types_layout->addStretch(1);
  auto* entries_layout = new QVBoxLayout(entries);
  entries_layout->addWidget(gbEntryTypes);
  Pages()->addTab(entries, tr("Entries"));

  btnRestoreDefault = new QPushButton(tr("Restore default settings"), this);
  btnRestoreDefault->setObjectName(QStringLiteral("btnRestoreDefault"));
  // Push buttons in a dialog are auto-default, so with the focus here Enter would reset the
  // settings instead of pressing OK.
  btnRestoreDefault->setAutoDefault(false);
  // The reset role places the button beside OK without making a click on it close the dialog.
  if (auto* buttons = qobject_cast<QDialogButtonBox*>(OkButton()->parentWidget())) {
    buttons->addButton(btnRestoreDefault, QDialogButtonBox::ResetRole);
  }
  OkButton()->setDefault(true);

  // Topics follow the page index: 20 for Permissions, 21 for Security, 22 for Entries. Reordering
  // the tabs would shift them.
  connect(Pages(), &QTabWidget::currentChanged, this,
          [this](int page) { setProperty("kxHelpContext", kHelpContextPermissions + page); });
  connect(chkPolicyForce, &QCheckBox::toggled, this, [this] { ApplyRules(); });
  // Uses clicked, not toggled: setChecked emits no clicked, so SetGroups can pass through a state
  // with no box ticked without raising the message in GroupClicked.
  for (QCheckBox* box : GroupBoxes()) {
    connect(box, &QCheckBox::clicked, this, guardedSlot([this, box](bool) { GroupClicked(box); }));
  }
  connect(btnRestoreDefault, &QPushButton::clicked, this, guardedSlot([this](bool) { RestoreDefaults(); }));

  Pages()->setCurrentIndex(0);
  LoadPolicy(policy);
  resize(Scaled(560), Scaled(520));
}

// Returns null when the cell holds no combo box; SetSetting and SaveData both check for that.
QComboBox* TfrmPolicy::SettingBox(int row) const {
  return qobject_cast<QComboBox*>(vlePermissions->cellWidget(row, 1));
}

// findText gives -1 for an unknown text, which max turns into 0, the "Not defined" entry.
void TfrmPolicy::SetSetting(int row, const QString& text) {
  if (QComboBox* box = SettingBox(row)) box->setCurrentIndex(std::max(0, box->findText(text)));
}

// The position in this array is the bit number in the stored mask: lower case 1, uppercase 2,
// numbers 4, special 8. Changing the order would change the meaning of policies already saved.
std::array<QCheckBox*, TfrmPolicy::kSymbolGroupCount> TfrmPolicy::GroupBoxes() const {
  return {chkboxLowercase, ChkBoxUppercase, chkBoxNumbers, chkBoxSpecialChr};
}

// A mask of 5 ticks lower case and numbers and clears the other two; higher bits are ignored. The
// limit on the group count is not updated here, so callers follow up with LimitMinGroups.
void TfrmPolicy::SetGroups(std::uint32_t bits) {
  const auto boxes = GroupBoxes();
  for (int group = 0; group < kSymbolGroupCount; ++group) boxes[group]->setChecked((bits & (1u << group)) != 0);
}

// With a value of 3 and only two boxes ticked, both the maximum and the value drop to 2. Ticking a
// third box raises the maximum again but leaves the value at 2. If a loaded mask ticks nothing,
// the maximum stays at 1, the lower end of the range.
void TfrmPolicy::LimitMinGroups() {
  const auto boxes = GroupBoxes();
  const int ticked = static_cast<int>(
      std::count_if(boxes.begin(), boxes.end(), [](QCheckBox* box) { return box->isChecked(); }));
  // A count of groups above the ticked ones is a rule no password can meet; the spin lowers its
  // value with its maximum.
  upMinNumberGroups->setMaximum(std::max(1, ticked));
}

// clicked arrives after the box has changed, so finding none ticked means the user has just
// cleared the last one. That box is ticked again before the limit is counted, and setChecked does
// not bring the call back here.
void TfrmPolicy::GroupClicked(QCheckBox* box) {
  const auto boxes = GroupBoxes();
  if (std::none_of(boxes.begin(), boxes.end(), [](QCheckBox* each) { return each->isChecked(); })) {
    CurrentUi().information(tr("You must select at least one symbol type! "));
    box->setChecked(true);
  }
  LimitMinGroups();
}

// Labels follow the switch alone, while inputs also need the dialog to be editable. It runs on
// each user toggle of chkPolicyForce and is called directly after loading and restoring, where
// that signal is blocked.
void TfrmPolicy::ApplyRules() {
  const bool on = chkPolicyForce->isChecked();
  for (QWidget* label : std::initializer_list<QWidget*>{lblMinLength, lblSymbols, lblMustInclude, lblGroups, lblNote}) {
    label->setEnabled(on);
  }
  // A read-only dialog keeps its inputs locked whatever the switch says.
  const bool inputs = on && !ReadOnly();
  for (QWidget* input :
       std::initializer_list<QWidget*>{upMinPassLength, upMinNumberGroups, rbAllSymbolGroups, rbAtLeastSymbols}) {
    input->setEnabled(inputs);
  }
  for (QCheckBox* box : GroupBoxes()) box->setEnabled(inputs);
}

void TfrmPolicy::LoadPolicy(const TKVLPolicyObject& policy) {
  const std::span<const PolicyRightsRow> rows = PolicyRightsTable();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row)
    SetSetting(row, SettingText(policy.Field(rows[row].field)));
  {
    // Holds back the toggled handler while the other widgets are still unfilled; ApplyRules runs
    // once further down. That direct call is needed anyway, as toggled is not emitted when the
    // state stays the same.
    const QSignalBlocker quiet(chkPolicyForce);
    chkPolicyForce->setChecked(policy.FieldAsBoolean(pfPolicyForce));
  }
  upMinPassLength->setValue(policy.FieldAsInteger(pfPolicyMinLength));
  const bool at_least = policy.FieldAsBoolean(pfPolicyIncludeAtLeast);
  // An exclusive radio button that is checked cannot be cleared by itself. When at_least is false,
  // it is the second call, checking the other button, that clears this one.
  rbAtLeastSymbols->setChecked(at_least);
  rbAllSymbolGroups->setChecked(!at_least);
  SetGroups(static_cast<std::uint32_t>(policy.FieldAsInteger(pfPolicySelectedGroups)));
  // setValue clamps to the current maximum, so the full range is opened first and narrowed after.
  // A stored count of 4 with two groups ticked ends up as 2.
  upMinNumberGroups->setMaximum(kSymbolGroupCount);
  upMinNumberGroups->setValue(policy.FieldAsInteger(pfPolicyMinGroups));
  LimitMinGroups();
  chkDictionary->setChecked(policy.FieldAsBoolean(pfDictionaryCheck));
  chkMustUseSecondPassword->setChecked(policy.FieldAsBoolean(pfMustUseSecondPass));
  ApplyRules();
  for (int type = 0; type < kEntryTypeCount; ++type) {
    chkEntryTypes[type]->setChecked((policy.InfoClasses() & (1u << type)) != 0);
  }
}

// Changes only the widgets; the policy keeps its values until SaveData runs.
void TfrmPolicy::RestoreDefaults() {
  const std::span<const PolicyRightsRow> rows = PolicyRightsTable();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    // A right that is not enabled by default goes back to "Not defined", never to "Disabled", so
    // it is saved as null rather than false.
    SetSetting(row, rows[row].default_enabled ? EnabledText() : NotDefinedText());
  }
  chkDictionary->setChecked(true);
  {
    const QSignalBlocker quiet(chkPolicyForce);
    chkPolicyForce->setChecked(true);
  }
  upMinPassLength->setValue(kDefaultMinLength);
  rbAtLeastSymbols->setChecked(true);
  rbAllSymbolGroups->setChecked(false);
  SetGroups(kAllSymbolGroups);
  // Has to come before setValue: had one group been ticked until now, the maximum would still be 1
  // and the default of 3 would be cut to 1. With all four ticked the maximum is 4.
  LimitMinGroups();
  upMinNumberGroups->setValue(kDefaultMinGroups);
  chkMustUseSecondPassword->setChecked(false);
  ApplyRules();
  for (QCheckBox* box : chkEntryTypes) box->setChecked(true);
}

// Writes every page back, changed or not. The password rules are stored even when chkPolicyForce
// is off, so their values are still there when it is switched on again.
void TfrmPolicy::SaveData() {
  const std::span<const PolicyRightsRow> rows = PolicyRightsTable();
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const QComboBox* box = SettingBox(row);
    // Goes back as a boolean or null, not as the display text, so the stored policy does not
    // depend on the language of the dialog.
    policy_.SetField(rows[row].field, SettingValue(box != nullptr ? box->currentText() : QString()));
  }
  policy_.SetField(pfPolicyForce, Variant(chkPolicyForce->isChecked()));
  policy_.SetField(pfPolicyMinLength, Variant(upMinPassLength->value()));
  policy_.SetField(pfPolicyIncludeAtLeast, Variant(rbAtLeastSymbols->isChecked()));
  const auto boxes = GroupBoxes();
  int groups = 0;
  for (int group = 0; group < kSymbolGroupCount; ++group) {
    // The reverse of SetGroups: lower case and numbers ticked give 1 | 4 = 5.
    if (boxes[group]->isChecked()) groups |= 1 << group;
  }
  policy_.SetField(pfPolicySelectedGroups, Variant(groups));
  policy_.SetField(pfPolicyMinGroups, Variant(upMinNumberGroups->value()));
  policy_.SetField(pfDictionaryCheck, Variant(chkDictionary->isChecked()));
  policy_.SetField(pfMustUseSecondPass, Variant(chkMustUseSecondPassword->isChecked()));
  // Starts with all bits set and clears one per unticked box, so types without a box here are
  // saved as allowed whatever the loaded mask said. Unticking only type 2 gives 0x7FFFFFFB.
  std::uint32_t types = kAllEntryTypes;
  for (int type = 0; type < kEntryTypeCount; ++type) {
    if (!chkEntryTypes[type]->isChecked()) types &= ~(1u << type);
  }
  policy_.SetInfoClasses(types);
}

// Edits the policy in place and hands back the result of Execute. SetReadOnly comes after the
// constructor, which has by then loaded the policy and run ApplyRules.
bool ShowPolicy(QWidget* parent, TKVLPolicyObject& policy, bool read_only) {
  TfrmPolicy dialog(policy, parent);
  if (read_only) dialog.SetReadOnly();
  // Centred on the screen rather than over the window.
  if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
    // Subtracting the dialog's own centre gives its top left corner: 560 by 520 on an available
    // area of 1920 by 1040 at the origin lands at (680, 260).
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }
  return dialog.Execute();
}

bool ShowPolicy(QWidget* parent, SessionClient& session, TKVLPolicyObject& policy) {
  // A mirror refuses the policy: there the dialog only shows it.
  return ShowPolicy(parent, policy, session.State().MirrorRole == kPolicyMirrorServer);
}

// Stores a handler that captures nothing, so it has no lifetime to watch. The session argument
// selects the overload that decides on read-only mode from the mirror role.
void RegisterPolicyDialog(ConsoleDialogs& dialogs) {
  dialogs.ShowPolicy = [](QWidget* parent, SessionClient& session, TKVLPolicyObject& policy) {
    return ShowPolicy(parent, session, policy);
  };
}

}  // namespace kx
