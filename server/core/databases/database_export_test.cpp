// Effective rights through the server, and the copy of a database a client receives.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/model/policy.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "server/core/databases/database_store.h"
#include "server/core/net/kx_context.h"
#include "server/core/net/session_list.h"
#include "tests/support/database_store_parts.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

using test::DatabaseStoreParts;

constexpr std::uint32_t kWrite = kRightModify | kRightInsert | kRightDelete;

void Collect(const TInfo2Items& items, std::set<std::string>& ids) {
  for (std::size_t i = 0; i < items.Count(); ++i) {
    ids.insert(items.Items(i).ID);
    Collect(items.Items(i).SubItems(), ids);
  }
}

// Three levels: folder A holds folder B, which holds the entries "visible" and "hidden"; at the
// root the entries "root" and "sealed". The user may write but not read the database; item lines
// let it read "visible" and "sealed", and a seal of another user lies on "sealed".
class DatabaseExport : public testing::Test {
protected:
  void SetUp() override {
    auto document = std::make_unique<TPassFile>();
    TInfo2Item& a = document->Passwords.Add();
    a.IsGroup = true;
    a.ID = "A";
    TInfo2Item& b = a.SubItems().Add();
    b.IsGroup = true;
    b.ID = "B";
    TInfo2Item& visible = b.SubItems().Add();
    visible.ID = "visible";
    b.SubItems().Add().ID = "hidden";
    document->Passwords.Add().ID = "root";
    TInfo2Item& sealed = document->Passwords.Add();
    sealed.ID = "sealed";
    visible_fp_ = visible.FingerPrint;
    const std::string sealed_fp = sealed.FingerPrint;
    document->Loaded();
    file_ = t_.AddDatabase("Team.kvbe", document.get());

    MonitorGuard guard(t_.Settings().Monitor());
    TKVLPolicyObject& policy = t_.Settings().DefaultPolicy();
    for (std::size_t f = 0; f < kPolicyFieldCount; ++f) policy.SetField(static_cast<TPolicyField>(f), Variant::Null());
    user_ = t_.Settings().Users.SharedOf(&t_.Settings().Users.Add());
    user_->SetName("reader");
    TKVLAccessRights& rights = file_->AccessUsers.Add();
    rights.UserID = user_->ID();
    rights.Attr = kWrite | kRightAccess;
    rights.ItemAllowRights.Lines = {visible_fp_ + "=8193", sealed_fp + "=8193"};
    TKVLAccessRights& seal = file_->AccessUsers.Add();
    seal.UserID = user_->ID();
    seal.Issuer = "SOMEONE-ELSE";
    seal.Attr = 0;
    seal.SealStatus = 1;
    seal.ItemAllowRights.Lines = {sealed_fp + "=1"};
  }

  std::set<std::string> Exported(std::uint32_t client_type, std::uint32_t* rights = nullptr) {
    auto context = std::make_shared<TKXContext>(1, "127.0.0.1", 1, std::make_shared<test::RecordingConnection>());
    sessions_.Add(context);
    sessions_.SetClient(*context, user_);
    context->FClientType = client_type;
    MemoryStream stream = Store().GetPasswordFile(*context, *file_);
    sessions_.SetClient(*context, nullptr);
    sessions_.Remove(*context);
    auto received = LoadPassFileFromStream(stream, TKey256{});
    if (rights != nullptr) *rights = received->AccessRights;
    std::set<std::string> ids;
    Collect(received->Passwords, ids);
    return ids;
  }

  DatabaseStore& Store() { return t_.Store(); }

  DatabaseStoreParts t_;
  // The export reads the user from the session, as a request's does.
  SessionList sessions_;
  std::shared_ptr<TKVLFileObject> file_;
  std::shared_ptr<TKVLUserObject> user_;
  std::string visible_fp_;
};

TEST_F(DatabaseExport, LeavesOutWhatTheUserMayNotSeeButKeepsTheFoldersOnTheWay) {
  std::uint32_t rights = 0;
  EXPECT_EQ(Exported(kRequestClientLogin, &rights), (std::set<std::string>{"A", "B", "visible", "sealed"}));
  EXPECT_EQ(rights & kWrite, kWrite);
  // No later writer filters with this session's event or client type.
  MonitorGuard guard(file_->Monitor());
  EXPECT_FALSE(file_->FileData->OnExportItemEvent);
  EXPECT_EQ(file_->FileData->ClientType, 0u);
  EXPECT_EQ(file_->RWUsers.Count(), 1u);
}

TEST_F(DatabaseExport, SealedItemsReachOnlyTheClientsThatShowSeals) {
  for (std::uint32_t client : {kRequestClientLogin, kRequestQuillLogin, kRequestMacOSLogin}) {
    EXPECT_TRUE(Exported(client).contains("sealed")) << std::hex << client;
  }
  const std::set<std::string> other = Exported(0x16030);
  EXPECT_FALSE(other.contains("sealed"));
  EXPECT_TRUE(other.contains("visible"));
}

TEST_F(DatabaseExport, AMirrorSendsAReadOnlyCopy) {
  t_.Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  std::uint32_t rights = 0;
  Exported(kRequestClientLogin, &rights);
  EXPECT_EQ(rights & kWrite, 0u);
}

TEST_F(DatabaseExport, EffectiveRightsOfTheDatabaseAndOfAnEntry) {
  EXPECT_EQ(Store().GetEffectiveRights(nullptr, *file_, nullptr), 0u);
  EXPECT_EQ(Store().GetEffectiveRights(user_.get(), *file_, nullptr), kWrite | kRightAccess);
  Store().OpenFileObject(*file_);
  const TInfo2Item* visible = nullptr;
  {
    MonitorGuard guard(file_->Monitor());
    visible = file_->FileData->FindItem(visible_fp_);
  }
  ASSERT_NE(visible, nullptr);
  EXPECT_EQ(Store().GetEffectiveRights(user_.get(), *file_, visible), kWrite | kRightAccess | kRightRead);
  // Under the database's lock alone the rights come from a copy taken before.
  const TRightsInputs inputs = Store().CopyRightsInputs(*user_, *file_);
  MonitorGuard guard(file_->Monitor());
  EXPECT_EQ(inputs.EntryRights(*visible), kWrite | kRightAccess | kRightRead);
  EXPECT_THROW(Store().GetEffectiveRights(user_.get(), *file_, visible), Exception);
}

}  // namespace
}  // namespace kx
