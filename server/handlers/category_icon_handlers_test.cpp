// The shared category and icon lists against the real server: what each request does to the
// list, that the request reaches only the sessions with bit 0x2000 on the database, the answer's
// parts, and refusals that change nothing.

#include "server/handlers/category_icon_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/document/custom_icons.h"
#include "platform/os_error_text.h"
#include "tests/support/handler_database_fixture.h"

namespace kx {
namespace {

// Seeds one database with two categories, an icon and an entry, gives four users different rights
// on it, and runs the handlers through tables of requests. After each request the tests compare
// the answer with the lists read back from the document. The steps of the two success tables build
// on one another, so each expected list holds what earlier steps left and their order matters. The
// refusals are independent: each must leave the lists as they were at the start.
constexpr std::uint32_t kSaveIcon = 0x1610A;
constexpr std::uint32_t kDeleteIcon = 0x1610B;
constexpr std::uint32_t kAddCategory = 0x16200;
constexpr std::uint32_t kDeleteCategory = 0x16201;
constexpr std::uint32_t kClearCategories = 0x16202;
constexpr std::uint32_t kListRights = kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete;

// The image text goes in as given, so callers pass Base64: "QUJD" is stored as the bytes "ABC".
// The small and large images get the same text, and only the small one is compared.
std::string IconXml(const std::string& crc, const std::string& small, const std::string& hidden = "0") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><icon crc=\"" + crc + "\" hidden=\"" + hidden + "\"><small>" +
         small + "</small><large>" + small + "</large></icon>";
}

class SharedListRequests : public test::HandlerDatabaseFixture {
protected:
  // The document is filled before Create, and later reads go through WithDocument. The rights mark
  // the borders: ann_ and bob_ may do everything here, rita_ may add but not clear, which needs
  // kRightModify, and carl_ may read but lacks 0x2000.
  void SetUp() override {
    Document().Categories.Lines = {"Banking", "Mail"};
    TIconItem& icon = Document().IconItems.Add();
    icon.CRC = 100;
    Document().Passwords.Add().ID = "entry";
    Create();
    ann_ = AddUser("ann");
    bob_ = AddUser("bob");
    rita_ = AddUser("rita");
    carl_ = AddUser("carl");
    Permit(ann_->ID(), kListRights);
    Permit(bob_->ID(), kListRights);
    Permit(rita_->ID(), kRightAccess);
    Permit(carl_->ID(), kRightRead);  // may not use the database
  }

  std::vector<std::string> Categories() {
    return WithDocument([](TPassFile& d) { return d.Categories.Lines; });
  }
  // "crc:hidden:smalldata" per icon.
  std::vector<std::string> Icons() {
    return WithDocument([](TPassFile& d) {
      std::vector<std::string> icons;
      for (std::size_t i = 0; i < d.IconItems.Count(); ++i) {
        const TIconItem& icon = d.IconItems.Items(i);
        icons.push_back(std::to_string(icon.CRC) + ":" + (icon.Hidden ? "1" : "0") + ":" +
                        std::string(icon.SmallData.Bytes().begin(), icon.SmallData.Bytes().end()));
      }
      return icons;
    });
  }

  std::shared_ptr<TKVLUserObject> ann_, bob_, rita_, carl_;
};

TEST_F(SharedListRequests, CategoriesChangeAndReachOnlyTheDatabasesUsers) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  const Session carl = NewSession(carl_);
  const Session away = NewSession(rita_, "10.0.0.9", false);  // another database open
  struct Step {
    const char* name;
    Handler handler;
    std::uint32_t code;
    std::string data;
    std::vector<std::string> after;
  };
  // "mail" is already present as "Mail" and adds nothing. "archive" goes before "Banking" because
  // sorting ignores letter case; by byte value it would come last. Deleting a missing name
  // succeeds and leaves the list alone.
  const Step steps[] = {
      {"add in other letter case", HandleAddCategory, kAddCategory, "mail", {"Banking", "Mail"}},
      {"add", HandleAddCategory, kAddCategory, "Work", {"Banking", "Mail", "Work"}},
      {"add sorted", HandleAddCategory, kAddCategory, "archive", {"archive", "Banking", "Mail", "Work"}},
      {"delete a missing name", HandleDeleteCategory, kDeleteCategory, "Travel", {"archive", "Banking", "Mail", "Work"}},
      {"delete in other letter case", HandleDeleteCategory, kDeleteCategory, "BANKING", {"archive", "Mail", "Work"}},
      {"clear", HandleClearCategories, kClearCategories, "", {}},
  };
  std::size_t pushes = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Answer answer = Run(step.handler, ann, step.code, step.data);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.result, kStatusOK);
    EXPECT_EQ(answer.text, kDatabase);
    EXPECT_EQ(answer.data, "");
    EXPECT_EQ(Categories(), step.after);
    const auto received = bob.Pushes();
    // Exactly one push per step, even for steps that do not alter the list.
    ASSERT_EQ(received.size(), ++pushes);
    EXPECT_EQ(received.back().dwRequestType, step.code);
    EXPECT_EQ(received.back().GetText(), kDatabase);
    // The push still carries the data that the answer has lost: the packet is pushed first and its
    // data cleared afterwards.
    EXPECT_EQ(received.back().GetData(), step.data);
  }
  // Nobody here receives anything, each for a different reason: carl lacks 0x2000, away holds it
  // but has another database open, and ann is the sender.
  EXPECT_TRUE(carl.Pushes().empty());
  EXPECT_TRUE(away.Pushes().empty());
  EXPECT_TRUE(ann.Pushes().empty());
  // These requests log failures only, so successful steps must leave no event.
  EXPECT_TRUE(Events(303).empty());
  EXPECT_TRUE(Events(306).empty());
}

