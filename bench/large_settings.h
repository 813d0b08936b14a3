#pragma once
// Settings storages of installations of a given size; the large one has 10,000 users, 2,000
// databases with 5 permissions each and 200 groups. Shared by the benchmarks of the storage and
// of its saving.

#include <algorithm>
#include <string>

#include "core/model/settings_storage.h"

namespace kx::bench {

// users users, a fifth as many databases with 5 permissions each and a fiftieth as many groups.
inline void FillInstallation(TKVLServerSettingsStorage& s, int users) {
  const int groups = std::max(1, users / 50);
  const int databases = users / 5;
  s.InitializeSettings();
  for (int i = 0; i < groups; ++i) {
    auto& group = s.Groups.Add();
    group.SetName("Group " + std::to_string(i));
    group.SetDescription("Department group " + std::to_string(i));
  }
  for (int i = 0; i < users; ++i) {
    auto& user = s.Users.Add();
    user.SetName("user" + std::to_string(i));
    user.FullName = "User Number " + std::to_string(i);
    user.EMail = "user" + std::to_string(i) + "@example.com";
    user.PassHash = std::string(64, 'a');
    user.SetAuthMode(kAuthModeOwn);
    user.SetCreated(45000.5 + i);
    user.MemberOfGroups.Add(s.Groups.Items(static_cast<std::size_t>(i % groups)).ID());
    user.TwoFactorTokens.AddToken("token" + std::to_string(i), "Phone");
  }
  for (int i = 0; i < databases; ++i) {
    auto& file = s.FileObjects.Add();
    file.SetName("Database " + std::to_string(i));
    file.Size = 1'000'000 + i;
    file.EntriesCount = 500;
    file.SetKey(s.AdminKey);
    for (int p = 0; p < 5; ++p) {
      auto& rights = file.AccessUsers.Add();
      rights.UserID = s.Users.Items(static_cast<std::size_t>((i * 5 + p) % users)).ID();
      rights.Attr = 0x2FFF;
      std::string line = "E";
      line += std::to_string(p);
      line += "=6";
      rights.ItemAllowRights.Add(line);
    }
  }
}

inline void FillLargeInstallation(TKVLServerSettingsStorage& s) { FillInstallation(s, 10000); }

}  // namespace kx::bench
