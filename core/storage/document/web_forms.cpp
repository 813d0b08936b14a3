// Captured web forms of password entries: taking one over, writing the entry's values back
// into it, and filling a page's form for auto-completion.
//
// A captured form is XML: the root holds one element per form of the page, each with a child
// "fields" whose children are the inputs ("name" and "type" attributes, the value as text).
// Every plain text that passes through here is wiped before its memory is released.

#include <vector>

#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/xml_parser.h"
#include "core/storage/document/entry_item.h"

namespace kx {

namespace {

constexpr std::string_view kUser = "<USER>";
constexpr std::string_view kPass = "<PASS>";
constexpr std::string_view kTab = "<TAB>";
constexpr std::string_view kEnter = "<ENTER>";
constexpr std::string_view kDefaultTemplate = "<USER><TAB><PASS><ENTER>";
// A stored form must stay below this many characters (UTF-16 units).
constexpr std::size_t kMaxStoredWebForm = 2048;

// Wipes a string holding plain text when the scope ends, also on failure.
class WipeStringOnExit {
public:
  explicit WipeStringOnExit(std::string& text) : text_(text) {}
  ~WipeStringOnExit() { SecureZero(text_.data(), text_.size()); }
  WipeStringOnExit(const WipeStringOnExit&) = delete;
  WipeStringOnExit& operator=(const WipeStringOnExit&) = delete;

private:
  std::string& text_;
};

// Wipes the parser's copy of the document text when the scope ends; the tree's nodes wipe
// their own texts when they are released.
class SecureParser {
public:
  SecureParser() = default;
  ~SecureParser() { parser.SecureClear(); }
  SecureParser(const SecureParser&) = delete;
  SecureParser& operator=(const SecureParser&) = delete;
  TXmlParser parser;
};

enum class InputKind : std::uint8_t { Text, Password, Hidden, Other };

InputKind KindOf(const TXmlNode& input) {
  const std::string type = input.GetAttribute("type");
  if (SameTextAscii(type, "text") || SameTextAscii(type, "email") || SameTextAscii(type, "number")) {
    return InputKind::Text;
  }
  if (SameTextAscii(type, "password")) return InputKind::Password;
  if (SameTextAscii(type, "hidden")) return InputKind::Hidden;
  return InputKind::Other;
}

std::size_t Utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;  // a lead byte starts a code point
    if (b >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
  }
  return units;
}

// Removes the first occurrence of what from text; false when there is none.
bool RemoveFirst(std::string& text, std::string_view what) {
  const auto pos = text.find(what);
  if (pos == std::string::npos) return false;
  text.erase(pos, what.size());
  return true;
}

// The inputs of every form of the root, in document order; forms without "fields" add none.
std::vector<TXmlNode*> AllInputs(const TXmlNode& root) {
  std::vector<TXmlNode*> inputs;
  for (const auto& form : root.ChildNodes()) {
    const TXmlNode* fields = form->Find("fields");
    if (fields == nullptr) continue;
    for (const auto& input : fields->ChildNodes()) inputs.push_back(input.get());
  }
  return inputs;
}

}  // namespace

void TInfo2Item::LoadFromWebForm(std::string_view xml) {
  SecureParser secure;
  secure.parser.LoadText(std::string(xml));
  std::string tmpl;
  for (const auto& form : secure.parser.Root().ChildNodes()) {
    const TXmlNode* fields = form->Find("fields");
    // A form without inputs ends the take-over; the template stays as it was.
    if (fields == nullptr || !fields->HasChildNodes()) return;
    std::size_t j = 0;
    for (const auto& input_node : fields->ChildNodes()) {
      const TXmlNode& input = *input_node;
      const std::size_t index = j++;
      if (input.Text.empty()) continue;
      std::string name = input.GetAttribute("name");
      if (name.empty()) name = "fld_" + std::to_string(index);
      const InputKind kind = KindOf(input);
      if (kind != InputKind::Text && kind != InputKind::Password) continue;
      std::string value = input.Text;
      const WipeStringOnExit wipe(value);
      const std::string_view placeholder = kind == InputKind::Text ? kUser : kPass;
      if (tmpl.find(placeholder) == std::string::npos) {
        if (kind == InputKind::Text) {
          SetLogin(value);
          LoginId = name;
        } else {
          SetPass(value);
          PassId = name;
        }
        tmpl += placeholder;
      } else {
        TPswField& field = Fields().Add();
        field.name = name;
        field.SetValue(value);
        field.InputId = name;
        tmpl += '<';
        tmpl += name;
        tmpl += '>';
      }
      tmpl += kTab;
    }
  }
  // Nothing taken (no input with a value of a known type): keep the template rather than
  // replacing it with a lone "<ENTER>".
  if (tmpl.empty()) return;
  tmpl.resize(tmpl.size() - kTab.size());  // the final "<TAB>"
  tmpl += kEnter;
  Template = std::move(tmpl);
}

