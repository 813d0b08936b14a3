// Seal requests against the real server with a recording mail queue: the status change, the
// issuer joining the approvers, the mails (order, texts, addresses), the event lines, and the
// refusals of a permission that does not seal that entry for the caller.

#include "server/handlers/seal_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/fingerprint.h"
#include "platform/os_error_text.h"
#include "tests/support/handler_database_fixture.h"
#include "tests/support/recording_email_queue.h"

namespace kx {
namespace {

constexpr std::uint32_t kRequestAccess = 0x16301;
constexpr std::uint32_t kBreak = 0x16302;
// The access bit is the one RunSealRequest tests; without it the requests that should succeed
// would end in access denied.
constexpr std::uint32_t kSealRights = kRightAccess | kRightRead | kRightModify;

// Sets up a database with the folder Vault holding the entry root, a separate entry named other,
// and two permissions. Index 0 is ann's and seals root; index 1 is bob's and stays unsealed until
// a test seals it. Tests run a handler as one of the two and then look at the permission, the
// recorded mails and the events.
class SealRequests : public test::HandlerDatabaseFixture {
protected:
  void SetUp() override {
    // The document is filled before Create is called. The fingerprints are kept because the
    // requests and the permissions name entries by them.
    TInfo2Item& folder = Document().Passwords.Add();
    folder.IsGroup = true;
    folder.ID = "Vault";
    TInfo2Item& root = folder.SubItems().Add();
    root.ID = "root";
    entry_ = root.FingerPrint;
    folder_ = folder.FingerPrint;
    TInfo2Item& other = Document().Passwords.Add();
    other.ID = "other";
    other_ = other.FingerPrint;
    Create();
    ann_ = AddUser("ann", "ann@x.test");
    bob_ = AddUser("bob", "bob@x.test");
    a_ = AddUser("approver a", "a@x.test");
    b_ = AddUser("approver b", "b@x.test");
    c_ = AddUser("issuer c", "c@x.test");
    d_ = AddUser("no address", "d at x.test");
    // SendSealNotification reads this address from the user object, and it turns up in the mail's
    // "User address" line.
    ann_->SetCurrentIP("10.1.2.3");
    // The order of the two Permit calls fixes the indices the tests use: ann's permission is 0,
    // bob's is 1.
    Seal(Permit(ann_->ID(), kSealRights), entry_);
    Permit(bob_->ID(), kSealRights);
    Server().Notifications().SetEmailQueue(mail_);
  }

  // Seals the entry by the permission: issuer C, approvers D (no address), A and B.
  TKVLAccessRights& Seal(TKVLAccessRights& rights, const std::string& item) {
    MonitorGuard guard(t_.Settings().Monitor());
    // The name before "=" is what SealsEntryFor looks for; it does not use the value after it.
    rights.ItemAllowRights.Lines = {item + "=8193"};
    // Status 1 is neither "no seal" (0) nor one of the statuses the requests set, so the first
    // request of either kind counts as a change.
    rights.SealStatus = 1;
    rights.Issuer = c_->ID();
    // The issuer is missing from this list, so the first successful request has to add it. D's
    // address has no "@", which makes D the approver to be passed over.
    rights.Approvers.Lines = {d_->ID(), a_->ID(), b_->ID()};
    return rights;
  }
  // Takes no lock itself. The helpers below hold the settings monitor around it and return copies
  // that can be compared after its release.
  TKVLAccessRights& Permission(std::size_t index) { return file_->AccessUsers.Items(index); }
  std::string PermissionID(std::size_t index) {
    MonitorGuard guard(t_.Settings().Monitor());
    return Permission(index).ID;
  }
  int Status(std::size_t index) {
    MonitorGuard guard(t_.Settings().Monitor());
    return Permission(index).SealStatus;
  }
  std::vector<std::string> Approvers(std::size_t index) {
    MonitorGuard guard(t_.Settings().Monitor());
    return Permission(index).Approvers.Lines;
  }
  // Keeps the order of queueing, which is the order in which SendSealNotification built the mails.
  std::vector<std::string> Addresses() {
    std::vector<std::string> to;
    for (const auto& m : mail_->Messages()) to.push_back(m.address);
    return to;
  }

  std::string entry_, folder_, other_;
  std::shared_ptr<TKVLUserObject> ann_, bob_, a_, b_, c_, d_;
  std::shared_ptr<test::RecordingEmailQueue> mail_ = std::make_shared<test::RecordingEmailQueue>();
};

TEST_F(SealRequests, ARequestAddsTheIssuerAndMailsTheApproversFromTheLast) {
  const Session ann = NewSession(ann_);
  const std::string data = PermissionID(0) + "=" + entry_;
  const Answer answer = Run(HandleRequestSealedAccess, ann, kRequestAccess, data, "month-end audit");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.result, kStatusOK);
  EXPECT_EQ(answer.text, kDatabase);
  // The request's own parts come back in the answer; only a break clears Data2.
  EXPECT_EQ(answer.data, data);
  EXPECT_EQ(answer.data2, "month-end audit");
  EXPECT_EQ(Status(0), 2);
  // C was appended behind D, A and B. The mails start from that end and leave D out, so three go
  // out for four approvers.
  EXPECT_EQ(Approvers(0), (std::vector<std::string>{d_->ID(), a_->ID(), b_->ID(), c_->ID()}));
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"c@x.test", "b@x.test", "a@x.test"}));
  const auto mails = mail_->Messages();
  EXPECT_EQ(mails[0].subject, "Kelvane Enterprise Server: Approve access of \"ann\" to an entry");
  const std::string expected_start =
      "User \"ann\" has requested access to a sealed entry.\r\nUser address: 10.1.2.3\r\nDatabase: Team.kvbe\r\n"
      "Entry: Vault\\root\r\nReason to access: month-end audit\r\nServer time: ";
  EXPECT_EQ(mails[0].body.substr(0, expected_start.size()), expected_start) << mails[0].body;
  // No CRLF after "Server time: " means that this is the last line and that the body does not end
  // in a break.
  EXPECT_EQ(mails[0].body.find("\r\n", expected_start.size()), std::string::npos);
  const auto logged = Events(kEventSealAccessRequested);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].severity, kSeverityInformational);
  EXPECT_EQ(logged[0].object_id, PermissionID(0));
  EXPECT_EQ(logged[0].object_name, "Vault\\root");
  EXPECT_EQ(logged[0].reason, "month-end audit");

  // Asking again while waiting changes and sends nothing, and still succeeds.
  ASSERT_TRUE(Run(HandleRequestSealedAccess, ann, kRequestAccess, data, "again").ok);
  // The event is written even when nothing changes, hence two events but still the three mails of
  // the first request.
  EXPECT_EQ(mail_->Messages().size(), 3u);
  EXPECT_EQ(Events(kEventSealAccessRequested).size(), 2u);
}

