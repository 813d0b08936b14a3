#include "console/base/language_switch.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

namespace kx {

LanguageSwitch& LanguageSwitch::Instance() {
  static LanguageSwitch instance;
  return instance;
}

void LanguageSwitch::Apply(int language) {
  for (const auto& translator : installed_) QCoreApplication::removeTranslator(translator.get());
  installed_.clear();
  active_ = language == 2 ? 2 : 1;
  if (active_ == 1) {
    // Nothing installed but the leading ones: removing the translators already sent the widgets
    // their LanguageChange, or they never had another language.
    InstallLeading();
    return;
  }
  const auto install = [this](const QString& file, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file, folder)) return;
    QCoreApplication::installTranslator(translator.get());
    installed_.push_back(std::move(translator));
  };
  // The last one installed is asked first: Qt's own texts first, ours after them.
  install(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  const QDir ours(QStringLiteral(":/i18n"));
  for (const QString& file : ours.entryList({QStringLiteral("kx_console_*_de.qm")}, QDir::Files, QDir::Name)) {
    install(file, ours.path());
  }
  InstallLeading();
}

void LanguageSwitch::AddLeadingTranslator(QTranslator* translator) {
  leading_.push_back(translator);
  QCoreApplication::installTranslator(translator);
}

void LanguageSwitch::RemoveLeadingTranslator(QTranslator* translator) {
  std::erase(leading_, translator);
  if (QCoreApplication::instance() != nullptr) QCoreApplication::removeTranslator(translator);
}

void LanguageSwitch::InstallLeading() {
  // Installing again puts them first in Qt's list.
  for (QTranslator* translator : leading_) {
    QCoreApplication::removeTranslator(translator);
    QCoreApplication::installTranslator(translator);
  }
}

}  // namespace kx
