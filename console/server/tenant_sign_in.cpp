/*
 * Resolves the Azure AD settings from two ini files and carries a tenant's tokens between three
 * holders: the tenant record, the Graph connector and the session's map FTenantTokens.
 * PrepareTenantConnector fills the connector from the first and the last, SignInTenant tries the
 * refresh token before it opens a window, and KeepSessionTokens copies the result back to both.
 * ValidateTenant runs the whole path in order and stops at the first step that fails.
 */
#include "console/server/tenant_sign_in.h"

#include <QUrl>
#include <string>

#include "console/base/registry_ini.h"
#include "console/server/sign_in_window.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/session_client.h"
#include "core/base/date_time.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/azure_tenant.h"
#include "core/model/secret_placeholder.h"
#include "platform/graph/graph_http_connector.h"

namespace kx {

namespace {

const QString kSettings = QStringLiteral("Settings");

// The machine's value is the default of the user's lookup; its empty section name stands for keys
// written in the machine file without a [Settings] header.
QString Setting(const RegistryIni& user, const RegistryIni& machine, const QString& name) {
  return user.readString(kSettings, name, machine.readString(QString(), name, QString())).trimmed();
}

// Only an https root is taken: the tokens travel to it.
std::string HttpsRoot(const QString& value, const std::string& fallback) {
  const QUrl url(value, QUrl::StrictMode);
  if (value.isEmpty() || !url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
      url.host().isEmpty()) {
    return fallback;
  }
  return value.toStdString();
}

// The old value is wiped before the new one is copied in, so value must not view into field
// itself: it would be gone before it is read.
void Replace(std::string& field, std::string_view value) {
  WipeString(field);
  field.assign(value);
}

// Upper case lets ids that differ only in letter case share one entry.
std::string TokenKey(const TAzureTenant& tenant) { return AsciiUpper(tenant.TenantId); }

// A token as the connector may send it: for a placeholder (or none) the one this session got,
// else empty; a real token as it is.
void TakeToken(std::string& field, const std::string& tenant_value, const SecureString* kept) {
  if (tenant_value == kSecretPlaceholder || tenant_value.empty()) {
    Replace(field, kept != nullptr ? kept->view() : std::string_view());
  } else {
    Replace(field, tenant_value);
  }
}

}  // namespace

AzureSignInSettings AzureSignInSettings::Load(const RegistryIni& user, const RegistryIni& machine) {
  AzureSignInSettings settings;
  settings.ClientId = Setting(user, machine, QStringLiteral("AzureSignInClientId"));
  const GraphEndpoints defaults;
  // A value refused here falls back to the public cloud, not to the machine's value: a user's
  // AzureGraphRoot=graph.example hides a valid https root in the machine's file.
  settings.Endpoints.IdentityRoot = HttpsRoot(Setting(user, machine, QStringLiteral("AzureIdentityRoot")),
                                              defaults.IdentityRoot);
  settings.Endpoints.GraphRoot = HttpsRoot(Setting(user, machine, QStringLiteral("AzureGraphRoot")),
                                           defaults.GraphRoot);
  settings.Endpoints.CAFile = Setting(user, machine, QStringLiteral("AzureCAFile")).toStdString();
  return settings;
}

AzureSignInSettings AzureSignInSettings::Load() { return Load(RegistryIni(), RegistryIni(RegistryIni::MachineFile())); }

QString AzureSignInSettings::MissingClientIdText() {
  return tr("No application id is configured for the sign-in to Azure AD (the console's setting "
            "\"AzureSignInClientId\").");
}

SignInFormFactory SignInWindowFactory(QWidget* owner, const AzureSignInSettings& settings) {
  // The path is copied into the factory, which may outlive settings; owner is held as a bare
  // pointer and must still exist when a window is made.
  const QString ca_file = QString::fromStdString(settings.Endpoints.CAFile);
  return [owner, ca_file](GraphHttpConnector& connector) -> std::unique_ptr<ISignInForm> {
    return std::make_unique<TfrmSignIn>(connector, ca_file, owner);
  };
}

std::unique_ptr<GraphHttpConnector> MakeTenantConnector(const AzureSignInSettings& settings,
                                                        SignInFormFactory form_factory) {
  auto connector = std::make_unique<GraphHttpConnector>(settings.Endpoints, std::move(form_factory));
  connector->AddScope("Directory.Read.All");
  // This scope makes the identity platform issue a refresh token, which SignInTenant needs to sign
  // in again without a window.
  connector->AddScope("offline_access");
  return connector;
}

void PrepareTenantConnector(const ConsoleState& state, GraphHttpConnector& connector, const TAzureTenant& tenant) {
  const auto kept = state.FTenantTokens.find(TokenKey(tenant));
  const ConsoleState::TenantTokens* own = kept != state.FTenantTokens.end() ? &kept->second : nullptr;
  Replace(connector.client_id, tenant.ClientId);
  Replace(connector.tenant_id, tenant.TenantId);
  TakeToken(connector.access_token, tenant.AccessToken, own != nullptr ? &own->access : nullptr);
  TakeToken(connector.refresh_token, tenant.RefreshToken, own != nullptr ? &own->refresh : nullptr);
}

bool SignInTenant(ConsoleState& state, GraphHttpConnector& connector, TAzureTenant& tenant, bool interactive) {
  PrepareTenantConnector(state, connector, tenant);
  if (connector.RefreshToken()) return true;
  if (!interactive) return false;
  // The refresh token just failed: LoginAsUser would only send it again before its window.
  Replace(connector.refresh_token, {});
  return connector.LoginAsUser(tenant.TenantId);
}

void KeepSessionTokens(ConsoleState& state, const GraphHttpConnector& connector, TAzureTenant& tenant) {
  Replace(tenant.AccessToken, connector.access_token);
  Replace(tenant.RefreshToken, connector.refresh_token);
  // Creates the entry on the first sign-in and overwrites it later, so a connector with empty
  // tokens would erase what PrepareTenantConnector puts in place of placeholders.
  ConsoleState::TenantTokens& kept = state.FTenantTokens[TokenKey(tenant)];
  kept.access = SecureString(std::string_view(connector.access_token));
  kept.refresh = SecureString(std::string_view(connector.refresh_token));
}

bool StoreSignedInTenant(SessionClient& session, const GraphHttpConnector& connector, TAzureTenant& tenant) {
  // The tokens are kept before the server is asked, so the session can use them even when
  // UpdateTenant returns false.
  KeepSessionTokens(session.State(), connector, tenant);
  tenant.DisplayName = connector.Organization.displayName;
  tenant.LastAccessed = Now();
  return UpdateTenant(session, tenant);
}

bool ValidateTenant(SessionClient& session, GraphHttpConnector& connector, TAzureTenant& tenant) {
  if (!SignInTenant(session.State(), connector, tenant)) return false;
  if (!connector.GetOrganization()) return false;
  // The user may have signed in to another organization; checking before the store keeps its
  // tokens from being filed under this tenant's id.
  if (!SameIdentifier(connector.Organization.id, tenant.TenantId)) return false;
  return StoreSignedInTenant(session, connector, tenant);
}

}  // namespace kx
