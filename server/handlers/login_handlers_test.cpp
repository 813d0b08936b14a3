// The log-in handlers against the real server (no listener): what each answers, what a failure
// counts, and that nothing of a success happens before every check passed.

#include "server/handlers/login_handlers.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/base/base64.h"
#include "core/base/text_case.h"
#include "core/model/otp_authenticator.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_utils.h"
#include "server/core/login/two_factor.h"
#include "server/handlers/default_routes.h"
#include "server/handlers/request_dispatcher.h"
#include "tests/support/fake_clock.h"
#include "tests/support/login_test_server.h"
#include "tests/support/qr_decode.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::LoginTestServer;
using LoginAnswer = LoginTestServer::Answer;

// The loopback address gets two exceptions below: wrong passwords of a super administrator from it
// block nothing, and a console log-in from it skips the second factor. Helpers therefore default
// to kRemote, where the full rules apply.
constexpr const char* kLocal = "127.0.0.1";
constexpr const char* kRemote = "10.1.2.3";

// Expected messages are looked up by identifier in the English table, so a reworded text does not
// break a test, but the server under test has to answer in English.
std::string Text(const char* id) { return std::string(ServerTexts(kLanguageEnglish).Text(id)); }
std::string OSText(std::uint32_t code) { return SysErrorMessage(code); }

