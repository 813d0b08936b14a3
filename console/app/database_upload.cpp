/*
 * Installs a database on the server, either as a new empty one or from a local file, and reports
 * the outcome to the user. AddDatabaseToServer drives it: it checks the name against the known
 * list, then creates the database or opens the file, sends its content and lets the entries'
 * documents follow one request at a time. The database goes first, as each document request refers
 * to it by name. Every request waits for its answer before the next is sent, and errors travel as
 * exceptions to the one place that shows them. The database list is fetched again whatever the
 * outcome.
 */
#include "console/app/database_upload.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <optional>
#include <string>

#include "console/app/console_dialogs.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/model/database_name.h"
#include "core/model/file_object.h"
#include "core/storage/container/document_container.h"
#include "core/storage/container/file_kind.h"
#include "core/storage/container/legacy_pass_file.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"

namespace kx {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Lets the event queue run for a moment, so that the wait window's Cancel can act.
void PumpFor(int milliseconds) {
  // A nested event loop: other handlers of the program can run before this returns.
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Sends one packet and waits for the answer, so a normal return means the request went through.
// Empty parts are left out of the packet: a new database without comments sends only its name.
void Request(SessionClient& session, std::uint32_t code, const std::string& text, std::span<const Byte> data,
             const std::string& data2 = {}) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  if (!data2.empty()) packet.SetData2(data2);
  session.SendDataPacket(packet);
  session.GetServerResponse();
}

void CheckSize(std::uint64_t size, std::uint64_t limit, const QString& what) {
  // A size equal to the limit passes. For documents that is 0x4000000, or 67,108,864 bytes.
  if (size > limit) {
    throw Exception(
        Utf8(QCoreApplication::translate("DatabaseUpload", "\"%1\" is larger than the server accepts.").arg(what)));
  }
}

// The pointers lead into the item tree itself, so they hold only while the document lives and its
// items are not changed.
void CollectDocuments(const TInfo2Items& items, const TCurFile& info, std::vector<const TInfo2Item*>& found) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    const TInfo2Item& item = items.Items(i);
    if (item.IsGroup) {
      CollectDocuments(item.SubItems(), info, found);
    } else if (item.InfoClass() == icDocument && info.IsDocumentInDB(item)) {
      // An entry whose file never made it into the container has nothing to send.
      found.push_back(&item);
    }
  }
}

// Sends the file's documents after the database; the wait window counts them. Returns how many
// went through before an error, which is raised again.
void SendDocuments(SessionClient& session, const std::string& name, const OpenedDatabaseFile& file,
                   const std::vector<const TInfo2Item*>& documents, std::size_t& sent) {
  const int count = static_cast<int>(documents.size());
  for (int i = 0; i < count; ++i) {
    const TInfo2Item& entry = *documents[static_cast<std::size_t>(i)];
    UpdateProgress(QCoreApplication::translate("DatabaseUpload", "Sending documents to server..."), i + 1, count);
    // Cancelling stops between documents. Those already sent stay on the server, and the caller
    // ends without a message.
    if (g_ProgressCancelled) throw EAbort();
    // A new stream for each turn, so only one deciphered document is held at a time.
    MemoryStream content;
    file.info.LoadDocumentFromDB(entry, content);
    CheckSize(content.Size(), kMaxUploadedDocumentSize, QString::fromStdString(entry.ID));
    // A Cancel clicked during this pause is noticed at the top of the next turn; the document at
    // hand is still sent.
    PumpFor(10);
    Request(session, kRequestUploadDocument, name, content.Bytes(), entry.FingerPrint);
    // Counted only after the server's answer. The counter belongs to the caller, so it keeps its
    // value when a later document raises an error.
    ++sent;
  }
}

// Runs outside the caller's try block, so a lost session is silenced here; other errors pass on to
// the caller.
void RefreshDatabases(SessionClient& session) {
  try {
    session.SendRefresh(0);
  } catch (const EAbort&) {
  }
}

}  // namespace

// For example, "backup/team.kvb" loses its folder and becomes "team.kvbe".
QString InstalledDatabaseName(const QString& file_name) {
  const std::string base = Utf8(QFileInfo(file_name).fileName());
  const std::optional<std::string> stored = StoredDatabaseName(base);
  return QString::fromStdString(stored.value_or(base));
}

