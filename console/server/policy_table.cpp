/*
 * Describes the client policies as one table and turns stored values into list texts. BuildTable
 * makes the entries from small helpers: Def binds an identifier to one property of the container,
 * and Number, Seconds, Choice and Closing add the limits and texts. Callers find entries through
 * PolicyDefs, FindPolicy and PoliciesOf, and read or write a container through an entry's get and
 * set as a 64-bit integer. The table keeps its texts as untranslated literals, which are
 * translated when asked for. The sort state and row comparison for the policy lists are here too.
 */
#include "console/server/policy_table.h"

#include <QCoreApplication>
#include <bit>
#include <type_traits>

#include "console/session/display_texts.h"
#include "core/model/local_policy.h"

namespace kx {

namespace {

// The literals in the table repeat this context in QT_TRANSLATE_NOOP, because Qt's lupdate reads
// it from the source text and does not follow a constant. If the two differ, translate finds no
// translation and returns the English text.
constexpr char kContext[] = "kx::PolicyTexts";

// The getter and setter of one property of one of the container's four policy objects.
template <auto Object, auto Property>
PolicyDef Def(std::uint32_t id, PolicyGroup group, PolicyKind kind, const char* caption) {
  // Object and Property are template arguments, so the lambdas need no captures and each property
  // gets its own pair of functions. Pairing a property with the wrong object fails to compile.
  PolicyDef def;
  def.id = id;
  def.group = group;
  def.kind = kind;
  def.caption = caption;
  def.get = [](const TPolicyContainer& container) -> std::int64_t { return (container.*Object).*Property; };
  def.set = [](TPolicyContainer& container, std::int64_t value) {
    auto& field = (container.*Object).*Property;
    // decltype(field) is a reference type, so the reference is stripped to get the property's own
    // type. The cast checks no range: keeping value within the limits is up to the caller, as the
    // editor does by clamping.
    field = static_cast<std::remove_reference_t<decltype(field)>>(value);
  };
  return def;
}

template <auto Property>
PolicyDef Password(std::uint32_t id, PolicyKind kind, const char* caption) {
  return Def<&TPolicyContainer::MasterPassword, Property>(id, PolicyGroup::Password, kind, caption);
}
template <auto Property>
PolicyDef Location(std::uint32_t id, const char* caption) {
  return Def<&TPolicyContainer::AllowedLocations, Property>(id, PolicyGroup::Storage, PolicyKind::Boolean, caption);
}
template <auto Property>
PolicyDef Action(std::uint32_t id, const char* caption) {
  return Def<&TPolicyContainer::ActionPolicy, Property>(id, PolicyGroup::Action, PolicyKind::Boolean, caption);
}
template <auto Property>
PolicyDef Option(std::uint32_t id, PolicyKind kind, const char* caption) {
  return Def<&TPolicyContainer::OptionsPolicy, Property>(id, PolicyGroup::Options, kind, caption);
}

// Takes the entry by value and returns it, so calls can be nested. No minimum is set, because the
// editor uses 0 for this kind. A null list_format makes PolicyValueText show the bare number.
PolicyDef Number(PolicyDef def, int maximum, const char* label, const char* unit, const char* list_format) {
  def.maximum = maximum;
  def.label = label;
  def.unit = unit;
  def.list_format = list_format;
  return def;
}

// The limits apply to a value that is switched on; 0 and -1 stay outside them as off and
// undefined. fallback has to lie within the limits, or OK would store another number than the one
// offered.
PolicyDef Seconds(PolicyDef def, const char* check_caption, int minimum, int maximum, int fallback) {
  def.label = check_caption;
  def.minimum = minimum;
  def.maximum = maximum;
  def.fallback = fallback;
  return def;
}

// Both lists are indexed by the stored value, so reordering them changes what stored policies
// mean. items are the editor's choices and names the wording of PolicyValueText; they need the
// same length, or a value could be chosen and still read as undefined.
PolicyDef Choice(PolicyDef def, std::vector<const char*> items, std::vector<const char*> names) {
  def.items = std::move(items);
  def.names = std::move(names);
  return def;
}

// Works on an entry of either kind used below, seconds or three-state, because it touches the
// caption's prefix alone.
PolicyDef Closing(PolicyDef def) {
  def.caption_prefix = QT_TRANSLATE_NOOP("kx::PolicyTexts", "Close database and lock program:");
  return def;
}

// The order of the push_back calls is the order in which PoliciesOf returns a group, and it does
// not follow the identifiers: 0x30004 comes before 0x30002. Identifiers must be unique, since
// FindPolicy stops at the first match.
std::vector<PolicyDef> BuildTable() {
  using M = TMasterPasswordPolicy;
  using L = TAllowedLocations;
  using A = TActionPolicy;
  using O = TOptionsPolicy;
  constexpr auto kNumber = PolicyKind::Number;
  constexpr auto kByte = PolicyKind::ThreeState;
  const char* days = QT_TRANSLATE_NOOP("kx::PolicyTexts", "days");
  const char* days_format = QT_TRANSLATE_NOOP("kx::PolicyTexts", "%1 days");
  std::vector<PolicyDef> table;

  // Read from the inside out: Password binds the property, then Number adds the maximum of 24, the
  // texts on both sides of the field and the list text. A stored 5 is listed as "5 passwords
  // remembered".
  table.push_back(Number(Password<&M::History>(0x30004, kNumber,
                                               QT_TRANSLATE_NOOP("kx::PolicyTexts", "Enforce password history")),
                         24, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Remember last:"),
                         QT_TRANSLATE_NOOP("kx::PolicyTexts", "Passwords"),
                         QT_TRANSLATE_NOOP("kx::PolicyTexts", "%1 passwords remembered")));
  table.push_back(Number(
      Password<&M::MaxAge>(0x30002, kNumber, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Maximum password age")), 730,
      QT_TRANSLATE_NOOP("kx::PolicyTexts", "Password expires in:"), days, days_format));
  table.push_back(Number(
      Password<&M::MinAge>(0x30003, kNumber, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Minimum password age")), 365,
      QT_TRANSLATE_NOOP("kx::PolicyTexts", "Password can be changed after:"), days, days_format));
  table.push_back(Number(
      Password<&M::MinLength>(0x30005, kNumber, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Minimum password length")),
      256, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Minimum length:"),
      QT_TRANSLATE_NOOP("kx::PolicyTexts", "characters"), QT_TRANSLATE_NOOP("kx::PolicyTexts", "%1 characters")));
  // get and set reach the on/off flag alone. The editor and PolicyValueText take the rest of the
  // rule straight from the container's MasterPassword.
  table.push_back(Password<&M::MeetCompexity>(
      kPolicyComplexity, PolicyKind::Complexity,
      QT_TRANSLATE_NOOP("kx::PolicyTexts", "Password must meet complexity requirements")));

  table.push_back(Location<&L::Local>(0x40001, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Local System")));
  table.push_back(Location<&L::USB>(0x40004, QT_TRANSLATE_NOOP("kx::PolicyTexts", "USB Removeable Devices")));
  table.push_back(Location<&L::Internet>(0x40002, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Internet Servers")));
  table.push_back(
      Location<&L::KXServer>(kPolicyKXServer, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Kelvane Enterprise Server")));
  table.push_back(Location<&L::Dropbox>(0x40005, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Dropbox")));
  table.push_back(Location<&L::GDrive>(0x40006, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Google Drive")));
  table.push_back(
      Location<&L::OneDrive>(0x40007, QT_TRANSLATE_NOOP("kx::PolicyTexts", "OneDrive/OneDrive for Business")));
  table.push_back(Location<&L::Box>(0x40008, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Box")));
  table.push_back(Location<&L::HiDrive>(0x40009, QT_TRANSLATE_NOOP("kx::PolicyTexts", "HiDrive")));

  table.push_back(Action<&A::ExportEnabled>(0x20002, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Export")));
  table.push_back(Action<&A::PrintEnabled>(0x20003, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Print")));
  table.push_back(Action<&A::SynchronizeEnabled>(0x20004, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Synchronize")));
  // The group comes from the helper and not from the identifier, so 0x10002 to 0x10004 stand in
  // one group with the 0x2000x entries.
  table.push_back(
      Action<&A::ExternalEncryptEnabled>(0x10002, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Encrypt external files")));
  table.push_back(
      Action<&A::ExternalDecryptEnabled>(0x10003, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Decrypt external files")));
  table.push_back(
      Action<&A::ExternalEraseEnabled>(0x10004, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Erase external files")));
  table.push_back(
      Action<&A::CopyToClipboardEnabled>(0x20005, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Copy data to clipboard")));
  table.push_back(Action<&A::TANsEnabled>(0x20006, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Use TANs")));
  table.push_back(
      Action<&A::SecondPassEnabled>(0x20007, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Set second passwords")));

  table.push_back(Option<&O::UseLastFileAtStart>(
      0x50001, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Open last used database at program start")));
  table.push_back(
      Option<&O::StoreMRU>(0x50002, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Store list of recent databases")));
  table.push_back(Option<&O::ShowPassword>(0x50003, kByte,
                                           QT_TRANSLATE_NOOP("kx::PolicyTexts", "Show passwords in the list view")));
  // Limits of 60 to 6000 seconds with 300 as the fallback. The second text is the editor's check
  // box caption, which leads into the number beside it.
  table.push_back(Closing(Seconds(Option<&O::CloseIdle>(0x50004, PolicyKind::Seconds,
                                                         QT_TRANSLATE_NOOP("kx::PolicyTexts", "When the computer is idle")),
                                  QT_TRANSLATE_NOOP("kx::PolicyTexts", "When the computer is idle for:"), 60, 6000, 300)));
  table.push_back(Closing(Option<&O::CloseSessionChange>(
      0x50005, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "When the current user (session) changes"))));
  table.push_back(Closing(Option<&O::CloseSuspend>(
      0x50006, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "When the computer enters standby/hibernate mode"))));
  table.push_back(Closing(Option<&O::CloseAutoMinimize>(
      0x50007, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "When the program is auto-minimized"))));
  table.push_back(Closing(Option<&O::CloseOnMinimize>(
      0x50008, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Always when the program is minimized"))));
  table.push_back(Seconds(Option<&O::ClipDel>(0x50009, PolicyKind::Seconds,
                                              QT_TRANSLATE_NOOP("kx::PolicyTexts", "Automatic cleaning of clipboard")),
                          QT_TRANSLATE_NOOP("kx::PolicyTexts", "Delete password from clipboard after:"), 10, 600, 60));
  table.push_back(Option<&O::ClipCMA>(
      0x50019, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Hide clipboard changes from external viewers")));
  table.push_back(Option<&O::AutoSave>(0x50010, kByte,
                                       QT_TRANSLATE_NOOP("kx::PolicyTexts", "Auto save database on every change")));
  table.push_back(Option<&O::BackupOnSave>(
      0x50011, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Create a backup copy on database saving")));
  table.push_back(Option<&O::BackupOnOpen>(
      0x50012, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Create a backup copy when opening a database")));
  // PolicyText turns the null unit into an empty label. Without a list text the bare number is
  // shown, and a value below 1 reads as undefined.
  table.push_back(Number(Option<&O::NumberOfBackups>(
                             0x50013, kNumber, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Number of stored backup copies")),
                         32, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Copies:"), nullptr, nullptr));
  table.push_back(Option<&O::AutoDeleteISFile>(
      0x50014, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Automatically delete local copy after closing remote file")));
  table.push_back(Option<&O::StoreServerFile>(
      0x50015, kByte, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Store local copy of files from Kelvane Enterprise Server")));
  {
    // The position is the stored value: 0 is "<Never>", 5 is "1 Month" and 8 is "1 Year". The list
    // is passed twice below because the editor and PolicyValueText share the wording.
    std::vector<const char*> periods = {
        QT_TRANSLATE_NOOP("kx::PolicyTexts", "<Never>"),  QT_TRANSLATE_NOOP("kx::PolicyTexts", "1 Day"),
        QT_TRANSLATE_NOOP("kx::PolicyTexts", "5 Days"),   QT_TRANSLATE_NOOP("kx::PolicyTexts", "1 Week"),
        QT_TRANSLATE_NOOP("kx::PolicyTexts", "2 Weeks"),  QT_TRANSLATE_NOOP("kx::PolicyTexts", "1 Month"),
        QT_TRANSLATE_NOOP("kx::PolicyTexts", "3 Months"), QT_TRANSLATE_NOOP("kx::PolicyTexts", "6 Months"),
        QT_TRANSLATE_NOOP("kx::PolicyTexts", "1 Year")};
    table.push_back(Choice(Option<&O::Expiration>(0x50016, PolicyKind::Choice,
                                                  QT_TRANSLATE_NOOP("kx::PolicyTexts",
                                                                    "Default expiration period for passwords")),
                           periods, periods));
  }
  // The one choice whose two wordings differ, so both lists are written out; position by position
  // they must mean the same.
  table.push_back(Choice(
      Option<&O::UpdateMode>(0x50017, PolicyKind::Choice, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Automatic updates mode")),
      {QT_TRANSLATE_NOOP("kx::PolicyTexts", "Download updates and prompt to install"),
       QT_TRANSLATE_NOOP("kx::PolicyTexts", "Notify when updates are available"),
       QT_TRANSLATE_NOOP("kx::PolicyTexts", "Do not check for updates automatically")},
      {QT_TRANSLATE_NOOP("kx::PolicyTexts", "Download new updates and prompt to install"),
       QT_TRANSLATE_NOOP("kx::PolicyTexts", "Notify when new updates are available"),
       QT_TRANSLATE_NOOP("kx::PolicyTexts", "Do not check for updates automatically")}));
  table.push_back(Number(Option<&O::UpdateInterval>(
                             0x50018, kNumber, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Check for updates interval (days)")),
                         255, QT_TRANSLATE_NOOP("kx::PolicyTexts", "Updates interval:"), days, nullptr));
  {
    std::vector<const char*> modes = {
        QT_TRANSLATE_NOOP("kx::PolicyTexts", "Integrated Windows Authentication (SSO)"),
        QT_TRANSLATE_NOOP("kx::PolicyTexts", "Sign in with user name and password"),
        QT_TRANSLATE_NOOP("kx::PolicyTexts", "Azure AD Authentication")};
    table.push_back(Choice(Option<&O::DefaultAuthMode>(0x50020, PolicyKind::Choice,
                                                       QT_TRANSLATE_NOOP("kx::PolicyTexts",
                                                                         "Default authentication mode")),
                           modes, modes));
  }
  {
    std::vector<const char*> protocols = {QT_TRANSLATE_NOOP("kx::PolicyTexts", "Auto"),
                                          QT_TRANSLATE_NOOP("kx::PolicyTexts", "IPv4"),
                                          QT_TRANSLATE_NOOP("kx::PolicyTexts", "IPv6")};
    table.push_back(Choice(Option<&O::InternetProtocol>(0x50021, PolicyKind::Choice,
                                                        QT_TRANSLATE_NOOP("kx::PolicyTexts",
                                                                          "Internet Protocol version")),
                           protocols, protocols));
  }
  table.push_back(Option<&O::UseAddOnPassword>(0x50022, kByte,
                                               QT_TRANSLATE_NOOP("kx::PolicyTexts", "Protect access with a password")));
  return table;
}

}  // namespace

const std::vector<PolicyDef>& PolicyDefs() {
  // Built on the first call and not changed afterwards, so pointers and references to entries stay
  // valid until the program ends; FindPolicy, PoliciesOf and the editor rely on that. As the
  // entries hold untranslated text, the table may be built before translations are loaded.
  static const std::vector<PolicyDef> table = BuildTable();
  return table;
}

// Null for an unknown identifier, so a caller whose identifier comes from elsewhere has to check,
// as ShowPolicyEditor does.
const PolicyDef* FindPolicy(std::uint32_t id) {
  for (const PolicyDef& policy : PolicyDefs()) {
    if (policy.id == id) return &policy;
  }
  return nullptr;
}

std::vector<const PolicyDef*> PoliciesOf(PolicyGroup group) {
  std::vector<const PolicyDef*> policies;
  for (const PolicyDef& policy : PolicyDefs()) {
    if (policy.group == group) policies.push_back(&policy);
  }
  return policies;
}

// Null is allowed and gives an empty text, which entries without a unit need. Other texts should
// be literals marked for this context, since an unknown one comes back untranslated.
QString PolicyText(const char* source) {
  return source == nullptr ? QString() : QCoreApplication::translate(kContext, source);
}

// The idle entry, for example, gives "Close database and lock program: When the computer is idle".
// Prefix and caption are looked up separately.
QString PolicyCaption(const PolicyDef& policy) {
  if (policy.caption_prefix == nullptr) return PolicyText(policy.caption);
  return PolicyText(policy.caption_prefix) + QLatin1Char(' ') + PolicyText(policy.caption);
}

QString PolicyGroupName(PolicyGroup group) {
  switch (group) {
    case PolicyGroup::Password:
      return QCoreApplication::translate("kx::PolicyTexts", "Password Policy");
    case PolicyGroup::Storage:
      return QCoreApplication::translate("kx::PolicyTexts", "Allowed Storage Policy");
    case PolicyGroup::Action:
      return QCoreApplication::translate("kx::PolicyTexts", "Action Policy");
    case PolicyGroup::Options:
      return QCoreApplication::translate("kx::PolicyTexts", "Program Options");
  }
  // Reached by a value that has no case above; leaving out a default lets the compiler warn about
  // a group added without a name.
  return {};
}

QString PolicyGroupDescription(PolicyGroup group) {
  switch (group) {
    case PolicyGroup::Password:
      return QCoreApplication::translate("kx::PolicyTexts", "Security settings for database master passwords");
    case PolicyGroup::Storage:
      return QCoreApplication::translate("kx::PolicyTexts", "Allowed locations for database storage");
    case PolicyGroup::Action:
      return QCoreApplication::translate("kx::PolicyTexts", "Allowed client actions with data");
    case PolicyGroup::Options:
      return QCoreApplication::translate("kx::PolicyTexts", "Predefined values for client program options");
  }
  return {};
}

QString PolicyRootName() { return QCoreApplication::translate("kx::PolicyTexts", "Client Security Policies"); }

QStringList PolicyGroupColumns(PolicyGroup group) {
  if (group == PolicyGroup::Options) {
    return {QCoreApplication::translate("kx::PolicyTexts", "Option"),
            QCoreApplication::translate("kx::PolicyTexts", "Predefined Value")};
  }
  return {QCoreApplication::translate("kx::PolicyTexts", "Policy"),
          QCoreApplication::translate("kx::PolicyTexts", "Security Setting")};
}

QStringList PolicyRootColumns() {
  return {QCoreApplication::translate("kx::PolicyTexts", "Name"),
          QCoreApplication::translate("kx::PolicyTexts", "Description")};
}

// The position is the stored value, 0 undefined, 1 enabled, 2 disabled, and the editor saves the
// selected index as it is, so the order must not change. Choice lists borrow the first item as
// their undefined entry.
QStringList ThreeStateItems() {
  return {QCoreApplication::translate("kx::PolicyTexts", "Undefined (Client can use any value)"),
          QCoreApplication::translate("kx::PolicyTexts", "Enabled"),
          QCoreApplication::translate("kx::PolicyTexts", "Disabled")};
}

// The mask keeps other bits out of the count: two known groups plus one unknown bit give 2.
int ChosenGroupCount(std::uint32_t selected_groups) {
  return std::popcount(selected_groups & (kGroupLowerCase | kGroupUpperCase | kGroupDigits | kGroupSpecial));
}

QString PolicyValueText(const TPolicyContainer& container, const PolicyDef& policy) {
  const std::int64_t value = policy.get(container);
  switch (policy.kind) {
    case PolicyKind::Boolean:
      return value != 0 ? strSEnabled : strSDisabled;
    case PolicyKind::ThreeState:
      if (value == 1) return strSEnabled;
      if (value == 2) return strSDisabled;
      return strSUndefinded;
    case PolicyKind::Seconds:
      if (value > 0) return QCoreApplication::translate("kx::PolicyTexts", "%1 seconds").arg(value);
      // Here 0 means off, while in the three-state kind above 0 is undefined.
      return value == 0 ? strSDisabled : strSUndefinded;
    case PolicyKind::Number:
      // The password rules carry their unit; the plain counts leave a value below 1 to the client.
      if (policy.list_format != nullptr) return PolicyText(policy.list_format).arg(value);
      return value < 1 ? strSUndefinded : QString::number(value);
    case PolicyKind::Choice:
      // Checked before the cast, because -1 as an unsigned index would be huge. names has no
      // undefined entry in front, so the value is the index without the editor's shift by one.
      if (value >= 0 && value < static_cast<std::int64_t>(policy.names.size())) {
        return PolicyText(policy.names[static_cast<std::size_t>(value)]);
      }
      return strSUndefinded;
    case PolicyKind::Complexity: {
      const TMasterPasswordPolicy& rule = container.MasterPassword;
      if (!rule.MeetCompexity) return strSDisabled;
      const int chosen = ChosenGroupCount(rule.SelectedGroups);
      // With three groups chosen and a minimum of 2 the text says 2 of 3; without IncludeAtLeast
      // each chosen group is required and it says 3 of 3. The first arg call fills %1 and the
      // second %2, so their order matters.
      const int required = rule.IncludeAtLeast ? rule.MinGroups : chosen;
      return QCoreApplication::translate("kx::PolicyTexts", "Password must include %1 of %2 character types")
          .arg(required)
          .arg(chosen);
    }
  }
  return {};
}

void PolicySortState::Click(int clicked) {
  // Computed before column is overwritten, or each click would look like one on the current
  // column. A second click on a column flips 1 to -1; a different column starts at 1.
  direction = clicked == column ? -direction : 1;
  column = clicked;
}

// Hands out a reference to one object that lives as long as the program, so a Click made through
// it is seen by later callers.
PolicySortState& LocalPolicySortState() {
  static PolicySortState state;
  return state;
}

int ComparePolicyRows(const PolicyListRow& a, const PolicyListRow& b, int column, int direction) {
  // The image decides first and the text breaks ties, so rows with the same image stay together in
  // either direction.
  if (a.image != b.image) return (a.image < b.image ? -1 : 1) * direction;
  // A row with too few texts counts as having an empty one in this column, which avoids reading
  // past the end of its list.
  const QString left = column < a.texts.size() ? a.texts[column] : QString();
  const QString right = column < b.texts.size() ? b.texts[column] : QString();
  const int order = QString::compare(left, right, Qt::CaseInsensitive);
  // QString::compare promises a sign and not a size, so the result is reduced to -1, 0 or 1 first.
  // With b against a that is 1, and -1 once direction is -1. Texts that differ just in case give
  // 0.
  return (order < 0 ? -1 : order > 0 ? 1 : 0) * direction;
}

}  // namespace kx