// Client and Console open a new session for every call, so consecutive calls share only what the
// server keeps: the user, its count of failures, blocked addresses and remembered devices. A test
// that must look at the session afterwards creates it itself and passes it to server_.Run.
class LoginHandlers : public testing::Test {
protected:
  // Time starts at a fixed second and the tests move it only with Advance, which makes the expiry
  // of blocks and remembered devices exact. Constructors of derived fixtures run later and so
  // already see this time.
  LoginHandlers() { clock_->SetUnixSeconds(1'800'000'000); }

  // The second-factor JSON travels in the packet's Text, the name in Data and the password in
  // Data2; the arguments of Run after the code follow that order. The code selects the client
  // kind, and with it the switch the server checks.
  LoginAnswer Client(const std::string& name, const std::string& password, const std::string& peer = kRemote,
                const std::string& two_factor = "", std::uint32_t code = kRequestClientLogin) {
    return server_.Run(HandleClientLogin, server_.NewSession(peer), code, two_factor, name, password);
  }
  LoginAnswer Console(const std::string& name, const std::string& password, const std::string& peer = kRemote,
                 const std::string& two_factor = "") {
    return server_.Run(HandleServerManagerLogin, server_.NewSession(peer), kRequestServerManagerLogin, two_factor,
                       name, password);
  }
  // A logged-in client session of the user.
  LoginTestServer::Session ClientSession(const std::string& name, const std::string& password,
                                         const std::string& peer = kRemote, std::uint32_t code = kRequestClientLogin) {
    auto session = server_.NewSession(peer);
    const LoginAnswer answer = server_.Run(HandleClientLogin, session, code, "", name, password);
    // This is an EXPECT because gtest's ASSERT macros return without a value, which a function
    // returning a session cannot do. A failed log-in is reported here, but the calling test goes
    // on with a session that has no user.
    EXPECT_EQ(answer.result, kStatusOK) << answer.text;
    return session;
  }
  LoginTestServer::Session ConsoleSession(const std::string& name, const std::string& password,
                                          const std::string& peer = kRemote) {
    auto session = server_.NewSession(peer);
    const LoginAnswer answer = server_.Run(HandleServerManagerLogin, session, kRequestServerManagerLogin, "", name, password);
    EXPECT_EQ(answer.result, kStatusOK) << answer.text;
    return session;
  }

  // Second factors on: codes of an authenticator app, devices remembered for 30 days.
  void EnableTwoFactor() {
    server_.EditSettings([](TKVLServerSettingsStorage& s) {
      s.TwoFactorEnabled = true;
      // Mode 0 asks for codes of an authenticator app; the test of emailed codes switches to 1.
      s.TwoFactorMode = 0;
      s.TwoFactorTokenExpiry = 30;
    });
  }
  // With second factors on, log_in (user's, "{}" in Text) first gets the QR code of a new secret
  // and, once that is activated, is asked for the code; both answers keep Text as received, and
  // the second has code_data2 in Data2.
  void ExpectSecondFactorAskedFor(const std::shared_ptr<TKVLUserObject>& user,
                                  const std::function<LoginAnswer()>& log_in, const std::string& code_data2) {
    EnableTwoFactor();
    const LoginAnswer setup = log_in();
    EXPECT_EQ(setup.result, kStatusTwoFactorSetup);
    EXPECT_EQ(setup.text, "{}");
    // The secret is read after the log-in because that log-in has just created it; Data2 has to be
    // the stored secret, or the user's app would produce codes the server does not accept.
    EXPECT_EQ(setup.data2, server_.ReadUser(*user, [](const TKVLUserObject& u) { return u.TwoFactorSecret; }));
    EXPECT_FALSE(setup.logged_in);
    // Activation is set directly on the user instead of by sending a code. The secret from the
    // first call stays, so the second call moves on from setup to asking for the code.
    server_.EditSettings([&](TKVLServerSettingsStorage&) { user->TwoFactorSecretActivated = true; });
    const LoginAnswer code = log_in();
    EXPECT_EQ(code.result, kStatusTwoFactorCode);
    EXPECT_EQ(code.text, Text("IDS_347") + "\r\n" + Text("IDS_348"));
    // Data is "-1" while devices may be remembered and "0" when TwoFactorTokenExpiry is 0, so this
    // value depends on the 30 days set by EnableTwoFactor.
    EXPECT_EQ(code.data, "-1");
    EXPECT_EQ(code.data2, code_data2);
    EXPECT_FALSE(code.logged_in);
  }

  int FailedAttempts(const std::shared_ptr<TKVLUserObject>& user) {
    return server_.ReadUser(*user, [](const TKVLUserObject& u) { return u.FailedAttempts; });
  }
  bool Disabled(const std::shared_ptr<TKVLUserObject>& user) {
    return server_.ReadUser(*user, [](const TKVLUserObject& u) { return u.ItemFields().Disabled; });
  }

  // Members are built in this order and destroyed in reverse, so the fake clock is in place before
  // the server starts and outlives it. Swapping the two would let the server run on another clock
  // during its construction and destruction.
  test::ScopedFakeClock clock_;
  LoginTestServer server_;
};

// Checks the complete form of a refusal. Data and Data2 must be empty although the request carried
// the name and password or a token in them, so a refusal echoes no credentials.
void ExpectRefused(const LoginAnswer& answer, const std::string& text) {
  EXPECT_FALSE(answer.logged_in);
  EXPECT_EQ(answer.result, kStatusReconnect);
  EXPECT_EQ(answer.text, text);
  EXPECT_EQ(answer.data, "");
  EXPECT_EQ(answer.data2, "");
  EXPECT_TRUE(answer.closed);
}

// ---- failed log-ins --------------------------------------------------------------------------

struct FailedCase {
  // Becomes part of the gtest name, so it may hold only letters, digits and underscores and must
  // be unique in the table.
  const char* name;
  bool super_admin;
  bool local;
  // The limit given to the server; 0 means that wrong passwords never disable or block anything.
  int failed_logins;
  // What the third wrong password leads to: the plain refusal again, the account disabled, or the
  // address blocked for a super administrator while the account stays usable.
  enum Outcome { WrongPassword, Disabled, Blocked } outcome;
};

class FailedLogins : public LoginHandlers, public testing::WithParamInterface<FailedCase> {};

// Three wrong passwords are sent against a limit of 3 or 0, then the right one shows what is left
// of the account. Ordinary users get disabled wherever they come from; a super administrator is
// never disabled, and only a remote address is blocked, so nobody can lock out the last
// administrator by guessing.
TEST_P(FailedLogins, TheThirdWrongPasswordDisablesOrBlocksAsTheAccountAndAddressSay) {
  const FailedCase c = GetParam();
  server_.EditSettings([&](TKVLServerSettingsStorage& s) { s.FailedLogins = c.failed_logins; });
  const std::string name = c.super_admin ? "chief" : "ann";
  const auto user = server_.AddUser(name, "right", c.super_admin ? kRoleSuperAdmin : 0);
  const std::string peer = c.local ? kLocal : kRemote;
  // The super administrator logs in through the console; a client code would refuse it anyway.
  const auto attempt = [&](const std::string& password) {
    return c.super_admin ? Console(name, password, peer) : Client(name, password, peer);
  };

  // With a limit of 3 the first two failures stay below it, so in every case they must look like a
  // plain wrong password and give no hint of the count.
  ExpectRefused(attempt("wrong"), OSText(ERROR_LOGON_FAILURE));
  ExpectRefused(attempt("wrong"), OSText(ERROR_LOGON_FAILURE));
  const LoginAnswer third = attempt("wrong");
  switch (c.outcome) {
    case FailedCase::WrongPassword:
      ExpectRefused(third, OSText(ERROR_LOGON_FAILURE));
      EXPECT_FALSE(Disabled(user));
      EXPECT_EQ(server_.Server().Login().BlockedIPs().Count(), 0u);
      EXPECT_FALSE(server_.Raised(taUserDisabled));
      // The right password still works after three failures, which shows that neither the account
      // nor the address was closed in some way the checks above do not look at.
      EXPECT_EQ(attempt("right").result, kStatusOK);
      break;
    case FailedCase::Disabled:
      ExpectRefused(third, FormatText(Text("IDS_241"), {"3"}));
      EXPECT_TRUE(Disabled(user));
      // The alarm carries the same text as the answer to the client, so third.text serves as the
      // expected value for both.
      EXPECT_TRUE(server_.Raised(taUserDisabled, third.text));
      ExpectRefused(attempt("right"), OSText(ERROR_ACCOUNT_DISABLED));
      break;
    case FailedCase::Blocked:
      ExpectRefused(third, FormatText(Text("IDS_507"), {"3", "chief", peer}));
      EXPECT_FALSE(Disabled(user));
      // The count starts over once the address is blocked. From now on the block belongs to the
      // address, and the account itself carries no trace of the failures.
      EXPECT_EQ(FailedAttempts(user), 0);
      EXPECT_TRUE(server_.Raised(taUserDisabled, third.text));
      ExpectRefused(attempt("right"), Text("IDS_506"));
      // Another address is not blocked; the block runs out after 60 minutes.
      EXPECT_EQ(Console(name, "right", "10.7.7.7").result, kStatusOK);
      clock_->Advance(59min);
      ExpectRefused(attempt("right"), Text("IDS_506"));
      clock_->Advance(2min);
      EXPECT_EQ(attempt("right").result, kStatusOK);
      break;
  }
}

// The fields are name, super_admin, local, failed_logins and outcome. The address changes the
// outcome only for the super administrator: with a limit of 3 it is Blocked from remote and
// WrongPassword from the local host, while a user is Disabled from both.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedLogins,
    testing::Values(FailedCase{"UserRemote", false, false, 3, FailedCase::Disabled},
                    FailedCase{"UserLocal", false, true, 3, FailedCase::Disabled},
                    FailedCase{"UserNoLimit", false, false, 0, FailedCase::WrongPassword},
                    FailedCase{"SuperAdminRemote", true, false, 3, FailedCase::Blocked},
                    FailedCase{"SuperAdminLocal", true, true, 3, FailedCase::WrongPassword},
                    FailedCase{"SuperAdminNoLimit", true, false, 0, FailedCase::WrongPassword}),
    [](const auto& p) { return std::string(p.param.name); });

// Both refusals must be identical, or a client could find out which names exist. The unknown name
// goes first and the known one second, so the count of 1 and the last event both come from the
// wrong password.
TEST_F(LoginHandlers, AnUnknownNameAndAWrongPasswordLookTheSameAndOnlyAKnownUserCounts) {
  const auto user = server_.AddUser("ann", "right");
  const LoginAnswer unknown = Client("nobody", "right");
  const LoginAnswer wrong = Client("ann", "wrong");
  ExpectRefused(unknown, OSText(ERROR_LOGON_FAILURE));
  ExpectRefused(wrong, OSText(ERROR_LOGON_FAILURE));
  EXPECT_EQ(FailedAttempts(user), 1);
  EXPECT_TRUE(server_.Raised(taFailedConnectClient, wrong.text));
  const auto events = server_.SysLogEvents();
  // An ASSERT, since back() on an empty list is undefined behaviour; the same guard precedes other
  // reads of the last event.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event_id, kEventLogin);
  EXPECT_EQ(events.back().facility, kFacilitySecurity);
  EXPECT_EQ(events.back().severity, kSeverityError);
  EXPECT_EQ(events.back().reason, wrong.text);
}

// ---- a success changes nothing before every check passed -------------------------------------

TEST_F(LoginHandlers, TheRightPasswordFromARefusedAddressOrWithoutTheCodeChangesNothing) {
  // In mode 1 a log-in from another address drops the user's open session. That makes a change
  // applied too early visible as a closed connection.
  server_.Server().Options().Update([](ServerOptions& o) { o.DisconnectMode = 1; });
  const auto ann = server_.AddUser("ann", "right", 0, [](TKVLUserObject& u) {
    u.NeedVerifyIP = true;
    u.IPRangeLow = "10.0.0.1";
    u.IPRangeHigh = "10.0.0.50";
  });
  server_.AddUser("chief", "boss", kRoleSuperAdmin);
  // A session of ann from an allowed address, a counted wrong password and a blocked address.
  const auto open = ClientSession("ann", "right", "10.0.0.7");
  // This has to follow ClientSession, because a successful log-in resets the count. The 1 left
  // here is the trace that a premature success would wipe out.
  ExpectRefused(Client("ann", "wrong", "10.0.0.8"), OSText(ERROR_LOGON_FAILURE));
  for (int i = 0; i < 3; ++i) Console("chief", "wrong", "10.9.9.9");
  // The limit is not set in this test, so the three failures rely on the server's preset one; the
  // ASSERT stops the test if they no longer suffice for a block.
  ASSERT_TRUE(server_.Server().Login().BlockedIPs().IsBlocked("10.9.9.9"));

  // Each line looks at something a completed log-in could alter: the count of failures, the open
  // session and its user, the user's current address and the list of blocked addresses. The trace
  // names the step, as the lambda runs twice.
  const auto expect_unchanged = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(FailedAttempts(ann), 1);
    EXPECT_TRUE(open.connection->Connected());
    EXPECT_EQ(open.context->Client(), ann);
    EXPECT_EQ(ann->CurrentIP(), "10.0.0.7");
    EXPECT_TRUE(server_.Server().Login().BlockedIPs().IsBlocked("10.9.9.9"));
  };

