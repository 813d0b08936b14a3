#pragma once
// What the directory imports (Active Directory and Azure AD) share when they write to the server:
// an object's administration document, one request and its answer, the undoing of a refused
// change in the console's cache, and the actions on server objects whose directory objects were
// deleted.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/directory/directory_import.h"

namespace kx {

class SessionClient;
class TKVLItem;

// The object's administration document. The server keeps a text that the document leaves out,
// and the writer leaves empty texts out: an emptied description goes as a present empty one.
std::string SyncDocument(const TKVLItem& item);

// One request and its answer; a refused one raises the server's text.
void SendSyncRequest(SessionClient& session, std::uint32_t code, const std::string& text, const std::string& data = {});

// What a refused request must leave as it was: the object's fields and its place in the cache.
template <class T, class Collection>
struct SyncRollback {
  Collection& collection;
  std::shared_ptr<T> object;
  std::shared_ptr<T> before;  // nothing for a new object
  std::string department;
  bool modified = false;

  void Restore() {
    if (!before) {
      collection.Remove(object.get());
      return;
    }
    before->AssignTo(*object);
    object->SetDepartment(department);  // AssignTo leaves the department out
    object->SetModified(modified);
  }
};

template <class T, class Collection>
SyncRollback<T, Collection> KeepForRollback(Collection& collection, const std::shared_ptr<T>& object, bool is_new) {
  SyncRollback<T, Collection> rollback{collection, object, nullptr, object->Department(), object->Modified()};
  if (!is_new) {
    rollback.before = std::make_shared<T>();
    object->AssignTo(*rollback.before);
  }
  return rollback;
}

// The directory's id of a server object (GUID or Azure id); rows and entries are matched by it.
using SyncKeyOf = std::function<QString(const TKVLItem&)>;

// Applies the actions of the not-found entries, last entry first: a disable saves the object
// disabled, a delete sends its ID alone; an object already handled in this run (a row with its
// key) is left alone. Each handled entry leaves the list and its object leaves the console's
// caches (until the lists are reloaded), the page of its kind emptied before; a refused request writes its text into
// the row, leaves the rest and raises again. progress, when set, is told each entry before it is handled.
void ApplyNotFoundActions(SessionClient& session, std::vector<NotFoundEntry>& entries, std::vector<ImportRow>& rows,
                          const SyncKeyOf& key_of, const std::function<void(const NotFoundEntry&)>& progress = {});

}  // namespace kx
