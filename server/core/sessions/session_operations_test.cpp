/*
 * Calls SessionOperations on sessions held in a real SessionList, over connections that record the
 * queued frames or break on purpose. The fixture lists a session, gives it one fixed agreed key
 * and, when wanted, a user; a test then runs an operation and reads back the frames, the
 * connection state and what the session still holds. Frames are decoded with the constant key,
 * because a dropped session has already forgotten its own. Tables cover the frame flags, the
 * session check and the idle limit, and single tests cover dropping, closing by user, key refusal
 * and broken connections.
 */
#include "server/core/sessions/session_operations.h"

#include <gtest/gtest.h>

#include "core/base/deployment.h"
#include "core/storage/protocol/packet.h"
#include "platform/os_error_text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/server_core_parts.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

using test::DecodeFrame;
using test::MakeSessionUser;
using test::RecordingConnection;

// It has to differ from a value-initialised TKey256, since the drop tests tell a forgotten key
// from a kept one by that comparison.
const TKey256 kOpsKey{{32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                       16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}};

// The operations over a session list and stores of their own, without the rest of the server.
class SessionOperationsTest : public testing::Test, public test::ServerCoreParts {
protected:
  // The connection is kept beside the context under its concrete type, because the tests need
  // Frames(), which they read even after the session was dropped.
  struct OpsSession {
    std::shared_ptr<RecordingConnection> connection;
    std::shared_ptr<TKXContext> context;
  };
  struct BrokenOpsSession {
    std::shared_ptr<test::BreakingConnection> connection;
    std::shared_ptr<TKXContext> context;
  };

  // A listed session with an agreed key and, when given, a logged-in client user.
  OpsSession AddSession(std::shared_ptr<TKVLUserObject> user = nullptr,
                        std::uint32_t client_type = kRequestClientLogin) {
    auto connection = std::make_shared<RecordingConnection>();
    return {connection, List(connection, std::move(user), client_type)};
  }
  // The same over a connection that breaks after write_limit bytes.
  BrokenOpsSession AddBrokenSession(std::uint64_t write_limit, std::shared_ptr<TKVLUserObject> user = nullptr) {
    auto connection = std::make_shared<test::BreakingConnection>(write_limit);
    return {connection, List(connection, std::move(user), kRequestClientLogin)};
  }

  // ops_ keeps references to sessions_ and paused_, so both must be declared before it. The
  // stores, options, translator and debug log come from the base class and therefore exist earlier
  // still.
  SessionList sessions_;
  std::atomic<bool> paused_{false};
  SessionOperations ops_{sessions_, stores_, options_, translator_, debug_, paused_};

private:
  std::shared_ptr<TKXContext> List(std::shared_ptr<SessionConnection> connection, std::shared_ptr<TKVLUserObject> user,
                                   std::uint32_t client_type) {
    // The counter is raised before use, so the first session of a test gets id 1. The id also ends
    // the peer address, which keeps sessions apart.
    const std::uint64_t id = ++next_id_;
    auto context = std::make_shared<TKXContext>(id, "10.0.0." + std::to_string(id), 4000, std::move(connection));
    sessions_.Add(context);
    // Touch marks the session as active now, so a test with a fake clock has to install the clock
    // before it adds sessions.
    context->Touch();
    // The flag true marks the key as agreed; CheckTransportKey refuses a session whose key was set
    // with false.
    context->SetTransportKey(kOpsKey, true);
    context->FClientType = client_type;
    // The user is set through the list and not on the context, because the list's lock guards the
    // users of its sessions.
    if (user) sessions_.SetClient(*context, user);
    return context;
  }

  std::uint64_t next_id_ = 0;
};

// Sizes in bytes of the two data blocks and the frame flags expected for them.
struct FlagsCase {
  std::uint32_t data, data2, flags;
};

class AnswerFlags : public SessionOperationsTest, public testing::WithParamInterface<FlagsCase> {};