TEST_F(SharedListRequests, IconsAreReplacedByCRCHiddenAndNeverRemoved) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  struct Step {
    const char* name;
    Handler handler;
    std::uint32_t code;
    std::string data, data2;
    std::vector<std::string> after;
  };
  // Data2 picks the icon to replace, but the CRC stored is the one in the XML: the third step
  // finds 555 and leaves 777 in the same position. Hiding keeps the position and the image, and a
  // hidden icon is still found, so hiding it again succeeds.
  const Step steps[] = {
      {"save with a known CRC replaces", HandleSaveIcon, kSaveIcon, IconXml("100", "QUJD"), "100", {"100:0:ABC"}},
      {"save with a new CRC appends", HandleSaveIcon, kSaveIcon, IconXml("555", "WFla"), "555",
       {"100:0:ABC", "555:0:XYZ"}},
      {"the icon takes the CRC of its XML", HandleSaveIcon, kSaveIcon, IconXml("777", "REVG"), "555",
       {"100:0:ABC", "777:0:DEF"}},
      {"hide", HandleDeleteIcon, kDeleteIcon, "", "100", {"100:1:ABC", "777:0:DEF"}},
      {"hide again", HandleDeleteIcon, kDeleteIcon, "", "100", {"100:1:ABC", "777:0:DEF"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Answer answer = Run(step.handler, ann, step.code, step.data, step.data2);
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.text, kDatabase);
    EXPECT_EQ(answer.data, "");
    // Icon requests keep Data2 in the answer, unlike the category requests, whose answer is cut
    // down to the text.
    EXPECT_EQ(answer.data2, step.data2);
    EXPECT_EQ(Icons(), step.after);
    const auto received = bob.Pushes();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().GetData(), step.data);
    EXPECT_EQ(received.back().GetData2(), step.data2);
  }
}

TEST_F(SharedListRequests, RefusalsChangeNothingAndPushNothing) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  const Session rita = NewSession(rita_);
  const Session carl = NewSession(carl_);
  struct Case {
    const char* name;
    Handler handler;
    const Session* session;
    std::uint32_t code;
    std::string data, data2, text;
    std::string message;  // empty: any
    std::uint16_t event;
  };
  // Each case breaks one rule. Additions and icon saves fail under event 303; deleting, clearing
  // and hiding under 306. The bad Base64 is aimed at the existing icon 100: it is read into a copy
  // first, so the stored icon must not change.
  const Case cases[] = {
      {"clear with only 0x2000", HandleClearCategories, &rita, kClearCategories, "", "", kDatabase, SysErrorMessage(5),
       306},
      {"add without 0x2000", HandleAddCategory, &carl, kAddCategory, "New", "", kDatabase, SysErrorMessage(5), 303},
      {"add with Data2", HandleAddCategory, &ann, kAddCategory, "New", "x", kDatabase, SysErrorMessage(24), 303},
      {"clear with Data", HandleClearCategories, &ann, kClearCategories, "x", "", kDatabase, SysErrorMessage(24), 306},
      {"add to an unknown database", HandleAddCategory, &ann, kAddCategory, "New", "", "Nope.kvbe",
       SysErrorMessage(2), 303},
      {"hide an unknown CRC", HandleDeleteIcon, &ann, kDeleteIcon, "", "12345", kDatabase, SysErrorMessage(1911), 306},
      {"icon text that is no XML", HandleSaveIcon, &ann, kSaveIcon, "not xml at all", "100", kDatabase, "", 303},
      {"icon with bad Base64", HandleSaveIcon, &ann, kSaveIcon, IconXml("100", "!!!!"), "100", kDatabase, "", 303},
  };
  const auto categories = Categories();
  const auto icons = Icons();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share the two event codes, so each one is measured against the count just before it
    // and must add exactly one event.
    const std::size_t failures = Events(c.event).size();
    const Answer answer = Run(c.handler, *c.session, c.code, c.data, c.data2, c.text);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.result, kStatusFailed);
    if (!c.message.empty()) EXPECT_EQ(answer.text, c.message);
    EXPECT_EQ(Categories(), categories);
    EXPECT_EQ(Icons(), icons);
    const auto logged = Events(c.event);
    ASSERT_EQ(logged.size(), failures + 1);
    EXPECT_EQ(logged.back().severity, kSeverityError);
    EXPECT_EQ(logged.back().object_id, "");
    EXPECT_EQ(logged.back().object_name, "");
  }
  // One check after all the cases is enough, since pushes add up in the session. A refusal leaves
  // the handler by an exception before the push is reached.
  EXPECT_TRUE(bob.Pushes().empty());
}

}  // namespace
}  // namespace kx
