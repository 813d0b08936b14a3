/*
 * Runs a table of requested names through StoredDatabaseName and compares the stored name, or the
 * refusal, of each.
 */
#include "core/model/database_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kx {
namespace {

TEST(StoredDatabaseName, TakesTheDatabaseExtensionOrRefusesTheName) {
  struct Case {
    std::string requested;
    std::optional<std::string> stored;
  };
  // The 250 byte name just fits, as ".kvbe" brings it to 255. The only dot of ".hidden" is its
  // first character, which starts no extension, so the new one is appended.
  const Case cases[] = {
      {"Team", "Team.kvbe"},
      {"Team.kvbe", "Team.kvbe"},
      {"Team.v2.txt", "Team.v2.kvbe"},
      {"Équipe 2", "Équipe 2.kvbe"},
      {".hidden", ".hidden.kvbe"},
      {std::string(250, 'n'), std::string(250, 'n') + ".kvbe"},
      // Valid as asked, but too long once the extension is added.
      {std::string(251, 'n'), std::nullopt},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"a/b", std::nullopt},
      {"a\\b", std::nullopt},
      {"x.", std::nullopt},
      {"tab\there", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(StoredDatabaseName(c.requested), c.stored) << c.requested;
}

}  // namespace
}  // namespace kx
