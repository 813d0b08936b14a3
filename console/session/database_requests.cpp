#include "console/session/database_requests.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <QCoreApplication>
#include <algorithm>
#include <memory>

#include "console/base/ui.h"
#include "console/base/wait_window.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/session_client.h"
#include "console/session/session_host.h"
#include "console/session/two_factor_prompts.h"
#include "core/base/exceptions.h"
#include "core/base/secure_string.h"
#include "core/base/text_case.h"
#include "core/model/azure_tenant.h"
#include "core/model/database_name.h"
#include "core/model/file_object.h"
#include "core/model/model_utils.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

// The derivation of a database's own key from its password, as the server checks it.
constexpr std::int32_t kDatabaseKeyIterations = 4096;

void WipeQString(QString& text) {
  if (!text.isEmpty()) std::fill(text.begin(), text.end(), QChar(0));
  text.clear();
}

void WipeStd(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Keeps the cached database alive while a request waits (a session that ends meanwhile empties
// the cache); nothing when the object is not the cache's.
std::shared_ptr<TKVLFileObject> Hold(const ConsoleState& state, const TKVLFileObject& database) {
  const std::ptrdiff_t index = state.Databases.IndexOf(&database);
  if (index < 0) return nullptr;
  return state.Databases.Shared(static_cast<std::size_t>(index));
}

// The upper-case hex text of the key a database password gives.
QString DatabaseKeyText(const QString& password) {
  QByteArray bytes = password.toUtf8();
  const SecureString secret(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
  TKey256 key = DeriveFileKey(secret, nullptr, kdfLMD, {}, kDatabaseKeyIterations);
  std::string hex = KeyToHex(key);
  OPENSSL_cleanse(key.data(), key.size());
  QString text = QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size()));
  WipeStd(hex);
  return text;
}

// Sends one request and reads its answer; the dispatcher files it.
void Request(SessionClient& session, std::uint32_t code, std::string_view text, std::string_view data = {}) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  session.SendDataPacket(packet);
  session.GetServerResponse();
}

// The text from the last '.' on, unless a path separator follows it; empty when there is none.
qsizetype ExtensionStart(const QString& name) {
  for (qsizetype i = name.size() - 1; i >= 0; --i) {
    const QChar c = name.at(i);
    if (c == '.') return i;
    if (c == '/' || c == '\\' || c == ':') break;
  }
  return -1;
}

// Runs a request's body; its failure is shown as a warning, a lost session ends it silently.
template <class Body>
bool Shown(Body body) {
  try {
    body();
    return true;
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    CurrentUi().warning(QString::fromUtf8(error.what()));
  }
  return false;
}

}  // namespace

void LoadPasswordsTree(TKVLFileObject& database, const std::string& xml) {
  database.FileData.reset();
  try {
    database.FileData = XMLToPassFile(xml);
  } catch (const std::exception&) {
    database.FileData.reset();
  }
}

void LoadDatabaseAnswer(const TCSDataPacket& answer, ConsoleState& state, SessionHost& host, bool for_permissions) {
  TKVLFileObject* found = state.FindDatabaseByID(QString::fromStdString(answer.GetText()));
  if (found == nullptr) return;
  try {
    LoadPasswordsTree(*found, answer.GetData());
    XmlDocument record;
    record.LoadFromString(answer.GetData2());
    found->LoadFromXML(record.DocumentElement());
  } catch (...) {
    if (for_permissions) host.PopulatePageList(SessionHost::pgPermissions);
    throw;
  }
  if (for_permissions) host.PopulatePageList(SessionHost::pgPermissions);
}

