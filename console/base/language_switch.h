#pragma once
// The run-time language switch: 1 English (the texts in the code), 2 German. German installs
// Qt's own texts (qtbase_de from Qt's translations folder) and then the console's libraries'
// (built in under :/i18n/), so that ours win where both translate a text. Every widget then
// receives QEvent::LanguageChange and sets its texts again.

#include <QTranslator>
#include <memory>
#include <vector>

namespace kx {

class LanguageSwitch {
public:
  static LanguageSwitch& Instance();

  // Installs the translators of the language (anything but 2 is English); the ones of the
  // language before are removed.
  void Apply(int language);
  int Active() const { return active_; }
  // A translator asked before the language's own (installed again after every switch); it
  // answers by Active() itself. The caller keeps ownership and removes it before it dies.
  void AddLeadingTranslator(QTranslator* translator);
  void RemoveLeadingTranslator(QTranslator* translator);

private:
  LanguageSwitch() = default;
  void InstallLeading();
  std::vector<std::unique_ptr<QTranslator>> installed_;
  std::vector<QTranslator*> leading_;
  int active_ = 1;
};

}  // namespace kx
