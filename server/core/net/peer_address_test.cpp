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

}  // namespace
}  // namespace kx
