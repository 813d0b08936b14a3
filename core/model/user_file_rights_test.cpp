#include <gtest/gtest.h>

#include <memory>

#include "core/base/date_time.h"
#include "core/model/file_object.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/fake_clock.h"

namespace kx {
namespace {

constexpr const char* kUser = "AAAAAAAA-0000-0000-0000-000000000001";
constexpr const char* kOther = "BBBBBBBB-0000-0000-0000-000000000002";
constexpr const char* kTeam = "CCCCCCCC-0000-0000-0000-000000000003";
constexpr const char* kSleepers = "DDDDDDDD-0000-0000-0000-000000000004";

class SetRightsOnFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    clock_->SetLocal({2026, 12, 16, 9, 0, 0, 0});
    user_.SetID(kUser);
    user_.SetName("alice");
    user_.MemberOfGroups.Add(kTeam);
    user_.MemberOfGroups.Add(kSleepers);
    user_.FileOpenTime = EncodeDateTime({2026, 12, 16, 8, 30, 5, 0});
    file_.SetID("DB000000-0000-0000-0000-0000000000DB");
    file_.SetName("Team.dbp");
    file_.FileData = std::make_shared<TPassFile>();
  }

  TKVLAccessRights& Permission(const char* user_id, std::uint32_t attr, const char* issuer = kOther) {
    TKVLAccessRights& p = file_.AccessUsers.Add();
    p.UserID = user_id;
    p.Issuer = issuer;
    p.Attr = attr;
    return p;
  }

  void Apply() {
    user_.SetRightsOnFile(file_, policy_, [](std::string_view group) { return group == kTeam; });
  }

  test::ScopedFakeClock clock_;
  TKVLUserObject user_;
  TKVLFileObject file_;
  TKVLPolicyObject policy_;
};

TEST_F(SetRightsOnFileTest, CopiesOnlyActivePermissionsOfTheUserItsEnabledGroupsAndItsOwnIssue) {
  Permission(kUser, 0x2001);                                     // the user's own: copied
  Permission(kTeam, 0x1);                                        // an enabled group: copied
  Permission(kSleepers, 0x1);                                    // a disabled group: not copied
  Permission(kTeam, 0x1).ExpiryDate = EncodeDate(2026, 12, 15);  // expired: not copied
  Permission(kOther, 0x1, kUser);                                // issued by the user: copied
  Permission(kOther, 0x1);                                       // someone else's: not copied
  Apply();

  const TKVLAccessUsers& copied = file_.FileData->AccessPermissions;
  ASSERT_EQ(copied.Count(), 3u);
  EXPECT_EQ(copied.Items(0).UserID, kUser);
  EXPECT_EQ(copied.Items(1).UserID, kTeam);
  EXPECT_EQ(copied.Items(2).Issuer, kUser);
  // Allow bits pass through the default policy; the database object keeps its own.
  EXPECT_EQ(copied.Items(0).Attr, policy_.ModifyAttr(0x2001));
  EXPECT_EQ(copied.Items(0).Attr, 0x12FF1u);
  EXPECT_EQ(file_.AccessUsers.Items(0).Attr, 0x2001u);
}

TEST_F(SetRightsOnFileTest, WithoutPermissionsNoEarlierCallersRightsSurvive) {
  TPassFile& document = *file_.FileData;
  document.AccessRights = 0xFFFFFFFF;
  document.AccessAllow.Lines = {"0000=1"};
  Apply();
  EXPECT_EQ(document.AccessPermissions.Count(), 0u);
  EXPECT_EQ(document.AccessRights, 0u);
  EXPECT_TRUE(document.AccessAllow.Lines.empty());
}

TEST_F(SetRightsOnFileTest, SetsPolicyAndSessionValuesAndRecordsTheOpenUserOnce) {
  file_.LogAccess = true;
  file_.ReasonDelete = true;
  file_.RWUsers.Lines = {std::string(kOther) + "=2026-12-01 10:00:00", "aaaaaaaa-0000-0000-0000-000000000001=old"};
  Apply();

  const TPassFile& document = *file_.FileData;
  EXPECT_EQ(document.UserID, kUser);
  EXPECT_EQ(document.FingerPrint, file_.ID());
  EXPECT_EQ(document.ServerUser, "alice");
  EXPECT_TRUE(document.AccessPolicy);
  EXPECT_TRUE(document.LogAcess);
  EXPECT_TRUE(document.ReasonDelete);
  EXPECT_EQ(document.PolicyMinLength, policy_.FieldAsInteger(pfPolicyMinLength));
  EXPECT_EQ(document.PolicyForce, policy_.FieldAsBoolean(pfPolicyForce));
  EXPECT_DOUBLE_EQ(document.ServerTime, Now());
  // The earlier line of the same user (other letter case) is replaced, others stay.
  ASSERT_EQ(file_.RWUsers.Lines.size(), 2u);
  EXPECT_EQ(file_.RWUsers.Lines[1], std::string(kUser) + "=2026-12-16 08:30:05");
}

TEST_F(SetRightsOnFileTest, RefusesADatabaseThatIsNotOpen) {
  file_.FileData.reset();
  EXPECT_THROW(Apply(), Exception);
}

}  // namespace
}  // namespace kx
