/*
 * Ties each option's section and attribute to a member of the options copy and to its default in
 * one table, and runs resetting, wiping, reading and writing off that table. The member pointer in
 * a row is a variant, so std::visit chooses the integer, Boolean or text handling from the
 * member's own type. A load takes the sections in a fixed order and stops at the first value that
 * does not convert; Valid records how it ended. Writing goes through the rows in table order and
 * gives an empty text on failure.
 */
#include "console/session/server_options.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "core/model/xml_attribute_rules.h"

namespace kx {

namespace {

using O = ServerOptionsCopy;

// The order for writing and for reading, whatever order the sections have in an incoming document.
// As a bad value ends the load, it also decides which sections have been taken over by then.
constexpr std::string_view kSections[] = {"Server", "LogFile", "Backup", "SMTP", "SSL", "REST"};

// In writing order. The Server section is read in another order (read_rank): the basics, the
// failed log-ins, the directory synchronisation, the disconnection, then the rest as written.
const std::array<ServerOptionRow, 72> kOptions{{
    {"Server", "Language", &O::Language, 1, 0},
    {"Server", "PortNumber", &O::PortNumber, 25016, 1},
    {"Server", "IPv", &O::IPv, 0, 2},
    {"Server", "StorageDir", &O::StorageDir, std::string_view("Data\\DB\\"), 3},
    {"Server", "DisconnectMode", &O::DisconnectMode, 1, 4},
    {"Server", "AutoDisconnectClients", &O::AutoDisconnectClients, false, 13},
    {"Server", "AutoDisconnectClientsInterval", &O::AutoDisconnectClientsInterval, 60, 14},
    {"Server", "CloseDBbyDisconnect", &O::CloseDBbyDisconnect, false, 15},
    {"Server", "FailedLogins", &O::FailedLogins, 3, 5},
    {"Server", "UseCredentials", &O::UseCredentials, true, 16},
    {"Server", "UseSingleSignOn", &O::UseSingleSignOn, false, 17},
    {"Server", "UseAzureTokens", &O::UseAzureTokens, true, 18},
    {"Server", "AutoSyncAD", &O::AutoSyncAD, false, 6},
    {"Server", "AutoSyncIntervalAD", &O::AutoSyncIntervalAD, 240, 7},
    {"Server", "ADSyncAction", &O::ADSyncAction, 0, 8},
    {"Server", "AutoSyncAzure", &O::AutoSyncAzure, false, 9},
    {"Server", "AutoSyncIntervalAzure", &O::AutoSyncIntervalAzure, 240, 10},
    {"Server", "AzureSyncAction", &O::AzureSyncAction, 0, 11},
    {"Server", "UseSSLforLDAP", &O::UseSSLforLDAP, false, 12},
    {"Server", "TwoFactorEnabled", &O::TwoFactorEnabled, false, 19},
    {"Server", "TwoFactorMode", &O::TwoFactorMode, 0, 20},
    {"Server", "TwoFactorTokenExpiry", &O::TwoFactorTokenExpiry, 30, 21},
    {"Server", "TwoFactorCodeExpiry", &O::TwoFactorCodeExpiry, 10, 22},
    {"Server", "SupportWindows", &O::SupportWindows, true, 23},
    {"Server", "SupportWindowsQE", &O::SupportWindowsQE, true, 24},
    {"Server", "SupportMobile", &O::SupportMobile, true, 25},
    {"Server", "SupportAndroid", &O::SupportAndroid, true, 26},
    {"Server", "SupportIOS", &O::SupportIOS, true, 27},
    {"Server", "SupportMacOS", &O::SupportMacOS, true, 28},
    {"Server", "SupportWebClient", &O::SupportWebClient, false, 29},
    {"Server", "LockEntryTimeout", &O::LockEntryTimeout, 5, 30},
    {"Server", "KeepAlive", &O::KeepAlive, true, 31},
    {"Server", "KeepAliveTime", &O::KeepAliveTime, 3600000, 32},
    {"Server", "KeepAliveInterval", &O::KeepAliveInterval, 1000, 33},
    {"Server", "AutoCreatePrivateDB", &O::AutoCreatePrivateDB, false, 34},
    {"Server", "AutoDeletePrivateDB", &O::AutoDeletePrivateDB, false, 35},
    {"Server", "WebSocketDefPort", &O::WebSocketDefPort, 25109, 36},
    {"Server", "WebSocketDefMode", &O::WebSocketDefMode, 0, 37},
    {"LogFile", "LogFileFolder", &O::LogFileFolder, std::string_view(), 0},
    {"LogFile", "UseNewLogFile", &O::UseNewLogFile, 0, 0},
    {"LogFile", "MaxLogSize", &O::MaxLogSize, 20480, 0},
    {"LogFile", "LogKeepLast", &O::LogKeepLast, 0, 0},
    {"LogFile", "SysLog", &O::SysLog, false, 0},
    {"LogFile", "SysLogProtocol", &O::SysLogProtocol, 0, 0},
    {"LogFile", "SysLogFormat", &O::SysLogFormat, 0, 0},
    {"LogFile", "SysLogAddress", &O::SysLogAddress, std::string_view("127.0.0.1"), 0},
    {"LogFile", "SysLogPort", &O::SysLogPort, 514, 0},
    {"Backup", "BackupsFolder", &O::BackupsFolder, std::string_view(), 0},
    {"Backup", "AutoBackup", &O::AutoBackup, true, 0},
    {"Backup", "BackupRegular", &O::BackupRegular, true, 0},
    {"Backup", "BackupHours", &O::BackupHours, 24, 0},
    {"Backup", "BackupLog", &O::BackupLog, std::string_view("backup.log"), 0},
    {"Backup", "DeleteOldBackups", &O::DeleteOldBackups, 0, 0},
    {"SMTP", "SMTPServer", &O::SMTPServer, std::string_view(), 0},
    {"SMTP", "SMTPPort", &O::SMTPPort, 25, 0},
    {"SMTP", "SMTPAccount", &O::SMTPAccount, std::string_view(), 0},
    {"SMTP", "SMTPPassword", &O::SMTPPassword, std::string_view(), 0},
    {"SMTP", "SenderEMail", &O::SenderEMail, std::string_view(), 0},
    {"SMTP", "SenderName", &O::SenderName, std::string_view(), 0},
    {"SMTP", "AuthenticationType", &O::AuthenticationType, 0, 0},
    {"SMTP", "UseSSL", &O::UseSSL, false, 0},
    {"SMTP", "UseTLS", &O::UseTLS, 0, 0},
    {"SMTP", "SSLVersion", &O::SSLVersion, 3, 0},
    {"SSL", "UseServerSSL", &O::UseServerSSL, false, 0},
    {"SSL", "SSLCertFile", &O::SSLCertFile, std::string_view(), 0},
    {"SSL", "SSLKeyFile", &O::SSLKeyFile, std::string_view(), 0},
    {"SSL", "SSLKeyFilePassword", &O::SSLKeyFilePassword, std::string_view(), 0},
    {"REST", "AccessOrigin", &O::AccessOrigin, std::string_view("*"), 0},
    {"REST", "UseSSLforREST", &O::UseSSLforREST, false, 0},
    {"REST", "SSLCertFileREST", &O::SSLCertFileREST, std::string_view(), 0},
    {"REST", "SSLKeyFileREST", &O::SSLKeyFileREST, std::string_view(), 0},
    {"REST", "SSLKeyFilePasswordREST", &O::SSLKeyFilePasswordREST, std::string_view(), 0},
}};

void Wipe(std::string& text) {
  // clear() only sets the length to zero and leaves the characters in the buffer, so they are
  // overwritten first. OPENSSL_cleanse does it because a compiler may drop a plain memset whose
  // result is not read again.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Finds the texts by the type held in the member variant, so a new text row is wiped without a
// change here.
void WipeTexts(ServerOptionsCopy& options) {
  for (const ServerOptionRow& row : kOptions) {
    if (const auto* member = std::get_if<std::string ServerOptionsCopy::*>(&row.member)) Wipe(options.**member);
  }
}

// The rows of one section in the order the reader takes them.
std::vector<const ServerOptionRow*> ReadingOrder(std::string_view section) {
  std::vector<const ServerOptionRow*> rows;
  for (const ServerOptionRow& row : kOptions) {
    if (row.section == section) rows.push_back(&row);
  }
  // The sort must be stable: outside the Server section the ranks are all 0 and the rows have to
  // stay in table order. In Server it moves FailedLogins (5) ahead of AutoDisconnectClients (13),
  // which the table lists first.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ServerOptionRow* a, const ServerOptionRow* b) { return a->read_rank < b->read_rank; });
  return rows;
}

// Reads one attribute into its member; raises when the text is not of the option's type.
void ReadOption(const XmlNode& section, const ServerOptionRow& row, ServerOptionsCopy& options) {
  const auto text = section.Attribute(row.attribute);
  if (!text) return;
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(options.*member)>;
        // if constexpr drops the branches that do not fit T; with a plain if, assigning the text
        // to an int member would not compile.
        if constexpr (std::is_same_v<T, int>) {
          // The conversion runs before the assignment, so when it raises, this member keeps its
          // old value.
          options.*member = xml_rules::ParseInt32(row.attribute, *text);
        } else if constexpr (std::is_same_v<T, bool>) {
          options.*member = xml_rules::ParseBoolean(row.attribute, *text);
        } else {
          options.*member = *text;
        }
      },
      row.member);
}

void WriteOption(XmlNode& section, const ServerOptionRow& row, const ServerOptionsCopy& options) {
  std::visit(
      [&](auto member) {
        using T = std::remove_cv_t<std::remove_reference_t<decltype(options.*member)>>;
        // The options are const here, and so is a member reached through them. T has that const
        // removed; otherwise integers and Booleans would miss their branches and end up in the
        // text one.
        if constexpr (std::is_same_v<T, int>) {
          section.SetAttributeInt(row.attribute, options.*member);
        } else if constexpr (std::is_same_v<T, bool>) {
          section.SetAttributeBool(row.attribute, options.*member);
        } else {
          section.SetAttribute(row.attribute, options.*member);
        }
      },
      row.member);
}

// Builds KXServerInfo, ServerOptions below it and one element for each requested section, in the
// order the caller gives.
std::string Generate(const ServerOptionsCopy& options, std::span<const std::string_view> sections) noexcept {
  try {
    XmlDocument document;
    XmlNode server_options = document.CreateDocumentElement("KXServerInfo").AddChild("ServerOptions");
    for (const std::string_view name : sections) {
      XmlNode section = server_options.AddChild(name);
      for (const ServerOptionRow& row : kOptions) {
        // The rows of a section come out in table order; read_rank plays no part in writing.
        if (row.section == name) WriteOption(section, row, options);
      }
    }
    return document.SaveToString();
  } catch (...) {
    // An exception leaving a noexcept function would end the program, so everything is caught. The
    // empty text is the only sign of failure a caller gets.
    return {};
  }
}

}  // namespace

