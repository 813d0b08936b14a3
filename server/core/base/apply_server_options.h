#pragma once
// ApplyServerOptions: the options that live in components take effect: the active language
// (and with it every translated text) and the syslog sender's receiver.

namespace kx {

class ServerOptionsStore;
class ServerTranslator;
class SyslogSender;

// When the language cannot be set, English becomes active and Language is stored as 1.
void ApplyServerOptions(ServerOptionsStore& options, ServerTranslator& translator, SyslogSender& syslog);

}  // namespace kx