void TInfo2Item::UpdateWebForm() {
  std::string stored = GetWebForm();
  const WipeStringOnExit wipe_stored(stored);
  WebFormData.clear();
  if (stored.empty()) return;  // no captured form: nothing to write into
  try {
    SecureParser secure;
    secure.parser.LoadText(stored);
    const TXmlNode& root = secure.parser.Root();
    if (root.NodeName.empty()) return;  // nothing readable
    std::string work = Template;
    for (const auto& form : root.ChildNodes()) {
      TXmlNode* fields = form->Find("fields");
      if (fields == nullptr || !fields->HasChildNodes()) return;
      for (const auto& input_node : fields->ChildNodes()) {
        TXmlNode& input = *input_node;
        const InputKind kind = KindOf(input);
        if (kind != InputKind::Text && kind != InputKind::Password) continue;
        const std::string_view placeholder = kind == InputKind::Text ? kUser : kPass;
        if (RemoveFirst(work, placeholder)) {
          SecureZero(input.Text.data(), input.Text.size());
          input.Text = kind == InputKind::Text ? GetLogin() : GetPass();
        } else {
          const std::string name = input.GetAttribute("name");
          if (const TPswField* field = Fields().Find(name)) {
            SecureZero(input.Text.data(), input.Text.size());
            input.Text = field->GetValue();
          }
          RemoveFirst(work, "<" + name + ">");
        }
      }
    }
    std::string text = secure.parser.GetText();
    const WipeStringOnExit wipe_text(text);
    if (Utf16Length(text) < kMaxStoredWebForm) SetWebForm(text);
  } catch (const std::exception&) {
    WebFormData.clear();
  }
}

void TInfo2Item::CompleteWebForm(std::string& xml) const {
  const std::string tmpl = Template.empty() ? std::string(kDefaultTemplate) : Template;
  SecureParser secure;
  secure.parser.LoadText(xml);
  const std::vector<TXmlNode*> inputs = AllInputs(secure.parser.Root());

  // Fills every non-hidden input of that name; true when at least one was filled.
  auto fill_by_name = [&inputs](std::string_view name, const std::string& value) {
    bool placed = false;
    for (TXmlNode* input : inputs) {
      if (KindOf(*input) == InputKind::Hidden || !AnsiSameText(input->GetAttribute("name"), name)) continue;
      SecureZero(input->Text.data(), input->Text.size());
      input->Text = value;
      placed = true;
    }
    return placed;
  };

  std::string login = GetLogin();
  const WipeStringOnExit wipe_login(login);
  std::string pass = GetPass();
  const WipeStringOnExit wipe_pass(pass);

  // 1. By the remembered input names.
  const bool login_placed = !LoginId.empty() && fill_by_name(LoginId, login);
  const bool pass_placed = !PassId.empty() && fill_by_name(PassId, pass);
  bool first_field_placed = false;
  for (std::size_t i = 0; i < Fields().Count(); ++i) {
    const TPswField& field = Fields().Items(i);
    if (field.InputId.empty()) continue;
    std::string value = field.GetValue();
    const WipeStringOnExit wipe(value);
    if (fill_by_name(field.InputId, value) && i == 0) first_field_placed = true;
  }

  // 2. In template order, for what the names did not place.
  if (!login_placed || !pass_placed || (Fields().Count() > 0 && !first_field_placed)) {
    std::vector<TXmlNode*> fillable;
    for (TXmlNode* input : inputs) {
      const InputKind kind = KindOf(*input);
      if (kind == InputKind::Text || kind == InputKind::Password) fillable.push_back(input);
    }
    std::size_t cursor = 0;
    std::size_t start = 0;
    while (start <= tmpl.size() && cursor < fillable.size()) {
      const auto split = tmpl.find("><", start);
      const std::size_t end = split == std::string::npos ? tmpl.size() : split;
      std::string placeholder = tmpl.substr(start, end - start);
      start = split == std::string::npos ? tmpl.size() + 1 : split + 2;
      // Splitting at "><" takes the brackets between two placeholders: put them back.
      if (placeholder.empty() || placeholder.front() != '<') placeholder.insert(0, 1, '<');
      if (placeholder.back() != '>') placeholder += '>';

      std::string value;
      const WipeStringOnExit wipe(value);
      if (placeholder == kUser && !login_placed) {
        value = login;
      } else if (placeholder == kPass && !pass_placed) {
        value = pass;
      } else if (const TPswField* field = Fields().Find(placeholder.substr(1, placeholder.size() - 2))) {
        // Any other placeholder names a custom field; "<TAB>" and "<ENTER>" normally none.
        value = field->GetValue();
      }
      if (value.empty()) continue;
      const bool wants_password = placeholder == kPass;
      // Inputs passed over on the way are skipped for good.
      while (cursor < fillable.size()) {
        TXmlNode& input = *fillable[cursor++];
        if ((KindOf(input) == InputKind::Password) == wants_password) {
          SecureZero(input.Text.data(), input.Text.size());
          input.Text = value;
          break;
        }
      }
    }
  }

  std::string text = secure.parser.GetText();
  for (std::size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos;) text.replace(pos, 2, 1, ' ');
  SecureZero(xml.data(), xml.size());
  xml.swap(text);
  SecureZero(text.data(), text.size());
}

}  // namespace kx