// The limit applies to the sum of both data blocks and is exclusive: 0x80000 + 0x80000 is exactly
// 0x100000 and keeps flags 4, while one byte more gives 6.
TEST_P(AnswerFlags, CompressOnlyAboveOneMiBOfData) {
  const FlagsCase c = GetParam();
  OpsSession s = AddSession();
  TCSDataPacket answer;
  answer.dwRequestType = 0x16020;
  // With 0x100000 bytes of data these 4000 bytes would push the total over the limit, so the
  // expected 4 in that row proves that text is left out of the sum.
  answer.SetText(std::string(4000, 't'));  // text does not count
  answer.SetData(std::string(c.data, 'd'));
  answer.SetData2(std::string(c.data2, 'e'));
  ops_.SendDataPacket(*s.context, answer);
  EXPECT_EQ(answer.dwDataSize, 0u) << "the packet is finalized";
  const auto frames = s.connection->Frames();
  ASSERT_EQ(frames.size(), 1u);
  std::uint32_t flags = 0;
  const TCSDataPacket decoded = DecodeFrame(frames[0], kOpsKey, &flags);
  EXPECT_EQ(flags, c.flags);
  // Decoding must restore the full sizes in both forms, so a frame with flags 6 has to expand to
  // the same byte count as was put in.
  EXPECT_EQ(decoded.dwDataSize + decoded.dwDataSize2, c.data + c.data2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AnswerFlags,
                         testing::Values(FlagsCase{0, 0, 4}, FlagsCase{0x100000, 0, 4}, FlagsCase{0x80000, 0x80000, 4},
                                         FlagsCase{0x80000, 0x80001, 6}, FlagsCase{0x100001, 0, 6}));


// status and text are compared only for refused requests; rows with passes set leave them at 0 and
// empty.
struct SessionCheckCase {
  const char* name;
  bool has_user, disabled, admin, paused;
  bool passes;
  std::uint32_t status;
  const char* text;
};

class SessionCheck : public SessionOperationsTest, public testing::WithParamInterface<SessionCheckCase> {};

TEST_P(SessionCheck, AnswersAndClosesOrPassesQuietly) {
  const SessionCheckCase c = GetParam();
  auto user = MakeSessionUser("alice");
  user->SetDisabled(c.disabled);
  // The ordinary user still holds a role, kRoleDBAdmin, so the paused rows show that it takes
  // kRoleServerAdmin to pass during a pause.
  user->ServerRoles = c.admin ? kRoleServerAdmin : kRoleDBAdmin;
  OpsSession s = AddSession(c.has_user ? user : nullptr);
  paused_ = c.paused;
  // The request carries text and both data blocks so that the refusal can be seen to replace the
  // text and drop the data while keeping the request type.
  TCSDataPacket request;
  request.dwRequestType = 0x16020;
  request.SetText("keep");
  request.SetData("data");
  request.SetData2("data2");
  EXPECT_EQ(ops_.CheckSession(s.context.get(), request), c.passes);
  // A passing check must leave no trace: no frame queued and the connection open. There is no
  // answer to decode, so the test ends here.
  if (c.passes) {
    EXPECT_TRUE(s.connection->Frames().empty());
    EXPECT_TRUE(s.connection->Connected());
    return;
  }
  const auto frames = s.connection->Frames();
  ASSERT_EQ(frames.size(), 1u);
  // The answer decodes under the agreed key although the session has lost that key by now, so it
  // must be encoded before the session is closed.
  const TCSDataPacket answer = DecodeFrame(frames[0], kOpsKey);
  EXPECT_EQ(answer.dwRequestType, 0x16020u);
  EXPECT_EQ(answer.dwResult, c.status);
  EXPECT_EQ(answer.GetText(), c.text);
  EXPECT_EQ(answer.dwDataSize, 0u);
  EXPECT_EQ(answer.dwDataSize2, 0u);
  EXPECT_FALSE(s.connection->Connected());
  EXPECT_EQ(s.context->Client(), nullptr);
  EXPECT_FALSE(s.context->TransportKeyUpdated());
}

// PausedNoUser expects 5 and not 1: during a pause the status tells of the pause, whatever else is
// wrong with the session. DisabledUser shows that having a user is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionCheck,
    testing::Values(
        SessionCheckCase{"NoUser", false, false, false, false, false, 1,
                         "A network error occurred. Please reconnect and try again."},
        SessionCheckCase{"DisabledUser", true, true, false, false, false, 1,
                         "A network error occurred. Please reconnect and try again."},
        SessionCheckCase{"ValidUser", true, false, false, false, true, 0, ""},
        SessionCheckCase{"PausedUser", true, false, false, true, false, 5, "Server is stopped. Please try again later."},
        SessionCheckCase{"PausedAdmin", true, false, true, true, true, 0, ""},
        SessionCheckCase{"PausedNoUser", false, false, false, true, false, 5,
                         "Server is stopped. Please try again later."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SessionOperationsTest, TransportKeyCheckRefusesWithCode1765) {
  OpsSession s = AddSession(MakeSessionUser("bob"));
  EXPECT_NO_THROW(ops_.CheckTransportKey(*s.context));
  s.context->SetTransportKey(Deployment().initial_transport_key, false);
  // Caught by hand because both the code and the message are compared. FAIL returns from the test
  // when nothing was raised.
  try {
    ops_.CheckTransportKey(*s.context);
    FAIL() << "no refusal";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Code(), RPC_S_INVALID_STRING_BINDING);
    EXPECT_EQ(std::string(e.what()), SysErrorMessage(RPC_S_INVALID_STRING_BINDING));
  }
}

// Both calls ask for the notice, so the user is the only difference between the two sessions.
TEST_F(SessionOperationsTest, DropConnectionSendsTheNoticeOnlyForAUser) {
  auto user = MakeSessionUser("carol", "{C0FFEE}");
  OpsSession with_user = AddSession(user);
  OpsSession without_user = AddSession();
  ops_.DropConnection(*with_user.context, true);
  ops_.DropConnection(*without_user.context, true);

  const auto frames = with_user.connection->Frames();
  ASSERT_EQ(frames.size(), 1u);
  const TCSDataPacket notice = DecodeFrame(frames[0], kOpsKey);
  EXPECT_EQ(notice.dwRequestType, kRequestDisconnectUser);
  EXPECT_EQ(notice.dwResult, 0u);
  // The notice carries as its text the second value given to MakeSessionUser, which tells the
  // client what to close.
  EXPECT_EQ(notice.GetText(), "{C0FFEE}");
  EXPECT_TRUE(without_user.connection->Frames().empty());
  for (const OpsSession* s : {&with_user, &without_user}) {
    EXPECT_FALSE(s->connection->Connected());
    EXPECT_EQ(s->context->Client(), nullptr);
    EXPECT_FALSE(s->context->TransportKeyUpdated());
    EXPECT_EQ(s->context->TransportKey(), TKey256{});
  }
  EXPECT_FALSE(sessions_.IsConnected(*user));
}

// The leaving user has two sessions, so closing must go on after the first one, although a dropped
// session no longer has that user.
TEST_F(SessionOperationsTest, ClosingTheSessionsOfAUserLeavesOtherUsersConnected) {
  auto leaving = MakeSessionUser("leaving");
  auto staying = MakeSessionUser("staying");
  OpsSession first = AddSession(leaving);
  OpsSession second = AddSession(leaving, kRequestClientLogin);
  OpsSession other = AddSession(staying);
  ops_.CloseSessionsOfUser(*leaving);
  EXPECT_FALSE(first.connection->Connected());
  EXPECT_FALSE(second.connection->Connected());
  EXPECT_TRUE(other.connection->Connected());
  EXPECT_FALSE(sessions_.IsConnected(*leaving));
  EXPECT_TRUE(sessions_.IsConnected(*staying));
}


// Another user's session lies between the two of dave, so the result must skip it and still keep
// the order in which they were added.
TEST_F(SessionOperationsTest, TheSessionsOfAUserAreItsOwnInListOrder) {
  auto dave = MakeSessionUser("dave");
  auto erin = MakeSessionUser("erin");
  auto frank = MakeSessionUser("frank");
  OpsSession first = AddSession(dave);
  OpsSession second = AddSession(erin);
  OpsSession third = AddSession(dave);
  using Contexts = std::vector<std::shared_ptr<TKXContext>>;
  EXPECT_EQ(sessions_.SessionsOf(*dave), (Contexts{first.context, third.context}));
  EXPECT_EQ(sessions_.SessionsOf(*erin), (Contexts{second.context}));
  EXPECT_TRUE(sessions_.SessionsOf(*frank).empty());
  // Taking the user off a session is enough to remove it from that user's result; the connection
  // plays no part.
  sessions_.SetClient(*third.context, nullptr);
  EXPECT_EQ(sessions_.SessionsOf(*dave), (Contexts{first.context}));
}


struct IdleCase {
  const char* name;
  bool enabled;
  bool console;
  int idle_minutes;
  bool dropped;
};

class IdleSessions : public SessionOperationsTest, public testing::WithParamInterface<IdleCase> {};

// An interval of 60 means 0.06 of a day, which is 0.06 * 1440 = 86.4 minutes. Hence 86 idle
// minutes are tolerated and 87 are not.
TEST_P(IdleSessions, DroppedAfterTheLimitInThousandthsOfADay) {
  const IdleCase c = GetParam();
  test::ScopedFakeClock clock;
  options_.Update([&](ServerOptions& o) {
    o.AutoDisconnectClients = c.enabled;
    o.AutoDisconnectClientsInterval = 60;
    o.CloseDBbyDisconnect = true;
  });
  auto user = MakeSessionUser("idle");
  user->SetControlPanel(c.console);
  OpsSession s = AddSession(user);
  OpsSession fresh = AddSession(MakeSessionUser("fresh"));
  clock->Advance(std::chrono::minutes(c.idle_minutes));
  // Advancing the clock ages both sessions alike; this touch makes one active again, so it must
  // survive in every row.
  fresh.context->Touch();
  ops_.TimerAutoDisconnectTimer();
  EXPECT_EQ(s.connection->Connected(), !c.dropped);
  EXPECT_EQ(s.connection->Frames().size(), c.dropped ? 1u : 0u) << "close notice with CloseDBbyDisconnect";
  EXPECT_TRUE(fresh.connection->Connected());
}

// The 600 minutes lie far beyond the limit, so in the last two rows only the console user or the
// switched-off check can keep the session.
INSTANTIATE_TEST_SUITE_P(Limits, IdleSessions,
                         testing::Values(IdleCase{"Idle86Minutes", true, false, 86, false},
                                         IdleCase{"Idle87Minutes", true, false, 87, true},
                                         IdleCase{"ConsoleNeverDropped", true, true, 600, false},
                                         IdleCase{"CheckOff", false, false, 600, false}),
                         [](const auto& p) { return std::string(p.param.name); });


TEST_F(SessionOperationsTest, AnswerOnABrokenConnectionRaisesAndClearsThePacket) {
  // Limit 0 breaks before any byte is written, limit 20 after a part of the frame. Each pass takes
  // a new session so that its failure count starts at zero.
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{20}}) {
    BrokenOpsSession s = AddBrokenSession(limit);
    TCSDataPacket answer;
    answer.dwRequestType = 0x16020;
    answer.SetText("secret text");
    answer.SetData("secret data");
    EXPECT_THROW(ops_.SendDataPacket(*s.context, answer), EWriteError) << limit;
    EXPECT_EQ(s.connection->Failures(), 1) << limit;
    EXPECT_EQ(answer.dwTextSize + answer.dwDataSize, 0u) << "the packet is finalized; limit " << limit;
    // A failed send by itself does not drop the session; forgetting the key is left to
    // DropConnection.
    EXPECT_EQ(s.context->TransportKey(), kOpsKey) << "the session keeps its key; limit " << limit;
  }
}


// The notice fails on the first byte. DropConnection is noexcept, so it has to swallow that
// failure and still clear the key and user and close the connection.
TEST_F(SessionOperationsTest, DroppingABrokenSessionStillForgetsTheAgreedKey) {
  BrokenOpsSession s = AddBrokenSession(0, MakeSessionUser("erin"));
  ops_.DropConnection(*s.context, true);
  EXPECT_EQ(s.connection->Failures(), 1) << "the close notice could not be written";
  EXPECT_FALSE(s.context->TransportKeyUpdated());
  EXPECT_EQ(s.context->TransportKey(), TKey256{});
  EXPECT_FALSE(s.connection->Connected());
  EXPECT_EQ(s.context->Client(), nullptr);
}

}  // namespace
}  // namespace kx