  // Mode 1 would drop the open session from another address; the refused address keeps it.
  auto refused = server_.NewSession("10.0.0.51");
  ExpectRefused(server_.Run(HandleClientLogin, refused, kRequestClientLogin, "", "ann", "right"),
                Text("strRSP_PASSWORD_ERROR_IP"));
  EXPECT_EQ(refused.context->Client(), nullptr);
  expect_unchanged("refused address");

  server_.EditSettings([](TKVLServerSettingsStorage& s) { s.TwoFactorEnabled = true; });
  server_.EditSettings([&](TKVLServerSettingsStorage&) {
    // With a secret that is already activated the answer is the request for a code; without it the
    // log-in would stop at the setup step instead.
    ann->GenerateSecret();
    ann->TwoFactorSecretActivated = true;
  });
  auto no_code = server_.NewSession("10.0.0.9");
  const LoginAnswer asked = server_.Run(HandleClientLogin, no_code, kRequestClientLogin, "{}", "ann", "right");
  EXPECT_EQ(asked.result, kStatusTwoFactorCode);
  EXPECT_TRUE(asked.closed);
  EXPECT_EQ(no_code.context->Client(), nullptr);
  expect_unchanged("no code");
}

// A block holds back super administrators only. Ann gets in from the blocked address and chief
// from a different one, and after both successes the block must still refuse chief's right
// password at 10.9.9.9.
TEST_F(LoginHandlers, AnOrdinaryUsersSuccessFromABlockedAddressLiftsNothing) {
  server_.AddUser("ann", "right");
  server_.AddUser("chief", "boss", kRoleSuperAdmin);
  for (int i = 0; i < 3; ++i) Console("chief", "wrong", "10.9.9.9");
  EXPECT_EQ(Client("ann", "right", "10.9.9.9").result, kStatusOK);
  EXPECT_EQ(Console("chief", "boss", "10.8.8.8").result, kStatusOK);
  EXPECT_TRUE(server_.Server().Login().BlockedIPs().IsBlocked("10.9.9.9"));
  ExpectRefused(Console("chief", "boss", "10.9.9.9"), Text("IDS_506"));
}

TEST_F(LoginHandlers, ASuccessRecordsTheLogInOnUserAndSession) {
  // Starts with two failures so that the 0 checked below proves a reset and not merely an
  // untouched count.
  const auto ann = server_.AddUser("ann", "right", 0, [](TKVLUserObject& u) { u.FailedAttempts = 2; });
  auto session = server_.NewSession("10.0.0.4");
  // A code other than the helpers' default shows that the session's client type is taken from the
  // request.
  const LoginAnswer answer = server_.Run(HandleClientLogin, session, kRequestQuillLogin, "", "ann", "right");
  EXPECT_TRUE(answer.logged_in);
  EXPECT_EQ(answer.result, kStatusOK);
  EXPECT_EQ(answer.text, "OK");
  EXPECT_FALSE(answer.closed);
  EXPECT_EQ(session.context->Client(), ann);
  EXPECT_EQ(session.context->UserName(), "ann");
  EXPECT_EQ(session.context->FClientType, kRequestQuillLogin);
  EXPECT_EQ(FailedAttempts(ann), 0);
  const TKVLUserSession state = ann->Session();
  EXPECT_TRUE(state.Connected);
  EXPECT_FALSE(state.ControlPanel);
  EXPECT_EQ(state.CurrentIP, "10.0.0.4");
  // A password log-in derives the user's key from the password just given. The Azure log-in has no
  // password and uses the Azure identifier in its place.
  EXPECT_EQ(ann->Key(), DeriveFileKey("right", nullptr, kdfLMD, {}, 4096));
  EXPECT_TRUE(server_.Raised(taConnectUser, FormatText(Text("IDS_42"), {"10.0.0.4"})));
  const auto events = server_.SysLogEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event_id, kEventLogin);
  EXPECT_EQ(events.back().severity, kSeverityInformational);
  EXPECT_EQ(events.back().user, "ann");
}

// ---- the duplicate-log-in rule ---------------------------------------------------------------

struct DuplicateCase {
  const char* name;
  bool old_console, new_console, same_ip;
  int mode;
  // The first two refuse the new log-in with different messages; Dropped and Kept both let it in
  // and differ in what becomes of the old session.
  enum Outcome { RefusedConsoleHeld, RefusedAlreadyLogged, Dropped, Kept } outcome;
};

