/*
 * Stands in for the server in handler tests: calls are recorded in public lists and counters, and
 * a few rules and services run for real over a temporary home and the fake's own options. Stores
 * and the directory resync are built on first use and kept. Services that are not faked raise an
 * exception naming the service, so a test that strays into one fails with a clear message.
 * Settings changes are published to the options first and then written to the home folder.
 */
#include "tests/support/fake_handler_services.h"

#include "core/base/exceptions.h"
#include "core/storage/protocol/packet.h"
#include "platform/graph/graph_connector.h"
#include "platform/os_error_text.h"
#include "server/core/base/folder_writable.h"
#include "server/core/base/server_texts.h"
#include "server/core/net/kx_context.h"
#include "server/core/net/sspi_authenticator.h"
#include "tests/support/event_messages.h"
#include "tests/support/recording_directory_resync.h"

namespace kx {

void FakeHandlerServices::SendDataPacket(TKXContext& context, TCSDataPacket& packet) {
  // A failed send still finalizes the packet but records no answer, so sent holds just what a
  // client would have received.
  if (fail_sends) {
    packet.Finalize();
    throw Exception("The connection is closed.");
  }
  SentAnswer answer;
  answer.session = context.Id();
  answer.request_type = packet.dwRequestType;
  answer.result = packet.dwResult;
  answer.text = packet.GetText();
  answer.data = packet.GetData();
  answer.data2 = packet.GetData2();
  // The key is copied now, so a later key change in the session does not alter this record. All
  // fields are taken before Finalize, so they do not depend on what it leaves in the packet.
  answer.key = context.TransportKey();
  answer.key_agreed = context.TransportKeyUpdated();
  sent.push_back(std::move(answer));
  packet.Finalize();
}

ServerStores& FakeHandlerServices::Stores() {
  // The stores are built from members declared before stores_, which are therefore destroyed after
  // it; keep that order in the class.
  if (!stores_) stores_ = std::make_unique<ServerStores>(home_.Path(), options_, translator_, log_);
  return *stores_;
}

// Only notes the request; the context itself is left as it was.
void FakeHandlerServices::DropConnection(TKXContext& context, bool close_db) noexcept {
  dropped.push_back({context.Id(), close_db});
}

bool FakeHandlerServices::CheckSession(TKXContext*, TCSDataPacket&) noexcept {
  // Refused checks are counted as well, and neither the session nor the packet is looked at.
  ++session_checks;
  return session_valid;
}

void FakeHandlerServices::CheckTransportKey(TKXContext& context) const {
  if (!context.TransportKeyUpdated()) throw EOSError(RPC_S_INVALID_STRING_BINDING, language);
}

void FakeHandlerServices::CheckServerManagerAccess(TKXContext& context) {
  const auto user = context.Client();
  // Either right is enough. A session without a user falls through to the refusal.
  if (user && (user->ControlPanel() || user->CanAccessServerManager())) return;
  throw EOSError(ERROR_ACCESS_DENIED, language);
}

namespace {

// Being noreturn, it lets the callers below that have a result type do without a return statement.
[[noreturn]] void NotFaked(const char* what) {
  throw Exception(std::string(what) + " is not faked; test it against the real server.");
}

}  // namespace

std::shared_ptr<TKVLUserObject> FakeHandlerServices::AuthenticateUser(TKXContext&, std::string_view,
                                                                      const SecureString&) {
  NotFaked("AuthenticateUser");
}

// This one works, unlike its neighbours. The kx:: prefix is needed because the plain name would
// find this member and not the free function.
TLoginName FakeHandlerServices::SplitLoginName(std::string_view login) { return kx::SplitLoginName(login, nullptr); }

void FakeHandlerServices::CheckClientAddress(TKXContext&, const TKVLUserObject&) { NotFaked("CheckClientAddress"); }

std::vector<std::shared_ptr<TKXContext>> FakeHandlerServices::CheckDuplicateLogin(TKXContext&, const TKVLUserObject&,
                                                                                  bool) {
  NotFaked("CheckDuplicateLogin");
}

void FakeHandlerServices::CheckTwoFARequest(TKXContext&, TKVLUserObject&, const TCSDataPacket&) {
  NotFaked("CheckTwoFARequest");
}

void FakeHandlerServices::CompleteLogin(TKXContext&, const std::shared_ptr<TKVLUserObject>&, TLoginCompletion) {
  NotFaked("CompleteLogin");
}

std::unique_ptr<TSSPIAuthenticator> FakeHandlerServices::NewSSPIAuthenticator() { NotFaked("NewSSPIAuthenticator"); }

std::unique_ptr<TKXGraphConnector> FakeHandlerServices::NewGraphConnector() { NotFaked("NewGraphConnector"); }

bool FakeHandlerServices::IsFolderWritable(std::string_view folder) noexcept {
  return kx::IsFolderWritable(folder, home_.Path(), *translator_.Current(), log_);
}

// The order matters to tests: options are published and the counters raised before the file is
// written, so both stay changed when the write or the certificate step raises.
void FakeHandlerServices::CommitServerOptions(ServerOptions options, CertificateUpdates certificates) {
  options_.Replace(std::move(options));
  ++option_commits;
  ++modified_marks;
  // Each commit counts as an SMTP change and a modification, whether or not such a setting
  // differs; these are the counters SMTPSettingsChanged and SetModified also raise.
  ++smtp_settings_changes;
  if (certificates.server) ++certificate_updates;
  if (certificates.rest) ++rest_certificate_updates;
  if (!SaveServerSettings(*options_.Current(), home_.Path())) throw Exception("kxserver.ini could not be written.");
  // Raised only when the server certificate was part of the commit; an update of the REST
  // certificate alone never triggers it.
  if (certificates.server && !certificate_failure.empty()) throw Exception(certificate_failure);
}

void FakeHandlerServices::SetMirrorSettings(const TMirrorSettings& settings) {
  bool changed = false;
  options_.Update([&](ServerOptions& o) {
    // The comparison must come before the assignments below, which would otherwise make old and
    // new equal.
    changed = o.MirrorRole != settings.MirrorRole || o.PrincipalAddress != settings.PrincipalAddress ||
              o.PrincipalPort != settings.PrincipalPort || o.MirrorAddress != settings.MirrorAddress ||
              o.MirrorPort != settings.MirrorPort;
    o.MirrorRole = settings.MirrorRole;
    o.PrincipalAddress = settings.PrincipalAddress;
    o.PrincipalPort = settings.PrincipalPort;
    o.MirrorAddress = settings.MirrorAddress;
    o.MirrorPort = settings.MirrorPort;
  });
  // Setting the same values twice in a row counts at most one set-up, yet the file is written both
  // times.
  if (changed) ++mirror_inits;
  if (!SaveServerSettings(*options_.Current(), home_.Path())) throw Exception("kxserver.ini could not be written.");
}

// Only builds the path; the folder is not created here.
std::filesystem::path FakeHandlerServices::StorageDir() const { return home_.Path() / "Data" / "DB"; }

void FakeHandlerServices::OpenFileObject(TKVLFileObject&) { NotFaked("OpenFileObject"); }

void FakeHandlerServices::SaveFileObject(TKVLFileObject&) { NotFaked("SaveFileObject"); }

std::uint32_t FakeHandlerServices::GetEffectiveRights(const TKVLUserObject*, const TKVLFileObject&,
                                                      const TInfo2Item*) {
  NotFaked("GetEffectiveRights");
}

TRightsInputs FakeHandlerServices::CopyRightsInputs(const TKVLUserObject&, const TKVLFileObject&) {
  NotFaked("CopyRightsInputs");
}

MemoryStream FakeHandlerServices::GetPasswordFile(TKXContext&, TKVLFileObject&) { NotFaked("GetPasswordFile"); }

void FakeHandlerServices::CreateDatabaseFile(TKVLFileObject&) { NotFaked("CreateDatabaseFile"); }

void FakeHandlerServices::CreatePrivateDB(TKVLUserObject&) { NotFaked("CreatePrivateDB"); }

// Does nothing instead of raising: the method is noexcept, so an exception from NotFaked would end
// the program.
void FakeHandlerServices::DeletePrivateDB(TKVLUserObject&) noexcept {}

void FakeHandlerServices::ChangeDatabaseKey(TKVLFileObject&, const TKey256&, std::int32_t) {
  NotFaked("ChangeDatabaseKey");
}

void FakeHandlerServices::ChangeAdminPassword(std::string_view client_name, std::string_view client_ip,
                                              const TKey256& old_key, const TKey256& new_key) noexcept {
  // The names are copied into strings, because the views need not outlive the call.
  admin_rekeys.push_back({std::string(client_name), std::string(client_ip), old_key, new_key});
}

void FakeHandlerServices::EnumAlerts(const TKVLUserObject* client, TAlertType type, std::string_view message,
                                     const TKVLFileObject*, std::string_view, std::string_view) noexcept {
  // An alert without a client is recorded with an empty user id. The file, entry id and parameters
  // are not kept.
  alerts.push_back({client ? client->ID() : std::string(), type, std::string(message)});
}

// The table is chosen at each call, so a test that changes language gets the new texts at once.
std::string FakeHandlerServices::Text(std::string_view id) const { return std::string(ServerTexts(language).Text(id)); }

std::vector<std::string> FakeHandlerServices::EventMessages() const { return test::MessagesOf(events); }

DirectoryResync& FakeHandlerServices::Resync() {
  // Built once with the script in place at first use; giving resync_script another object
  // afterwards does not rebuild it.
  if (!resync_) resync_ = std::make_unique<test::RecordingDirectoryResync>(resync_script);
  return *resync_;
}

}  // namespace kx
