/*
 * Applies the stored language, falling back to English when that throws, and then points the
 * syslog sender at its configured receiver.
 */
#include "server/core/base/apply_server_options.h"

#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/syslog_sender.h"

namespace kx {

void ApplyServerOptions(ServerOptionsStore& options, ServerTranslator& translator, SyslogSender& syslog) {
  const auto current = options.Current();
  try {
    translator.SetActiveLanguage(current->Language);
  } catch (...) {
    translator.SetActiveLanguage(kLanguageEnglish);
    options.Update([](ServerOptions& o) { o.Language = kLanguageEnglish; });
  }
  // The fallback changes Language alone, so these syslog fields hold whichever way the language
  // was settled.
  syslog.SetTarget(current->SysLogAddress, current->SysLogPort, current->SysLogIPV);
}

}  // namespace kx