bool GetFileProperties(SessionClient& session, TKVLFileObject& database) {
  ConsoleState& state = session.State();
  const std::shared_ptr<TKVLFileObject> held = Hold(state, database);
  const QString id = QString::fromStdString(database.ID());
  SecureString key;
  if (database.KeyType == kDatabaseKeyOwn) {
    QString known = state.OpenDatabaseKey(id);
    if (known.isEmpty()) {
      // Over the wait window when one is up: the main window is disabled beneath it.
      QWidget* parent = ProgressWindow() != nullptr ? ProgressWindow() : session.Host().SessionWindow();
      QString password;
      if (!AskPassword(parent, password)) return false;
      known = DatabaseKeyText(password);
      WipeQString(password);
      state.SetOpenDatabaseKey(id, known);
    }
    QByteArray bytes = known.toLatin1();
    key = SecureString(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    WipeQString(known);
  }
  try {
    Request(session, kRequestGetDatabaseXML2, database.ID(), key.view());
    return true;
  } catch (const EAbort&) {
    state.ForgetOpenDatabaseKey(id);
  } catch (const std::exception& error) {
    // A wrong password must be asked again next time.
    state.ForgetOpenDatabaseKey(id);
    CurrentUi().warning(QCoreApplication::translate("DatabaseRequests", "Could not receive database tree.") + "\n" +
                        QString::fromUtf8(error.what()));
  }
  return false;
}

bool GetDatabaseMetadata(SessionClient& session, TKVLFileObject* database) {
  bool received = false;
  Shown([&] {
    if (database == nullptr)
      throw Exception(QCoreApplication::translate("DatabaseRequests", "File object not found.").toStdString());
    const ProgressScope wait(QCoreApplication::translate("DatabaseRequests", "Receiving the database metadata..."), 0);
    received = GetFileProperties(session, *database);
  });
  return received;
}

bool ChangeDBPassword(SessionClient& session, TKVLFileObject& database, const QString& old_password,
                      const QString& new_password, int key_type) {
  ConsoleState& state = session.State();
  const std::shared_ptr<TKVLFileObject> held = Hold(state, database);
  const QString id = QString::fromStdString(database.ID());
  const bool changed = Shown([&] {
    std::string data;
    {
      nlohmann::json body = nlohmann::json::object();
      body["oldpass"] = old_password.toStdString();
      body["newpass"] = new_password.toStdString();
      // The key type as decimal text, which is how the server reads it.
      body["keytype"] = std::to_string(key_type);
      data = body.dump();
      for (const char* name : {"oldpass", "newpass"}) WipeStd(body[name].get_ref<std::string&>());
    }
    try {
      Request(session, kRequestChangeDatabaseKey, database.ID(), data);
    } catch (...) {
      WipeStd(data);
      throw;
    }
    WipeStd(data);
  });
  if (!changed) return false;
  // The key changed: one remembered from before would be refused.
  state.ForgetOpenDatabaseKey(id);
  database.KeyType = key_type != 0 ? kDatabaseKeyOwn : kDatabaseKeyServer;
  CurrentUi().information(session.FLastServerResponse);
  return true;
}

QString RenamedDatabaseName(const QString& old_name, const QString& new_text) {
  QString name = new_text.trimmed();
  if (name.isEmpty()) return {};
  const qsizetype typed = ExtensionStart(name);
  if (typed >= 0) name.truncate(typed);
  const qsizetype old_extension = ExtensionStart(old_name);
  if (old_extension >= 0) name += old_name.mid(old_extension);
  const std::optional<std::string> stored = StoredDatabaseName(name.toStdString());
  return stored ? QString::fromStdString(*stored) : name;
}

void RenameDatabase(SessionClient& session, TKVLFileObject& database, const QString& new_text) {
  ConsoleState& state = session.State();
  const std::shared_ptr<TKVLFileObject> held = Hold(state, database);
  Shown([&] {
    const QString name = RenamedDatabaseName(QString::fromStdString(database.Name()), new_text);
    if (name.isEmpty()) return;
    const std::string wanted = name.toStdString();
    if (SameName(database.Name(), wanted)) return;
    if (state.Databases.FindByName(wanted) != nullptr) {
      throw Exception(
          QCoreApplication::translate("DatabaseRequests", "Another database with the same name already exists.")
              .toStdString());
    }
    // The record as it will be, sent from a copy: the cache keeps the old name until the server
    // took the new one.
    TKVLFileObject renamed;
    database.AssignTo(renamed);
    renamed.SetName(wanted);
    const XmlDocument document = InitTempXML();
    renamed.SaveToXML(document.DocumentElement());
    Request(session, kRequestModifyDatabase, database.ID(), document.DocumentElement().Xml());
    database.SetName(wanted);
  });
}

bool UpdateTenant(SessionClient& session, const TAzureTenant& tenant) {
  return Shown([&] {
    std::string data;
    {
      const XmlDocument document = InitTempXML();
      tenant.SaveToXML(document.DocumentElement());
      data = document.DocumentElement().Xml();
    }
    // A newly typed client secret travels in the record.
    try {
      Request(session, kRequestModifyTenant, tenant.TenantId, data);
    } catch (...) {
      WipeStd(data);
      throw;
    }
    WipeStd(data);
  });
}

bool DeleteTenant(SessionClient& session, const TAzureTenant& tenant) {
  return Shown([&] { Request(session, kRequestDeleteTenant, tenant.TenantId); });
}

}  // namespace kx
