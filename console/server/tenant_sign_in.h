#pragma once
// The console's sign-in to an Azure AD tenant, shared by the server options dialog and the Azure
// AD import: the console's settings for the identity platform, a connector with the console's
// scopes, and the sign-in itself with the tokens kept for the console session.
//
// The server sends a tenant's tokens as placeholders only. A placeholder is never sent to the
// identity platform: the tokens this console got earlier in the session take its place, else it
// is emptied, so that the sign-in window opens at once.

#include <QCoreApplication>
#include <QString>
#include <memory>

#include "platform/graph/graph_endpoints.h"
#include "platform/graph/sign_in_form.h"

class QWidget;

namespace kx {

class ConsoleState;
class GraphHttpConnector;
class RegistryIni;
class SessionClient;
class TAzureTenant;

// The console's settings for Azure AD: the machine's file, each value overridden by the user's
// [Settings] value of the same name.
struct AzureSignInSettings {
  Q_DECLARE_TR_FUNCTIONS(kx::AzureSignInSettings)

public:
  // "AzureSignInClientId": the application (client) id a new tenant signs in with; empty default.
  QString ClientId;
  // "AzureIdentityRoot", "AzureGraphRoot" (https only, else the public cloud) and "AzureCAFile"
  // (empty: the system's trusted roots).
  GraphEndpoints Endpoints;

  static AzureSignInSettings Load(const RegistryIni& user, const RegistryIni& machine);
  // The console's own files.
  static AzureSignInSettings Load();
  // What a sign-in to a new tenant says without ClientId: the identity platform would only show
  // its error page.
  static QString MissingClientIdText();
};

// The sign-in window's factory over owner (the window is centred on owner's top-level window),
// trusting the settings' CA file for certificates the browser does not trust itself.
SignInFormFactory SignInWindowFactory(QWidget* owner, const AzureSignInSettings& settings);

// A connector for the console: the settings' endpoints, the scopes "Directory.Read.All" and
// "offline_access" added to its own, and the sign-in form factory (the sign-in window unless a
// test gives another).
std::unique_ptr<GraphHttpConnector> MakeTenantConnector(const AzureSignInSettings& settings,
                                                        SignInFormFactory form_factory);

// Gives the connector the tenant's ClientId, TenantId and tokens, placeholders replaced as above.
void PrepareTenantConnector(const ConsoleState& state, GraphHttpConnector& connector, const TAzureTenant& tenant);

// Signs the connector in as the tenant: its ClientId, TenantId and tokens go to the connector
// (placeholders replaced as above); RefreshToken, and when that fails and interactive is set,
// LoginAsUser with the tenant id. The tenant is not changed. False shows nothing (the
// connector's LastError tells why).
bool SignInTenant(ConsoleState& state, GraphHttpConnector& connector, TAzureTenant& tenant, bool interactive = true);

// After a successful sign-in: the tenant takes the connector's tokens, and the session keeps
// them under the tenant's id (nothing is sent).
void KeepSessionTokens(ConsoleState& state, const GraphHttpConnector& connector, TAzureTenant& tenant);

// After a successful sign-in and GetOrganization, with the tenant's id already the
// organization's: KeepSessionTokens, the organization's name, LastAccessed := now, and the tenant
// goes to the server (0x16122). True when the server accepted it; a refusal has been shown.
bool StoreSignedInTenant(SessionClient& session, const GraphHttpConnector& connector, TAzureTenant& tenant);

// Sign-in, GetOrganization and the store in one, for a tenant whose id is known: stops silently
// (false) when the sign-in or the organization query fails or the organization's id is not the
// tenant's id.
bool ValidateTenant(SessionClient& session, GraphHttpConnector& connector, TAzureTenant& tenant);

}  // namespace kx