TEST_F(SealRequests, BreakingSetsFourAndTellsTheApprovers) {
  const Session ann = NewSession(ann_);
  const std::string data = PermissionID(0) + "=" + entry_;
  const Answer answer = Run(HandleBreakSeal, ann, kBreak, data, "emergency");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.data, data);
  EXPECT_EQ(answer.data2, "");
  EXPECT_EQ(Status(0), 4);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"c@x.test", "b@x.test", "a@x.test"}));
  const auto mails = mail_->Messages();
  EXPECT_EQ(mails[0].subject, "Kelvane Server: User \"ann\" has accessed a sealed entry.");
  // Compared as a prefix because the time at the end varies. "Server time" follows "Entry"
  // directly, which shows that the reason "emergency" is not mailed.
  EXPECT_EQ(mails[0].body.rfind("User \"ann\" has broken the seal of an entry.\r\nUser address: 10.1.2.3\r\n"
                                "Database: Team.kvbe\r\nEntry: Vault\\root\r\nServer time: ", 0),
            0u)
      << mails[0].body;
  EXPECT_EQ(Events(kEventSealBroken).size(), 1u);
}

TEST_F(SealRequests, APermissionOnTheEntrysFolderSealsItAndAMailThatCannotBeQueuedDoesNotFailIt) {
  // The permission names only Vault while the request names root, so the match has to come from
  // the walk up the entry's parents.
  Seal(Permission(1), folder_);  // bob's
  const Session bob = NewSession(bob_);
  // The status is set before a mail reaches the queue, so a refusing queue cannot undo it.
  mail_->refuse = true;
  const Answer answer = Run(HandleBreakSeal, bob, kBreak, PermissionID(1) + "=" + entry_, "");
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(Status(1), 4);
}

TEST_F(SealRequests, APermissionThatDoesNotSealTheEntryForTheCallerIsRefused) {
  const Session ann = NewSession(ann_);
  const Session bob = NewSession(bob_);
  Seal(Permission(1), other_);  // bob's, on another entry
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // This permission has index 2. It belongs to ann and names root, so only its missing seal can
    // cause the refusal.
    TKVLAccessRights& unsealed = file_->AccessUsers.Add();
    unsealed.UserID = ann_->ID();
    unsealed.Attr = kSealRights;
    unsealed.ItemAllowRights.Lines = {entry_ + "=8193"};
  }
  struct Case {
    const char* name;
    Handler handler;
    const Session* session;
    std::string data;
    std::uint32_t code_of_refusal;
  };
  // The code tells which check refused: 1761 is the entry lookup, 1911 the permission lookup, and
  // 5 the checks on the permission found. Entries are looked up first, so an unknown entry gives
  // 1761 even with a valid permission. Data without "=" finds its entry and then fails on the
  // empty permission ID.
  const Case cases[] = {
      {"another user's permission", HandleRequestSealedAccess, &bob, PermissionID(0) + "=" + entry_, 5},
      {"another user's permission, break", HandleBreakSeal, &bob, PermissionID(0) + "=" + entry_, 5},
      {"a permission that does not name the entry", HandleBreakSeal, &bob, PermissionID(1) + "=" + entry_, 5},
      {"a permission that is not sealed", HandleBreakSeal, &ann, PermissionID(2) + "=" + entry_, 5},
      {"an unknown permission", HandleRequestSealedAccess, &ann, CreateFingerPrint() + "=" + entry_, 1911},
      {"an unknown entry", HandleRequestSealedAccess, &ann, PermissionID(0) + "=" + CreateFingerPrint(), 1761},
      {"no '=': the whole text is the fingerprint", HandleRequestSealedAccess, &ann, entry_, 1911},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Run(c.handler, *c.session, kRequestAccess, c.data, "reason");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.result, kStatusFailed);
    EXPECT_EQ(answer.text, SysErrorMessage(c.code_of_refusal));
  }
  // The refusals come before SendSealNotification is reached. Three approvers, not four, show that
  // the issuer was not added.
  EXPECT_EQ(Status(0), 1);
  EXPECT_EQ(Status(1), 1);
  EXPECT_EQ(Approvers(0).size(), 3u);
  EXPECT_TRUE(mail_->Messages().empty());
  const auto failures = Events(kEventSealAccessRequested);
  // A refused request is logged under the same event id as a granted one, but with error severity.
  ASSERT_FALSE(failures.empty());
  EXPECT_EQ(failures[0].severity, kSeverityError);
}

}  // namespace
}  // namespace kx
