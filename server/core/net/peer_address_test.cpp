#include "server/core/net/peer_address.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

struct AddressCase {
  const char* in;
  const char* out;
};

class PeerAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(PeerAddress, WrittenTheWayTheAddressRulesExpect) {
  EXPECT_EQ(PeerAddressText(boost::asio::ip::make_address(GetParam().in)), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Forms, PeerAddress,
                         testing::Values(AddressCase{"127.0.0.1", "127.0.0.1"}, AddressCase{"10.0.0.51", "10.0.0.51"},
                                         AddressCase{"::1", "0:0:0:0:0:0:0:1"},
                                         AddressCase{"::ffff:192.168.1.20", "192.168.1.20"},
                                         AddressCase{"FE80::0A:BCDE", "fe80:0:0:0:0:0:a:bcde"},
                                         AddressCase{"2001:db8::ff00:42:8329", "2001:db8:0:0:0:ff00:42:8329"}));

// Which connections one client is counted by: two addresses share a key exactly when they belong
// to one client in that sense.
TEST(PeerAddressGroup, OneIPv4AddressOrOneIPv6Prefix) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"10.0.0.5", "10.0.0.5", true},
      {"10.0.0.5", "10.0.0.6", false},
      {"::ffff:10.0.0.5", "10.0.0.5", true},
      {"::ffff:10.0.0.5", "::ffff:10.0.0.6", false},
      {"2001:db8:1:2::5", "2001:db8:1:2:ffff:ee:dd:9", true},
      {"2001:db8:1:2::5", "2001:db8:1:3::5", false},
      {"2001:db8:1:2::5", "2001:db9:1:2::5", false},
      {"::1", "0:0:0:0:0:0:0:1", true},
  };
  for (const Case& c : cases) {
    const auto a = boost::asio::ip::make_address(c.a), b = boost::asio::ip::make_address(c.b);
    EXPECT_EQ(PeerAddressGroup(a) == PeerAddressGroup(b), c.same) << c.a << " " << c.b;
  }
  // An IPv4 client is counted by the address the log lines name it with.
  EXPECT_EQ(PeerAddressGroup(boost::asio::ip::make_address("::ffff:192.168.1.20")), "192.168.1.20");
}

}  // namespace
}  // namespace kx
