/*
 * Checks the model helpers mostly by tables of inputs and expected results. The account test runs
 * against FakeDirectoryObject, which stands in for a directory, holds its properties in a map and
 * can be told to fail.
 */
#include "core/model/model_utils.h"

#include <gtest/gtest.h>

#include <map>

namespace kx {
namespace {

TEST(ModelUtilsTest, BindFlagsFollowTheSslOption) {
  EXPECT_EQ(GetADsBindFlags(true), 7u);
  EXPECT_EQ(GetADsBindFlags(false), 0xC5u);
}

TEST(ModelUtilsTest, HexForms) {
  TKey256 key;
  key.fill(0xAB);
  std::string expected;
  for (int i = 0; i < 32; ++i) expected += "AB";
  EXPECT_EQ(KeyToHex(key), expected);

  // The bytes 0x00 and 0x1F show that leading zeros are kept, and the letters in the results show
  // the lower case.
  const Byte guid[] = {0x00, 0x1F, 0xA0, 0xFF};
  EXPECT_EQ(OctetStringToHex(guid), "001fa0ff");
  EXPECT_EQ(VariantToHex(guid), "001fa0ff");
  EXPECT_EQ(OctetStringToHex({}), "");
}

TEST(ModelUtilsTest, SameADsPathTable) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"LDAP://CN=A", "ldap://cn=a", true},
      {"LDAP://CN=A", "CN=A", true},
      {"", "LDAP://", true},
      {"", "", true},
      {"LDAP://CN=A,DC=x", "GC://CN=A,DC=x", true},
      {"LDAP://CN=A", "", false},
      {"LDAP://CN=A", "LDAP://CN=B", false},
      {"LDAP://CN=\xC3\x84nne", "ldap://cn=\xC3\xA4nne", true},
  };
  for (const auto& c : cases) EXPECT_EQ(SameADsPath(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(ModelUtilsTest, UrlHelpers) {
  struct Case {
    const char* text;
    const char* host;
    const char* last;
  };
  const Case cases[] = {
      {"x://one/two", "one", "two"},
      {"one/two", "one/two", "two"},
      {"x://one", "x://one", "one"},
      {"abc", "abc", "abc"},
      {"a/b/c", "a/b/c", "c"},
      {"https://h/a/", "h", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetURLHost(c.text), c.host) << c.text;
    EXPECT_EQ(GetLastURLSegment(c.text), c.last) << c.text;
  }
}

class FakeDirectoryObject final : public IDirectoryObject {
public:
  // The transparent std::less<> lets Get search with a string_view without building a std::string.
  std::map<std::string, std::string, std::less<>> values;
  bool fail = false;
  int refreshed = 0;
  // A failing refresh throws before the counter moves, so refreshed counts the successful calls.
  void GetInfo() override {
    if (fail) throw std::runtime_error("server down");
    ++refreshed;
  }
  std::optional<std::string> Get(std::string_view property) override {
    const auto it = values.find(property);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
};

TEST(ModelUtilsTest, AccountDisabledReadsBitTwoOfUserAccountControl) {
  struct Case {
    const char* control;
    bool disabled;
  };
  const Case cases[] = {{"514", true}, {"512", false}, {"x", false}, {"2", true}};
  for (const auto& c : cases) {
    FakeDirectoryObject object;
    object.values["userAccountControl"] = c.control;
    EXPECT_EQ(IsADsAccountDisabled(object), c.disabled) << c.control;
    // Exactly one refresh is expected for each test of an account.
    EXPECT_EQ(object.refreshed, 1);
  }
  FakeDirectoryObject missing;
  EXPECT_FALSE(IsADsAccountDisabled(missing));
  FakeDirectoryObject failing;
  // The stored value says disabled, so the expected false can come from the failed refresh alone.
  failing.values["userAccountControl"] = "514";
  failing.fail = true;
  EXPECT_FALSE(IsADsAccountDisabled(failing));
}

TEST(ModelUtilsTest, NewGUIDStringIsAFingerprint) {
  const std::string a = NewGUIDString();
  EXPECT_EQ(a.size(), 36u);
  EXPECT_NE(a, NewGUIDString());
}

}  // namespace
}  // namespace kx