class DuplicateLogins : public LoginHandlers, public testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateLogins, RefuseDropOrKeepTheUsersOtherSession) {
  const DuplicateCase c = GetParam();
  server_.Server().Options().Update([&](ServerOptions& o) { o.DisconnectMode = c.mode; });
  // Ann needs a role for the console, but must not be a super administrator, who is refused on
  // client codes. A database administrator can use both sides.
  server_.AddUser("ann", "right", kRoleDBAdmin);
  const auto old = c.old_console ? ConsoleSession("ann", "right", "10.0.0.1") : ClientSession("ann", "right", "10.0.0.1");
  const std::string peer = c.same_ip ? "10.0.0.1" : "10.0.0.2";
  const LoginAnswer answer = c.new_console ? Console("ann", "right", peer) : Client("ann", "right", peer);
  switch (c.outcome) {
    case DuplicateCase::RefusedConsoleHeld: ExpectRefused(answer, Text("IDS_325")); break;
    case DuplicateCase::RefusedAlreadyLogged:
      ExpectRefused(answer, FormatText(Text("strRSP_PASSWORD_ERROR_ALREADY_LOGGED"), {"10.0.0.1"}));
      break;
    case DuplicateCase::Dropped:
    case DuplicateCase::Kept: EXPECT_TRUE(answer.logged_in) << answer.text; break;
  }
  // Only Dropped touches the old session. A refused log-in has to leave it connected and bound to
  // its user, just like one that was allowed beside it.
  const bool old_kept = c.outcome != DuplicateCase::Dropped;
  EXPECT_EQ(old.connection->Connected(), old_kept);
  EXPECT_EQ(old.context->Client() != nullptr, old_kept);
}

