#pragma once
// For notification tests (header only): rules, users and databases with a loaded document,
// added to a settings storage whose lock the caller holds.

#include <memory>
#include <string>
#include <vector>

#include "core/model/settings_storage.h"
#include "core/storage/document/pass_file.h"

namespace kx::test {

inline TKVLAlertObject& AddRule(TKVLServerSettingsStorage& storage, TAlertType type,
                                std::vector<std::string> recipients = {"admin@kx.test"}, std::string params = {}) {
  TKVLAlertObject& rule = storage.Alerts.Add();
  rule.SetName("rule " + std::to_string(storage.Alerts.Count()));
  rule.AlertType = type;
  rule.Recipients = std::move(recipients);
  rule.Params = std::move(params);
  return rule;
}

inline void SelectEntry(TKVLAlertObject& rule, const TInfo2Item& item, const TKVLFileObject& database) {
  rule.UseSelEntries = true;
  TKVLAlertEntry& entry = rule.SelectedEntries.Add();
  entry.ID = item.FingerPrint;
  entry.name = item.ID;
  entry.IsGroup = item.IsGroup;
  entry.DB = database.ID();
}

// A database object with an open, empty document.
inline TKVLFileObject& AddOpenDatabase(TKVLServerSettingsStorage& storage, const std::string& name) {
  TKVLFileObject& database = storage.FileObjects.Add();
  database.SetName(name);
  database.FileData = std::make_shared<TPassFile>();
  return database;
}

inline TInfo2Item& AddItem(TInfo2Items& items, const std::string& id, bool folder = false,
                           TDateTime expires = kNeverExpires) {
  TInfo2Item& item = items.Add();
  item.ID = id;
  item.IsGroup = folder;
  item.EDate = expires;
  return item;
}

}  // namespace kx::test
