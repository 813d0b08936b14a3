/*
 * Runs ClientAddressAllowed over a table of peers, each against a user with the same range and, in
 * some rows, a single address as well. DuplicateLoginRule is not exercised here.
 */
#include "server/core/login/session_guards.h"

#include <gtest/gtest.h>

#include "core/model/user.h"

namespace kx {
namespace {

// One row: the peer that logs in, the two user settings that vary, and the expected answer.
struct GuardAddressCase {
  const char* peer;
  bool need_verify;
  const char* ip;  // the user's single address, "" for the range
  bool allowed;
};

class ClientAddress : public testing::TestWithParam<GuardAddressCase> {};

TEST_P(ClientAddress, TheUsersAddressOrRangeAndAlwaysTheLocalHost) {
  const GuardAddressCase c = GetParam();
  TKVLUserObject user;
  user.NeedVerifyIP = c.need_verify;
  user.IP = c.ip;
  user.IPRangeLow = "10.0.0.1";
  user.IPRangeHigh = "10.0.0.50";
  EXPECT_EQ(ClientAddressAllowed(user, c.peer), c.allowed) << c.peer;
}

INSTANTIATE_TEST_SUITE_P(Table, ClientAddress,
                         testing::Values(GuardAddressCase{"10.0.0.51", true, "", false},
                                         GuardAddressCase{"10.0.0.7", true, "", true},
                                         GuardAddressCase{"10.0.0.1", true, "", true},
                                         GuardAddressCase{"10.0.0.50", true, "", true},
                                         GuardAddressCase{"127.0.0.1", true, "", true},
                                         GuardAddressCase{"0:0:0:0:0:0:0:1", true, "", true},
                                         GuardAddressCase{"127.0.0.2", true, "", false},
                                         GuardAddressCase{"10.0.0.51", false, "", true},
                                         GuardAddressCase{"192.168.1.9", true, "192.168.1.9", true},
                                         GuardAddressCase{"10.0.0.7", true, "192.168.1.9", false},
                                         GuardAddressCase{"127.0.0.1", true, "192.168.1.9", true}));

}  // namespace
}  // namespace kx