// Read the table as a chain. An open console refuses a client in any mode and from either address;
// a new console drops an open client. Between two of the same kind, the same address drops the old
// session. Otherwise the mode decides: 0 refuses the new one, 1 drops the old one, and 2 or an
// unknown value such as 7 keeps both.
INSTANTIATE_TEST_SUITE_P(
    Table, DuplicateLogins,
    testing::Values(
        DuplicateCase{"ClientWhileConsoleHeld", true, false, false, 2, DuplicateCase::RefusedConsoleHeld},
        DuplicateCase{"ClientWhileConsoleHeldSameIP", true, false, true, 1, DuplicateCase::RefusedConsoleHeld},
        DuplicateCase{"ConsoleDisplacesClient", false, true, false, 0, DuplicateCase::Dropped},
        DuplicateCase{"ConsoleDisplacesClientMode2", false, true, false, 2, DuplicateCase::Dropped},
        DuplicateCase{"SameIPMode0", false, false, true, 0, DuplicateCase::Dropped},
        DuplicateCase{"SameIPMode2", false, false, true, 2, DuplicateCase::Dropped},
        DuplicateCase{"ConsoleSameIPMode0", true, true, true, 0, DuplicateCase::Dropped},
        DuplicateCase{"OtherIPMode0", false, false, false, 0, DuplicateCase::RefusedAlreadyLogged},
        DuplicateCase{"ConsoleOtherIPMode0", true, true, false, 0, DuplicateCase::RefusedAlreadyLogged},
        DuplicateCase{"OtherIPMode1", false, false, false, 1, DuplicateCase::Dropped},
        DuplicateCase{"ConsoleOtherIPMode1", true, true, false, 1, DuplicateCase::Dropped},
        DuplicateCase{"OtherIPMode2", false, false, false, 2, DuplicateCase::Kept},
        DuplicateCase{"ConsoleOtherIPMode2", true, true, false, 2, DuplicateCase::Kept},
        DuplicateCase{"OtherIPMode7", false, false, false, 7, DuplicateCase::Kept}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(LoginHandlers, ADisplacedSessionGetsTheCloseNoticeWhenDatabasesCloseOnDisconnect) {
  server_.Server().Options().Update([](ServerOptions& o) {
    o.DisconnectMode = 1;
    o.CloseDBbyDisconnect = true;
  });
  const auto ann = server_.AddUser("ann", "right");
  const auto old = ClientSession("ann", "right", "10.0.0.1");
  // Counted after the first log-in, whose answer is already among the frames, so that exactly one
  // more frame must be the close notice.
  const std::size_t frames = old.connection->Frames().size();
  EXPECT_TRUE(Client("ann", "right", "10.0.0.2").logged_in);
  const auto after = old.connection->Frames();
  ASSERT_EQ(after.size(), frames + 1);
  const TCSDataPacket notice = test::DecodeFrame(after.back(), test::LoginSessionKey());
  EXPECT_EQ(notice.dwRequestType, kRequestDisconnectUser);
  EXPECT_EQ(notice.GetText(), ann->ID());
  // Both sessions share one user object. Closing the old one must not mark the user as
  // disconnected after the new one has taken over.
  EXPECT_TRUE(ann->Connected()) << "the new session holds the user";
}

// ---- client kinds ----------------------------------------------------------------------------

struct KindCase {
  std::uint32_t code;
  // Points to the settings switch of this client kind, which lets the loop below turn on one
  // switch at a time without a branch for each kind.
  bool TKVLServerSettingsFields::*support;
  // True for the two Windows clients, which are also refused while UseCredentials is off; the
  // other kinds ignore that setting.
  bool needs_credentials;
};

constexpr KindCase kKinds[] = {
    {kRequestClientLogin, &TKVLServerSettingsFields::SupportWindows, true},
    {kRequestMobileLogin, &TKVLServerSettingsFields::SupportMobile, false},
    {kRequestQuillLogin, &TKVLServerSettingsFields::SupportWindowsQE, true},
    {kRequestAndroidLogin, &TKVLServerSettingsFields::SupportAndroid, false},
    {kRequestIOSLogin, &TKVLServerSettingsFields::SupportIOS, false},
    {kRequestMacOSLogin, &TKVLServerSettingsFields::SupportMacOS, false},
};

// Runs 6 kinds with both values of 2 settings, 24 log-ins in all. An unsupported kind gets IDS_248
// even when credentials are off too, so its switch is checked first. All come from one address,
// where an earlier session of ann is dropped and does not refuse the next log-in.
TEST_F(LoginHandlers, EachClientKindNeedsItsSwitchAndTheWindowsClientsAlsoCredentials) {
  server_.AddUser("ann", "right");
  for (const KindCase& kind : kKinds) {
    for (const bool supported : {false, true}) {
      for (const bool credentials : {false, true}) {
        SCOPED_TRACE(testing::Message() << std::hex << kind.code << " supported " << supported << " credentials "
                                        << credentials);
        server_.EditSettings([&](TKVLServerSettingsStorage& s) {
          // Each kind ends its turn with its switch on. The later kinds are thus refused while
          // others are allowed, which proves that the server looks at the switch of the kind that
          // asks.
          s.*kind.support = supported;
          s.UseCredentials = credentials;
        });
        const LoginAnswer answer = Client("ann", "right", kRemote, "", kind.code);
        if (!supported) {
          ExpectRefused(answer, Text("IDS_248"));
        } else if (kind.needs_credentials && !credentials) {
          ExpectRefused(answer, Text("IDS_235"));
        } else {
          EXPECT_EQ(answer.result, kStatusOK) << answer.text;
          EXPECT_FALSE(answer.closed);
        }
      }
    }
  }
  // By now every switch in the table is on, and a code that belongs to no kind is still refused
  // like an unsupported client.
  ExpectRefused(Client("ann", "right", kRemote, "", 0x16099), Text("IDS_248"));
}

// The role is checked after the password: the right one gets strRSP_NO_ADMIN, a wrong one the
// ordinary failure. Only someone who knows the password learns that the account is a super
// administrator.
TEST_F(LoginHandlers, TheSuperAdministratorIsRefusedOnAClientCodeAfterItsPassword) {
  const auto chief = server_.AddUser("chief", "boss", kRoleSuperAdmin, [](TKVLUserObject& u) { u.FailedAttempts = 1; });
  ExpectRefused(Client("chief", "boss"), Text("strRSP_NO_ADMIN"));
  EXPECT_EQ(FailedAttempts(chief), 1) << "authenticated, and still nothing changed";
  EXPECT_FALSE(chief->Connected());
  ExpectRefused(Client("chief", "wrong"), OSText(ERROR_LOGON_FAILURE));
}

TEST_F(LoginHandlers, AUserWhoMustChangeThePasswordGets23AndAWorkingSession) {
  server_.AddUser("ann", "right", 0, [](TKVLUserObject& u) { u.MustChangePass = true; });
  auto session = server_.NewSession();
  const LoginAnswer answer = server_.Run(HandleClientLogin, session, kRequestClientLogin, "", "ann", "right");
  EXPECT_TRUE(answer.logged_in);
  // The status asks for a new password, but the log-in is complete and the connection stays open,
  // as the client needs a working session to change it.
  EXPECT_EQ(answer.result, kStatusMustChangePassword);
  EXPECT_EQ(answer.text, "OK");
  EXPECT_FALSE(answer.closed);
  TCSDataPacket request;
  request.dwRequestType = 0x16020;
  // The same request code is refused with IDS_317 after a mere SSPI challenge, so acceptance here
  // shows a full session.
  EXPECT_TRUE(server_.Server().CheckSession(session.context.get(), request));
}

TEST_F(LoginHandlers, RequestsOutOfBoundsOrBeforeTheKeyAreRefused) {
  server_.AddUser("ann", "right");
  ExpectRefused(Client("ann", std::string(256, 'p')), OSText(ERROR_BAD_LENGTH));
  ExpectRefused(Client("", "right"), OSText(ERROR_LOGON_FAILURE));
  auto unkeyed = server_.NewSession();
  // The key is the one that the other sessions' frames decode with, so the false alone makes the
  // server refuse the log-in, despite the right password.
  unkeyed.context->SetTransportKey(test::LoginSessionKey(), false);
  ExpectRefused(server_.Run(HandleClientLogin, unkeyed, kRequestClientLogin, "", "ann", "right"),
                OSText(RPC_S_INVALID_STRING_BINDING));
}

// ---- the console -----------------------------------------------------------------------------

TEST_F(LoginHandlers, TheConsoleAnswersTheUsersIdentifierAndMarksAConsoleSession) {
  const auto admin = server_.AddUser("operator", "pw", kRoleServerAdmin);
  auto session = server_.NewSession();
  const LoginAnswer answer = server_.Run(HandleServerManagerLogin, session, kRequestServerManagerLogin, "", "operator", "pw");
  EXPECT_TRUE(answer.logged_in);
  EXPECT_EQ(answer.result, kStatusOK);
  // Unlike a client, which gets "OK", the console receives the user's identifier. Its alarm, event
  // and severity also differ from those of a client log-in.
  EXPECT_EQ(answer.text, admin->ID());
  EXPECT_TRUE(admin->ControlPanel());
  EXPECT_EQ(session.context->FClientType, kRequestServerManagerLogin);
  EXPECT_TRUE(server_.Raised(taConnectAdmin, FormatText(Text("IDS_201"), {"operator"})));
  const auto events = server_.SysLogEvents();
  EXPECT_EQ(events.back().event_id, kEventConsoleLogin);
  EXPECT_EQ(events.back().severity, kSeverityNotice);
}

// Neither refusal counts as a failed attempt: the first had the right password but no role, and
// the second is turned away for its empty password before it is counted. Ann's count therefore
// stays at 0.
TEST_F(LoginHandlers, TheConsoleRefusesUsersWithoutRolesAndEmptyPasswordsBeforeCounting) {
  const auto ann = server_.AddUser("ann", "right");
  ExpectRefused(Console("ann", "right"), Text("IDS_53"));
  EXPECT_TRUE(server_.Raised(taFailedConnectAdmin, Text("IDS_53")));
  ExpectRefused(Console("ann", ""), OSText(ERROR_LOGON_FAILURE));
  EXPECT_EQ(FailedAttempts(ann), 0);
  const auto events = server_.SysLogEvents();
  EXPECT_EQ(events.back().event_id, kEventConsoleLogin);
  EXPECT_EQ(events.back().severity, kSeverityError);
}

// ---- two-factor ------------------------------------------------------------------------------

class TwoFactorLogins : public LoginHandlers {
protected:
  TwoFactorLogins() {
    EnableTwoFactor();
    // The role lets the same user log in at the console as well; the address is where the emailed
    // code goes.
    ann_ = server_.AddUser("ann", "right", kRoleDBAdmin, [](TKVLUserObject& u) { u.EMail = "ann.smith@example.com"; });
  }

  // Puts ann in the state of a user who has finished the setup. Without this call she has no
  // secret, and an app-mode log-in answers with the QR code.
  void Activate() {
    server_.EditSettings([&](TKVLServerSettingsStorage&) {
      ann_->GenerateSecret();
      ann_->TwoFactorSecretActivated = true;
    });
  }
  // Computes the code from the secret stored for ann, so it is meaningful only after Activate has
  // given her one.
  std::string CurrentCode() {
    return server_.ReadUser(*ann_, [](const TKVLUserObject& u) { return TkxOTPAuthenticator::GetOTP(u.TwoFactorSecret, -1); });
  }
  std::string Secret() {
    return server_.ReadUser(*ann_, [](const TKVLUserObject& u) { return u.TwoFactorSecret; });
  }

  std::shared_ptr<TKVLUserObject> ann_;
};

TEST_F(TwoFactorLogins, AUserWithoutASecretGetsTheQRCodeOfANewOne) {
  const LoginAnswer answer = Client("ann", "right", kRemote, "{}");
  EXPECT_EQ(answer.result, kStatusTwoFactorSetup);
  // A password log-in replaces the Text with a message, whereas the integrated and Azure log-ins
  // return it as received.
  EXPECT_EQ(answer.text, Text("IDS_345"));
  EXPECT_TRUE(answer.closed);
  const std::string secret = Secret();
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(answer.data2, secret);
  // A PNG file starts with one non-text byte followed by the letters "PNG", hence the offset of 1.
  EXPECT_EQ(answer.data.substr(1, 3), "PNG");
  // Decoding needs an external tool. The skip comes after the other checks, so they run on
  // machines without it too.
  if (!test::HaveZbarimg()) GTEST_SKIP() << "zbarimg (zbar-tools) is missing";
  EXPECT_EQ(test::DecodeQRBytes(answer.data), TkxOTPAuthenticator::ProvisioningLink("ann", secret));
}

TEST_F(TwoFactorLogins, AnActivatedUserNeedsTheCodeAndTheRightCodeLogsIn) {
  Activate();
  const LoginAnswer asked = Client("ann", "right", kRemote, "{}");
  EXPECT_EQ(asked.result, kStatusTwoFactorCode);
  EXPECT_EQ(asked.text, Text("IDS_347") + "\r\n" + Text("IDS_348"));
  EXPECT_EQ(asked.data, "-1");
  EXPECT_TRUE(asked.closed);
  // The trailing letter keeps this from ever matching a numeric code by chance. A wrong code gets
  // the same status as a missing one, but another message.
  const LoginAnswer wrong = Client("ann", "right", kRemote, R"({"code":"000000x"})");
  EXPECT_EQ(wrong.result, kStatusTwoFactorCode);
  EXPECT_EQ(wrong.text, Text("IDS_344"));
  const LoginAnswer right = Client("ann", "right", kRemote, R"({"code":")" + CurrentCode() + R"("})");
  EXPECT_EQ(right.result, kStatusOK) << right.text;
  EXPECT_TRUE(right.logged_in);

  server_.EditSettings([](TKVLServerSettingsStorage& s) { s.TwoFactorTokenExpiry = 0; });
  EXPECT_EQ(Client("ann", "right", kRemote, "{}").data, "0") << "no device may be remembered";
}

TEST_F(TwoFactorLogins, ARememberedDeviceLogsInUntilItExpires) {
  Activate();
  // The device is remembered because the request has "trust" along with a valid code; "token"
  // identifies the device in later log-ins. The value of "trust" is the string "true", not a JSON
  // boolean.
  const std::string trusted = R"({"code":")" + CurrentCode() + R"(","trust":"true","token":"dev-1","description":"laptop"})";
  EXPECT_EQ(Client("ann", "right", kRemote, trusted).result, kStatusOK);
  // The token is found regardless of case, and it replaces the code entirely.
  EXPECT_EQ(Client("ann", "right", kRemote, R"({"token":"DEV-1"})").result, kStatusOK);
  EXPECT_EQ(Client("ann", "right", kRemote, R"({"token":"dev-2"})").result, kStatusTwoFactorCode);
  // 31 days exceed the 30 set by EnableTwoFactor, so the same token that worked above now leads
  // back to the request for a code.
  clock_->Advance(std::chrono::days(31));
  EXPECT_EQ(Client("ann", "right", kRemote, R"({"token":"dev-1"})").result, kStatusTwoFactorCode);
}

TEST_F(TwoFactorLogins, TheConsoleOnTheLocalHostSkipsTheSecondFactor) {
  Activate();
  EXPECT_EQ(Console("ann", "right", kLocal).result, kStatusOK);
  EXPECT_EQ(Console("ann", "right", kRemote, "{}").result, kStatusTwoFactorCode);
}

TEST_F(TwoFactorLogins, TheRequestMustBeAJsonObjectOfAtMost1024Bytes) {
  Activate();
  // Valid JSON, but an array and not an object, so parsing alone is not enough for the request to
  // pass.
  ExpectRefused(Client("ann", "right", kRemote, "[]"), OSText(ERROR_INVALID_ACCESS));
  // The text before the token has 10 characters and the text after it 2, so 1013 more make 1025,
  // one over the limit.
  ExpectRefused(Client("ann", "right", kRemote, R"({"token":")" + std::string(1013, 't') + R"("})"),
                OSText(ERROR_BAD_LENGTH));
}

// Ann has no activated secret here and still gets the request for a code, not the setup, because
// an emailed code needs no app.
TEST_F(TwoFactorLogins, AnEmailedCodeIsSentOnceAndLogsIn) {
  server_.EditSettings([](TKVLServerSettingsStorage& s) { s.TwoFactorMode = 1; });
  const LoginAnswer asked = Client("ann", "right", kRemote, "{}");
  EXPECT_EQ(asked.result, kStatusTwoFactorCode);
  const std::string masked = MaskText("ann.smith@example.com");
  ASSERT_GE(asked.text.size(), masked.size());
  EXPECT_EQ(asked.text, Text("IDS_347") + "\r\n" + Text("IDS_357") + "\r\n" + masked);
  const auto mails = server_.Mail().Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].address, "ann.smith@example.com");
  EXPECT_EQ(mails[0].subject, Text("IDS_353"));
  // Formatting with an empty argument leaves the text in front of the code, so the code is the six
  // characters after it. This works only while the placeholder has nothing but the code following
  // that text.
  const std::string prefix = FormatText(Text("IDS_354"), {""});
  ASSERT_EQ(mails[0].body.rfind(prefix, 0), 0u) << mails[0].body;
  const std::string code = mails[0].body.substr(prefix.size(), 6);
  EXPECT_EQ(Client("ann", "right", kRemote, R"({"code":")" + code + R"("})").result, kStatusOK);
  // Still one message: the log-in with the right code did not send another.
  EXPECT_EQ(server_.Mail().Messages().size(), 1u);

  server_.Mail().refuse = true;
  // When the mail cannot be sent, the answer is a plain refusal and not a request for a code that
  // the user would never receive.
  ExpectRefused(Client("ann", "right", kRemote, "{}"), Text("IDS_358"));
}

