#pragma once
// A settings storage the size of a large installation: 10,000 users, 2,000 databases with 5
// permissions each and 200 groups. Shared by the benchmarks of the storage and of its saving.

#include <string>

#include "core/model/settings_storage.h"

namespace kx::bench {

inline void FillLargeInstallation(TKVLServerSettingsStorage& s) {
  s.InitializeSettings();
  for (int i = 0; i < 200; ++i) {
    auto& group = s.Groups.Add();
    group.SetName("Group " + std::to_string(i));
    group.SetDescription("Department group " + std::to_string(i));
  }
  for (int i = 0; i < 10000; ++i) {
    auto& user = s.Users.Add();
    user.SetName("user" + std::to_string(i));
    user.FullName = "User Number " + std::to_string(i);
    user.EMail = "user" + std::to_string(i) + "@example.com";
    user.PassHash = std::string(64, 'a');
    user.SetAuthMode(kAuthModeOwn);
    user.SetCreated(45000.5 + i);
    user.MemberOfGroups.Add(s.Groups.Items(static_cast<std::size_t>(i % 200)).ID());
    user.TwoFactorTokens.AddToken("token" + std::to_string(i), "Phone");
  }
  for (int i = 0; i < 2000; ++i) {
    auto& file = s.FileObjects.Add();
    file.SetName("Database " + std::to_string(i));
    file.Size = 1'000'000 + i;
    file.EntriesCount = 500;
    file.SetKey(s.AdminKey);
    for (int p = 0; p < 5; ++p) {
      auto& rights = file.AccessUsers.Add();
      rights.UserID = s.Users.Items(static_cast<std::size_t>((i * 5 + p) % 10000)).ID();
      rights.Attr = 0x2FFF;
      rights.ItemAllowRights.Add("E" + std::to_string(p) + "=6");
    }
  }
}

}  // namespace kx::bench
