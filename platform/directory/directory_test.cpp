/*
 * Checks the escaping helpers against tables of input and expected text, and the read helpers
 * against an in-memory directory that records the searches it receives. The read tests put entries
 * into their own FakeDirectory, call a helper, and compare the values it returns; where ranges
 * matter they also check how many requests were sent and in what form.
 */
#include "platform/directory/directory.h"

#include <gtest/gtest.h>

#include "tests/support/fake_directory.h"

namespace kx {
namespace {

using test::FakeDirectory;
using test::MakeEntry;

TEST(DirectoryEscapeTest, FilterValuesEscapeTheCharactersOfTheFilterGrammar) {
  // The NUL case passes its length, 7, because construction from a plain C string would stop at
  // the NUL.
  const struct {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a*b", "a\\2ab"},
      {"(x)", "\\28x\\29"},
      {"back\\slash", "back\\5cslash"},
      {std::string("nul\0end", 7), "nul\\00end"},
      {"Müller", "Müller"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeFilterValue(c.value), c.escaped) << c.value;
  EXPECT_EQ(EscapeFilterBytes(std::string("\x28\x2a\x5c\x00\xff", 5)), "\\28\\2a\\5c\\00\\ff");
}

TEST(DirectoryEscapeTest, DNValuesEscapeSpecialsAndEdgeSpaces) {
  // '#' is escaped only in front and spaces at the two ends; NUL takes the hex form, the other
  // specials a backslash.
  const struct {
    std::string value;
    std::string escaped;
  } cases[] = {
      {"Smith, John", "Smith\\, John"},
      {"a+b=c", "a\\+b\\=c"},
      {"#lead", "\\#lead"},
      {" both ", "\\ both\\ "},
      {"q\"<>;\\", "q\\\"\\<\\>\\;\\\\"},
      {std::string("n\0l", 3), "n\\00l"},
      {"mid#dle", "mid#dle"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeDNValue(c.value), c.escaped) << c.value;
}

TEST(DirectoryEscapeTest, HexToBytesTakesOnlyPairsOfHexDigits) {
  EXPECT_EQ(HexToBytes("00ff2A"), std::string("\x00\xff\x2a", 3));
  // Empty text is zero pairs, so the result holds an empty string and is not "nothing".
  EXPECT_EQ(HexToBytes(""), std::string());
  EXPECT_FALSE(HexToBytes("abc"));
  EXPECT_FALSE(HexToBytes("zz"));
  EXPECT_FALSE(HexToBytes("*"));
}

TEST(DirectoryReadTest, RangedRetrievalCollectsEveryPart) {
  FakeDirectory directory;
  // Eight members in parts of three leave a last part of two, members 6 and 7.
  directory.range_size = 3;
  DirectoryEntry group = MakeEntry("CN=Big,DC=corp,DC=test", {{"objectClass", "group"}});
  for (int i = 0; i < 8; ++i) group.attributes["member"].push_back("CN=U" + std::to_string(i) + ",DC=corp,DC=test");
  directory.Put(group);

  const auto members = ReadAllValues(directory, "CN=Big,DC=corp,DC=test", "member");
  EXPECT_EQ(members, group.attributes["member"]);
  ASSERT_EQ(directory.searches.size(), 3u);  // 0-2, 3-5, 6-*
  EXPECT_EQ(directory.searches[0].attributes, std::vector<std::string>{"member"});
  // The next range starts one past the last index received, and '*' leaves the size of the part to
  // the directory.
  EXPECT_EQ(directory.searches[1].attributes, std::vector<std::string>{"member;range=3-*"});
  EXPECT_EQ(directory.searches[2].attributes, std::vector<std::string>{"member;range=6-*"});
}

TEST(DirectoryReadTest, ShortListsAndMissingEntriesNeedOneRead) {
  FakeDirectory directory;
  directory.range_size = 3;
  directory.Put(
      MakeEntry("CN=Small,DC=corp,DC=test", {{"objectClass", "group"}, {"member", "CN=A"}, {"member", "CN=B"}}));
  EXPECT_EQ(ReadAllValues(directory, "CN=Small,DC=corp,DC=test", "member"), (std::vector<std::string>{"CN=A", "CN=B"}));
  EXPECT_TRUE(ReadAllValues(directory, "CN=Gone,DC=corp,DC=test", "member").empty());
  // The counter covers both calls above, one search each.
  EXPECT_EQ(directory.searches.size(), 2u);
}

TEST(DirectoryReadTest, RootDseGivesTheNamingContext) {
  FakeDirectory directory;
  EXPECT_EQ(ReadDefaultNamingContext(directory), test::kFakeNamingContext);
  EXPECT_FALSE(ReadEntry(directory, "CN=Nobody,DC=corp,DC=test", {"cn"}));
}

}  // namespace
}  // namespace kx