// ---- integrated Windows log-in ---------------------------------------------------------------

class SSPILogins : public LoginHandlers {
protected:
  // An integrated log-in needs three things to agree: single sign-on enabled, a user in directory
  // mode, and an account name from the scripted SSPI that matches the user. The fake account with
  // a password is for ordinary password log-ins of the same user.
  SSPILogins() {
    server_.EditSettings([](TKVLServerSettingsStorage& s) { s.UseSingleSignOn = true; });
    ann_ = server_.AddUser("ann", "right", 0, [](TKVLUserObject& u) {
      u.SetAuthMode(kAuthModeDirectory);
      u.SetAdsPath("LDAP://CN=ann,DC=corp,DC=example");
    });
    server_.sspi_script.account_name = "ann";
    server_.Accounts().AddAccount("CORP", "ann", "right");
  }

  // The client's first token goes in Data and the user name in Data2, with Text left empty; a Text
  // such as "x" is refused for its length. The session must be kept for the log-in step, which
  // relies on its challenge.
  LoginAnswer Challenge(const LoginTestServer::Session& session, const std::string& token = "client-token") {
    return server_.Run(HandleSSPIChallenge, session, kRequestSSPIChallenge, "", token, "CORP\\ann");
  }

  std::shared_ptr<TKVLUserObject> ann_;
};

