#pragma once
// The key and modifier names that menus show for shortcuts ("Del", "Ctrl+"), in the console's
// language. Qt turns a shortcut into text through its "QShortcut" translation context; this
// translator answers that context from our own table, English or German by the active language,
// and LanguageSwitch keeps it ahead of Qt's own German texts.

#include <QTranslator>

namespace kx {

class ShortcutNames : public QTranslator {
  Q_OBJECT

public:
  // Installs itself through LanguageSwitch (asked before every other translator).
  ShortcutNames();
  ~ShortcutNames() override;
  ShortcutNames(const ShortcutNames&) = delete;
  ShortcutNames& operator=(const ShortcutNames&) = delete;

  QString translate(const char* context, const char* source_text, const char* disambiguation, int n) const override;
  bool isEmpty() const override { return false; }
};

}  // namespace kx