bool FileExistsOnServer(const TKVLFileObjects& databases, const QString& name) {
  const std::string text = Utf8(name);
  const std::optional<std::string> stored = StoredDatabaseName(text);
  return databases.FindByName(stored.value_or(text)) != nullptr;
}

OpenedDatabaseFile OpenDatabaseFile(const std::filesystem::path& file_name, const SecureString& password) {
  OpenedDatabaseFile file;
  file.info.LocalFileName = file_name.string();
  file.info.FileType = DetectFileTypeOfFile(file_name);
  switch (file.info.FileType) {
    case ftKVBD:
    case ftKVBE:
      // The header is read before the key is derived and the key before the document is loaded;
      // each step works on what the one before left in info.
      file.info.GetInfoFromFile(file_name);
      file.info.Key = file.info.KeyFromPassword(password, nullptr);
      file.document = file.info.FileType == ftKVBE ? LoadPassFileFromZip(file_name, file.info.Key)
                                                   : LoadPassFileFromFile(file_name, file.info.Key);
      // The documents of entries are enciphered in the framing the database names.
      file.info.EncType = file.document->EncType;
      break;
    case ftKVB:
      file.info.Key = file.info.KeyFromPassword(password, nullptr);
      file.document = LoadLegacyPassFile(file_name, file.info.Key);
      break;
    default: throw Exception(Utf8(QCoreApplication::translate("DatabaseUpload", "Unsupported database format")));
  }
  return file;
}

// The result points into file.document, so the opened file must outlive it.
std::vector<const TInfo2Item*> ContainerDocuments(const OpenedDatabaseFile& file) {
  std::vector<const TInfo2Item*> found;
  if (file.info.FileType == ftKVBE && file.document) CollectDocuments(file.document->Passwords, file.info, found);
  return found;
}

bool AddDatabaseToServer(SessionClient& session, const AddFileChoice& choice) {
  const QString name = InstalledDatabaseName(choice.file_name);
  const std::string name_text = Utf8(name);
  // These three live outside the try block so that the handler can tell how far the upload came.
  std::size_t sent = 0;
  std::size_t total = 0;
  bool installed = false;
  try {
    // Looks only at the list fetched last, to spare a pointless upload; the server may still
    // refuse the name.
    if (FileExistsOnServer(session.State().Databases, name)) {
      throw Exception(Utf8(QCoreApplication::translate("DatabaseUpload", "\"%1\" already exists.").arg(name)));
    }
    // Its scope ends before a handler runs, so the warning does not appear behind the wait window.
    const ProgressScope wait(QCoreApplication::translate("DatabaseUpload", "Sending database to server..."), 0);
    if (choice.create_new) {
      // The packet data is a view of this string, which must live until the request is done.
      const std::string comments = Utf8(choice.comments);
      Request(session, kRequestCreateDatabase, name_text,
              std::span<const Byte>(reinterpret_cast<const Byte*>(comments.data()), comments.size()));
      installed = true;
    } else {
      const OpenedDatabaseFile file = OpenDatabaseFile(choice.file_name.toStdString(), choice.password);
      const std::vector<const TInfo2Item*> documents = ContainerDocuments(file);
      total = documents.size();
      {
        MemoryStream transfer;
        file.document->SaveToStream(transfer, false, TKey256{});
        CheckSize(transfer.Size(), kMaxDataSize, name);
        Request(session, kRequestInstallDatabase, name_text, transfer.Bytes());
      }
      installed = true;
      SendDocuments(session, name_text, file, documents, sent);
    }
  } catch (const EAbort&) {
    // A lost session or the wait window's Cancel: nothing more to say.
  } catch (const std::exception& error) {
    QString text = QString::fromStdString(error.what());
    // If the third of five documents fails, sent is 2 and total 5, and the message says "2 of 5"
    // above the error. If the install itself failed, only the error is shown.
    if (installed && sent < total) {
      text = QCoreApplication::translate("DatabaseUpload", "The database \"%1\" was installed with %2 of %3 documents.")
                 .arg(name)
                 .arg(sent)
                 .arg(total) +
             QStringLiteral("\n\n") + text;
    }
    CurrentUi().warning(text);
  }
  RefreshDatabases(session);
  // Also true when the documents stopped part way or were cancelled, since the database exists by
  // then.
  return installed;
}

}  // namespace kx
