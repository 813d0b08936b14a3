#pragma once
// The REST entry commands, run by the module's router after authorization: "list" (the
// databases, or one folder), "search", "read", "add", "modify", "delete" and "move".
//
// Lock order: the database's record and the user's rights are read under the settings
// storage's lock first; then each command takes the database's lock before it looks an entry
// up and holds it to the end of its change (rights of entries come from the copy). Log lines,
// notifications and the pushes to the binary sessions with the database open follow after the
// database's lock is released.
//
// What a web client sees: an item shows only when the export filter of the binary copy allows
// it (the document's client type 0, so sealed items never show) and the user's rights on it
// hold 0x2000; a folder shows also as the way to a shown item.

#include <memory>
#include <string_view>

#include "server/rest/rest_module.h"

namespace kx {

class TdmServer;

class RestEntryCommands {
public:
  explicit RestEntryCommands(TdmServer& server) : server_(server) {}

  // True when the command is one of these (then answered or raised as an EKXRestError).
  bool Run(std::string_view command, TRestContext& context, RestRequest& request, RestResponse& response);

private:
  void ListDatabases(TRestContext& context, RestRequest& request, RestResponse& response);
  void ListFolder(TRestContext& context, RestRequest& request, RestResponse& response);
  void Search(TRestContext& context, RestRequest& request, RestResponse& response);
  void Read(TRestContext& context, RestRequest& request, RestResponse& response);
  void Add(TRestContext& context, RestRequest& request, RestResponse& response);
  void Modify(TRestContext& context, RestRequest& request, RestResponse& response);
  void Delete(TRestContext& context, RestRequest& request, RestResponse& response);
  void Move(TRestContext& context, RestRequest& request, RestResponse& response);

  TdmServer& server_;
};

// The router's hook for the module (RestModule::SetEntryCommands).
RestModule::EntryCommands MakeRestEntryCommands(TdmServer& server);

}  // namespace kx
