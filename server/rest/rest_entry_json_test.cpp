// The JSON forms of entries: dates, TAN amounts, icons, the key order of a full entry, and a body
// that is refused before it changes anything.

#include "server/rest/rest_entry_json.h"

#include <gtest/gtest.h>

#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "server/rest/rest_errors.h"
#include "tests/support/german_locale.h"

namespace kx {
namespace {

// Writing is compared as exact text, reading by value. The cases run from the full form down to
// the date alone, where missing time parts count as zero and a missing Z makes no difference. A
// day the month does not have, another date order, a point with no digits after it and trailing
// text each give nullopt.
TEST(RestEntryJson, DatesAreStoredLocalValuesWithZ) {
  // The fields run from year down to milliseconds, so the 42 also checks the padding to three
  // digits: ".042".
  const TDateTime value = EncodeDateTime({2026, 12, 16, 9, 30, 5, 42});
  EXPECT_EQ(JSONDateText(value), "2026-12-16T09:30:05.042Z");
  struct Case {
    const char* text;
    std::optional<TDateTime> value;
  };
  const Case cases[] = {
      {"2026-12-16T09:30:05.042Z", value},
      {"2026-12-16T09:30:05.042", value},
      {"2026-12-16", EncodeDate(2026, 12, 16)},
      {"2026-12-16T09:30", EncodeDateTime({2026, 12, 16, 9, 30, 0, 0})},
      {"2026-02-30", std::nullopt},
      {"16.12.2026", std::nullopt},
      {"2026-12-16T09:30:05.Z", std::nullopt},
      {"2026-12-16x", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = JSONDateValue(c.text);
    // ASSERT ends the test on a mismatch, so below this line a parsed value implies an expected
    // one and *c.value may be read.
    ASSERT_EQ(parsed.has_value(), c.value.has_value()) << c.text;
    if (parsed) {
      EXPECT_NEAR(*parsed, *c.value, 1e-9) << c.text;
    }
  }
}

TEST(RestEntryJson, TANAmountsFollowTheServerLanguageAndReadEitherSeparator) {
  test::ScopedGermanLocale german;  // the process locale plays no part
  // 123450 units are 12.3450, which rounds up to 12.35 at two decimals. -5000 is -0.5, where the
  // sign has to survive a whole part of zero.
  EXPECT_EQ(TANAmountToJSON(123450, 1), "12.35");
  EXPECT_EQ(TANAmountToJSON(123450, 2), "12,35");
  EXPECT_EQ(TANAmountToJSON(-5000, 1), "-0.50");
  EXPECT_EQ(TANAmountFromJSON("12.5"), 125000);
  EXPECT_EQ(TANAmountFromJSON("12,5"), 125000);
  EXPECT_EQ(TANAmountFromJSON("twelve"), std::nullopt);
}

TEST(RestEntryJson, IconsByKind) {
  TPassFile document;
  TInfo2Item& item = document.Passwords.Add();
  const std::pair<TInfoClass, const char*> table[] = {
      {icPassword, "ico0.png"},      {icCreditCard, "ico49.png"}, {icLicense, "ico51.png"},
      {icIdentity, "ico52.png"},     {icInformation, "ico53.png"}, {icECCard, "ico60.png"},
      {icEncryptedFile, "ico61.png"}, {icDocument, "ico61.png"},   {icRDP, "ico100.png"},
      {icPuTTy, "ico100.png"},       {icTeamViewer, "ico100.png"}, {icCertificate, "ico0.png"},
  };
  // One item is switched from kind to kind, so the icon must follow the current class and keep
  // nothing of the previous one.
  for (const auto& [kind, icon] : table) {
    item.SetInfoClass(kind);
    EXPECT_EQ(IconFileName(item), icon);
  }
  // The item still has the table's last kind, icCertificate, which alone would give "ico0.png":
  // being a folder outranks the kind.
  item.IsGroup = true;
  EXPECT_EQ(IconFileName(item), "ico3.png");
}

TEST(RestEntryJson, FullEntryKeysInOrderAndListsOnlyWhenPresent) {
  TPassFile document;
  TInfo2Item& item = document.Passwords.Add();
  item.ID = "mail";
  std::vector<std::string> keys;
  const auto bare = EntryToJSON(item, SecureString(""), 1, "bad");
  // ordered_json iterates in insertion order, so comparing the vectors pins the order as well as
  // the set of keys; a key added, dropped or moved in EntryToJSON fails here. It also shows that
  // "urls", "fields" and "tans" are absent while their lists are empty.
  for (const auto& [key, value] : bare.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name",     "fingerprint", "itemclass",  "login",      "pass",
                                            "url",      "importance",  "date",       "comment",    "expirydate",
                                            "tags",     "author",      "category",   "icon",       "secondeye",
                                            "hash",     "secondpass",  "template",   "acm",        "paramstr",
                                            "loginid",  "passid",      "donotaddon", "markassafe", "safemode"}));
  AddSortedUnique(item.URLs, "https://a.example");
  const auto full = EntryToJSON(item, SecureString(""), 1, "bad");
  EXPECT_EQ(full.at("urls"), nlohmann::ordered_json::array({"https://a.example"}));
  EXPECT_FALSE(full.contains("fields"));
  EXPECT_FALSE(full.contains("tans"));
  // Numbers, dates and flags have to arrive as strings too; the list of URLs is the one exception
  // here.
  for (const auto& [key, value] : full.items()) {
    if (key != "urls") {
      EXPECT_TRUE(value.is_string()) << key;
    }
  }
}

TEST(RestEntryJson, MalformedBodiesChangeNothing) {
  TPassFile document;
  TInfo2Item& item = document.Passwords.Add();
  item.ID = "kept";
  // In all but the last body the name is valid and stands before the malformed member. An ID still
  // "kept" therefore shows that nothing is applied until the whole body has been read.
  const char* bodies[] = {
      R"({"name":"x","itemclass":"twelve"})", R"({"name":"x","itemclass":12})",
      R"({"name":"x","expirydate":"soon"})",  R"({"name":"x","urls":"a"})",
      R"({"name":"x","fields":[1]})",         R"({"name":"x","tans":[{"used":"yesterday"}]})",
      R"({"name":{"a":1}})",
  };
  for (const char* text : bodies) {
    // Parsed into a fresh, mutable object for each case, since JSONToEntry takes the body by
    // non-const reference and writes into it on success.
    auto body = nlohmann::ordered_json::parse(text);
    TJSONToEntryOptions options;
    EXPECT_THROW(JSONToEntry(body, item, options), EKXBadRequest) << text;
    EXPECT_EQ(item.ID, "kept") << text;
  }
  // null lists leave the lists as they are.
  AddSortedUnique(item.URLs, "https://a.example");
  // Each list checked below gets one element first, so that a null treated as an empty list would
  // show as a count of 0.
  item.Fields().Add().name = "f";
  auto body = nlohmann::ordered_json::parse(R"({"urls":null,"fields":null,"tans":null,"importance":"x"})");
  JSONToEntry(body, item, {});
  EXPECT_EQ(item.URLs.Lines.size(), 1u);
  EXPECT_EQ(item.Fields().Count(), 1u);
  // Unlike the malformed "itemclass" above, an importance that is no number is not refused: the
  // call succeeds and the entry has importance 1.
  EXPECT_EQ(item.Importance, 1);
}

}  // namespace
}  // namespace kx