// The initialisers in the class are mere zeros and empty texts; the real defaults, such as 25016
// for PortNumber, come from the table through Reset.
ServerOptionsCopy::ServerOptionsCopy() { Reset(); }

// Wipes only this object's buffers; a copy made from it holds its own texts and wipes them when it
// is destroyed itself.
ServerOptionsCopy::~ServerOptionsCopy() { WipeTexts(*this); }

void ServerOptionsCopy::Reset() {
  // Goes first because the assignments below may release a text's buffer or overwrite only part of
  // it.
  WipeTexts(*this);
  for (const ServerOptionRow& row : kOptions) {
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(this->*member)>;
          if constexpr (std::is_same_v<T, std::string>) {
            // std::get raises when a row's default is not of its member's type, so text rows need
            // a std::string_view even for an empty default. The constructor calls Reset, so a
            // mismatched row fails as soon as a copy is made.
            this->*member = std::string(std::get<std::string_view>(row.initial));
          } else {
            this->*member = std::get<T>(row.initial);
          }
        },
        row.member);
  }
  // The defaults are not values the server sent.
  Valid = false;
}

// The span refers to the static table, so callers may keep it.
std::span<const ServerOptionRow> ServerOptionTable() { return kOptions; }

bool LoadServerOptions(const XmlNode& root, ServerOptionsCopy& options) {
  const XmlNode server_options = root.ChildNode("ServerOptions");
  // The flag of an earlier load stands here: a copy that was valid stays valid and the result is
  // true, while a fresh one gives false.
  if (!server_options) return options.Valid;
  try {
    for (const std::string_view name : kSections) {
      const XmlNode section = server_options.ChildNode(name);
      if (!section) continue;
      // With PortNumber "abc", Language (rank 0) is already stored when the conversion raises; IPv
      // (rank 2) and the later sections are not read.
      for (const ServerOptionRow* row : ReadingOrder(name)) ReadOption(section, *row, options);
    }
  } catch (const std::exception&) {
    // The first bad value ends the load; what it read so far stays.
    options.Valid = false;
    return false;
  }
  // Reached also when some or all sections were missing: valid means that no value failed, not
  // that every option was present.
  options.Valid = true;
  return true;
}

std::string GenerateServerOptions(const ServerOptionsCopy& options) { return Generate(options, kSections); }

std::string GenerateSSLOptions(const ServerOptionsCopy& options) {
  // The other four sections are left out altogether, not written as empty elements.
  static constexpr std::string_view kSSLSections[] = {"SSL", "REST"};
  return Generate(options, kSSLSections);
}

}  // namespace kx
