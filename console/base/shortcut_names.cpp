#include "console/base/shortcut_names.h"

#include <cstring>

#include "console/base/language_switch.h"

namespace kx {

namespace {

struct KeyName {
  const char* qt;  // Qt's source text in the "QShortcut" context
  const char* english;
  const char* german;
};

// Qt appends the "+" after a modifier itself. Qt calls the main keyboard's Enter key "Return";
// menus name it as the keypad's, the table's one Enter.
constexpr KeyName kKeyNames[] = {
    {"Backspace", "BkSp", "Rück"}, {"Tab", "Tab", "Tab"},          {"Esc", "Esc", "Esc"},
    {"Enter", "Enter", "Eingabe"}, {"Return", "Enter", "Eingabe"}, {"Space", "Space", "Leer"},
    {"PgUp", "PgUp", "Bild auf"},  {"PgDown", "PgDn", "Bild ab"},  {"End", "End", "Ende"},
    {"Home", "Home", "Pos1"},      {"Left", "Left", "Links"},      {"Up", "Up", "Auf"},
    {"Right", "Right", "Rechts"},  {"Down", "Down", "Ab"},         {"Ins", "Ins", "Einfg"},
    {"Del", "Del", "Entf"},        {"Shift", "Shift", "Umschalt"}, {"Ctrl", "Ctrl", "Strg"},
    {"Alt", "Alt", "Alt"},
};

}  // namespace

ShortcutNames::ShortcutNames() { LanguageSwitch::Instance().AddLeadingTranslator(this); }

ShortcutNames::~ShortcutNames() { LanguageSwitch::Instance().RemoveLeadingTranslator(this); }

QString ShortcutNames::translate(const char* context, const char* source_text, const char* /*disambiguation*/,
                                 int /*n*/) const {
  if (context == nullptr || source_text == nullptr || std::strcmp(context, "QShortcut") != 0) return {};
  const bool german = LanguageSwitch::Instance().Active() == 2;
  for (const KeyName& name : kKeyNames) {
    if (std::strcmp(name.qt, source_text) == 0) return QString::fromUtf8(german ? name.german : name.english);
  }
  return {};
}

}  // namespace kx