TEST_F(SSPILogins, TheTwoStepsLogInAndOnlyTheSecondChangesAnything) {
  server_.Server().Options().Update([](ServerOptions& o) { o.DisconnectMode = 1; });
  server_.EditSettings([](TKVLServerSettingsStorage& s) { s.UseCredentials = true; });
  const auto open = ClientSession("ann", "right", "10.0.0.1");
  ASSERT_EQ(open.context->Client(), ann_) << "the fake account check knows ann";
  auto session = server_.NewSession("10.0.0.2");
  const LoginAnswer challenged = Challenge(session);
  EXPECT_EQ(challenged.result, kStatusOK) << challenged.text;
  EXPECT_EQ(challenged.text, "OK");
  EXPECT_EQ(challenged.data, "server-token");
  EXPECT_EQ(session.context->Client(), nullptr);
  EXPECT_TRUE(open.connection->Connected()) << "the challenge leaves the user's open session alone";
  EXPECT_EQ(ann_->CurrentIP(), "10.0.0.1");

  // Runs on the session that was challenged; on a new one the step is refused. The session then
  // records kRequestQuillLogin, so the client type tells the kind of client and not the way it
  // logged in.
  const LoginAnswer logged_in = server_.Run(HandleSSPILogin, session, kRequestQuillSSPILogin, "", "client-token");
  EXPECT_TRUE(logged_in.logged_in) << logged_in.text;
  EXPECT_EQ(logged_in.text, "OK");
  EXPECT_EQ(logged_in.data, "server-token");
  EXPECT_EQ(session.context->Client(), ann_);
  EXPECT_EQ(session.context->FClientType, kRequestQuillLogin);
  EXPECT_EQ(ann_->AuthType, atIntegrated);
  EXPECT_EQ(ann_->CurrentIP(), "10.0.0.2");
  EXPECT_FALSE(open.connection->Connected()) << "mode 1 displaces the other session at the log-in step";
}

// The edits add up: when single sign-on is switched off, ann is already out of directory mode. The
// answer is nevertheless IDS_237, so the server's setting is checked before the user's.
TEST_F(SSPILogins, TheLogInStepNeedsAChallengeAndTheChallengeItsSettings) {
  ExpectRefused(server_.Run(HandleSSPILogin, server_.NewSession(), kRequestSSPILogin, "", "client-token"),
                OSText(ERROR_LOGON_TYPE_NOT_GRANTED));
  ExpectRefused(server_.Run(HandleSSPIChallenge, server_.NewSession(), kRequestSSPIChallenge, "x", "client-token",
                            "ann"),
                OSText(ERROR_BAD_LENGTH));
  ExpectRefused(Challenge(server_.NewSession(), "forged"), OSText(ERROR_LOGON_TYPE_NOT_GRANTED));
  server_.EditSettings([&](TKVLServerSettingsStorage&) { ann_->SetAuthMode(kAuthModeOwn); });
  ExpectRefused(Challenge(server_.NewSession()), Text("IDS_239"));
  server_.EditSettings([](TKVLServerSettingsStorage& s) { s.UseSingleSignOn = false; });
  ExpectRefused(Challenge(server_.NewSession()), Text("IDS_237"));
}

TEST_F(SSPILogins, ASessionRequestAfterAChallengeAloneIsRefusedAndClosed) {
  // Goes through the dispatcher with the default routes, since the refusal of requests without a
  // log-in happens there and not in the log-in handlers.
  RequestDispatcher dispatcher(server_.Server(), DefaultRoutes(server_.Server()));
  auto session = server_.NewSession();
  TCSDataPacket challenge;
  challenge.dwRequestType = kRequestSSPIChallenge;
  challenge.SetData("client-token");
  challenge.SetData2("ann");
  dispatcher.ProcessDataPacket(*session.context, challenge);
  TCSDataPacket request;
  request.dwRequestType = 0x16020;
  dispatcher.ProcessDataPacket(*session.context, request);
  const auto frames = session.connection->Frames();
  // One answer per request: the accepted challenge, then the refusal. The ASSERT protects the two
  // index accesses below.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(test::DecodeFrame(frames[0], test::LoginSessionKey()).dwResult, kStatusOK);
  const TCSDataPacket refused = test::DecodeFrame(frames[1], test::LoginSessionKey());
  EXPECT_EQ(refused.dwResult, kStatusReconnect);
  EXPECT_EQ(refused.GetText(), Text("IDS_317"));
  EXPECT_FALSE(session.connection->Connected());
  EXPECT_FALSE(ann_->Connected());
}

// The answers that ask for the second factor keep the request's Text, unlike a password log-in's.
TEST_F(SSPILogins, TheLogInStepAsksForTheSecondFactorAndKeepsTheText) {
  ExpectSecondFactorAskedFor(
      ann_,
      [&] {
        // Every attempt needs its own session and challenge, because the answer that asks for the
        // second factor closes the connection.
        auto session = server_.NewSession();
        EXPECT_EQ(Challenge(session).result, kStatusOK);
        return server_.Run(HandleSSPILogin, session, kRequestSSPILogin, "{}", "client-token");
      },
      "");
}

// ---- Azure AD --------------------------------------------------------------------------------

std::string Base64Url(const std::string& text) {
  std::string b64 = Base64Encode(std::span<const Byte>(reinterpret_cast<const Byte*>(text.data()), text.size()));
  for (char& c : b64) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!b64.empty() && b64.back() == '=') b64.pop_back();
  return b64;
}

// Builds a token of three parts joined by dots, where only the app and tenant in the middle one
// vary. The last part is constant, so a token counts as valid only if a test registers it in
// graph_directory.
std::string Token(const std::string& app, const std::string& tenant) {
  return Base64Url(R"({"typ":"JWT","alg":"RS256"})") + "." +
         Base64Url(R"({"appid":")" + app + R"(","tid":")" + tenant + R"("})") + ".c2lnbmF0dXJl";
}

