#include "server/core/net/udp_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/base/server_utils.h"

namespace kx {
namespace {

// Three parts of digits, none of them empty: what VersionParts can read.
bool IsThreePartVersion(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         std::count(text.begin(), text.end(), '.') == 2;
}

// "major.minor.release" as numbers, so that 16.0.10 ranks above 16.0.7.
std::vector<int> VersionParts(std::string_view text) {
  std::vector<int> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    parts.push_back(std::stoi(std::string(text.substr(start, dot - start))));
    start = dot + 1;
  }
  return parts;
}

// Discovery names both: a client told that it needs 16.0.7 must not meet an older server.
TEST(ServerUtils, VersionIsNoLowerThanTheLowestClientVersionDiscoveryNames) {
  const std::string version = GetExeVersion();
  ASSERT_TRUE(IsThreePartVersion(version)) << version;
  EXPECT_GE(VersionParts(version), VersionParts(kMinClientVersion)) << version << " / " << kMinClientVersion;
}

}  // namespace
}  // namespace kx