class AzureLogins : public LoginHandlers {
protected:
  static constexpr const char* kApp = "0f6b2a43-app";
  static constexpr const char* kTenant = "7c1d9e35-tenant";

  AzureLogins() {
    server_.Server().Options().Update([](ServerOptions& o) { o.ClientId = kApp; });
    ann_ = server_.AddUser("ann", "", 0, [](TKVLUserObject& u) {
      u.SetAuthMode(kAuthModeAzure);
      u.SetAzureId("aaaa-ann");
      u.SetTenantId(kTenant);
    });
    TAzureUser ann, bob;
    ann.FId = "aaaa-ann";
    bob.FId = "bbbb-bob";
    // Bob exists so that a valid token of some other account can be tried against ann's
    // identifier.
    server_.graph_directory.users = {ann, bob};
    server_.graph_directory.access_tokens[Token(kApp, kTenant)] = "aaaa-ann";
  }

  // The claimed Azure identifier goes in Data and the access token in Data2, so the server has to
  // check that the two belong together.
  LoginAnswer Azure(const std::string& azure_id, const std::string& token) {
    return server_.Run(HandleAzureLogin, server_.NewSession(), kRequestQuillAzureLogin, "", azure_id, token);
  }

  std::shared_ptr<TKVLUserObject> ann_;
};

TEST_F(AzureLogins, AValidTokenOfTheUserLogsIn) {
  const LoginAnswer answer = Azure("aaaa-ann", Token(kApp, kTenant));
  EXPECT_TRUE(answer.logged_in) << answer.text;
  EXPECT_EQ(answer.text, kTenant);
  EXPECT_EQ(answer.data, "aaaa-ann");
  // The token came in Data2 and must not be sent back after a success.
  EXPECT_EQ(answer.data2, "");
  EXPECT_EQ(ann_->AuthType, atAzure);
  EXPECT_EQ(ann_->Key(), DeriveFileKey("aaaa-ann", nullptr, kdfLMD, {}, 4096));
  EXPECT_EQ(server_.GraphConnectorsMade(), 1);
}

TEST_F(AzureLogins, TokensOfAnotherAppOrTenantAreRefusedWithoutAskingGraph) {
  // Both tokens are registered as valid for ann, so Graph would accept them. The refusal can only
  // come from comparing app and tenant beforehand, which the count of 0 connectors confirms.
  server_.graph_directory.access_tokens[Token("other-app", kTenant)] = "aaaa-ann";
  server_.graph_directory.access_tokens[Token(kApp, "other-tenant")] = "aaaa-ann";
  for (const std::string& token : {Token("other-app", kTenant), Token(kApp, "other-tenant"), std::string("opaque")}) {
    ExpectRefused(Azure("aaaa-ann", token), OSText(ERROR_LOGON_FAILURE));
  }
  EXPECT_EQ(server_.GraphConnectorsMade(), 0);
  // Without a configured application no token can match, so even the one that worked before is
  // refused, again without a connector.
  server_.Server().Options().Update([](ServerOptions& o) { o.ClientId.clear(); });
  ExpectRefused(Azure("aaaa-ann", Token(kApp, kTenant)), OSText(ERROR_LOGON_FAILURE));
  EXPECT_EQ(server_.GraphConnectorsMade(), 0);
}

TEST_F(AzureLogins, AnotherAccountsValidTokenIsRefused) {
  // The extra letter makes a different token with the same app and tenant. It passes the local
  // comparison and Graph resolves it to bob, which does not match the claimed "aaaa-ann"; hence
  // one connector and a refusal.
  const std::string bobs = Token(kApp, kTenant) + "x";
  server_.graph_directory.access_tokens[bobs] = "bbbb-bob";
  ExpectRefused(Azure("aaaa-ann", bobs), OSText(ERROR_LOGON_FAILURE));
  EXPECT_EQ(server_.GraphConnectorsMade(), 1);
  ExpectRefused(Azure("cccc-nobody", Token(kApp, kTenant)), OSText(ERROR_NO_SUCH_USER));
}

// The answers that ask for the second factor keep the request's Text, and the one that asks for
// the code also its Data2.
TEST_F(AzureLogins, TheSecondFactorIsAskedForWithTheTextAndTheCodeWithTheToken) {
  const std::string token = Token(kApp, kTenant);
  ExpectSecondFactorAskedFor(
      ann_,
      [&] { return server_.Run(HandleAzureLogin, server_.NewSession(), kRequestAzureLogin, "{}", "aaaa-ann", token); },
      token);
}

// ---- the mirror ------------------------------------------------------------------------------

class MirrorLogins : public LoginHandlers {
protected:
  // The mirror log-in uses the one backup account from the settings. Its hash is stored in upper
  // case, while the tests send it as PasswordHash returns it, so an exact comparison would not do.
  MirrorLogins() {
    server_.Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
    server_.EditSettings([](TKVLServerSettingsStorage& s) {
      s.BackupClient().SetName("BackupService");
      s.BackupClient().SetID(std::string(kBackupUserID));
      s.BackupClient().PassHash = AsciiUpper(PasswordHash("secret"));
    });
  }
  // The request consists of the hash in Text alone; it names no user, as the account is fixed.
  LoginAnswer Mirror(const std::string& hash) {
    return server_.Run(HandleMirrorLogin, server_.NewSession(), kRequestMirrorLogin, hash);
  }
};

TEST_F(MirrorLogins, TheHashIsComparedIgnoringCase) {
  const LoginAnswer answer = Mirror(PasswordHash("secret"));
  EXPECT_TRUE(answer.logged_in) << answer.text;
  EXPECT_EQ(answer.text, "OK");
  ExpectRefused(Mirror(PasswordHash("guess")), OSText(ERROR_LOGON_FAILURE));
}

TEST_F(MirrorLogins, OnlyAMirrorAcceptsAnEnabledAccount) {
  server_.EditSettings([](TKVLServerSettingsStorage& s) { s.BackupClient().SetDisabled(true); });
  ExpectRefused(Mirror(PasswordHash("secret")), OSText(ERROR_ACCOUNT_DISABLED));
  server_.Server().Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRolePrincipal; });
  // The account is still disabled from the step above, yet the answer is about the role, so the
  // role is checked first. This message is a literal and not an entry of the text table.
  ExpectRefused(Mirror(PasswordHash("secret")), "The server is not configured as mirror.");
}

}  // namespace
}  // namespace kx
