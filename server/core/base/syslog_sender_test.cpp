#include "server/core/base/syslog_sender.h"

#include <gtest/gtest.h>

#include "tests/support/udp_receiver.h"

namespace kx {
namespace {

TEST(SyslogSenderTest, DatagramHasOneBytePerCharacter) {
  EXPECT_EQ(DatagramBytes("abc"), "abc");
  EXPECT_EQ(DatagramBytes("Grüße"), "Gr\xFC\xDF" "e");
  EXPECT_EQ(DatagramBytes("€ and 😀"), "? and ?");
  EXPECT_EQ(DatagramBytes("\xC3\xBF\xC4\x80"), "\xFF?");  // U+00FF stays, U+0100 does not
}

TEST(SyslogSenderTest, SendsTheBytesAsOneDatagram) {
  test::UdpReceiver receiver;
  SyslogSender sender;
  sender.SetTarget("127.0.0.1", receiver.Port(), 0);
  sender.Send("<14>1 x [kx@2020 user=\"Jürgen €\"]");
  EXPECT_EQ(receiver.Receive(), "<14>1 x [kx@2020 user=\"J\xFCrgen ?\"]");
  sender.Send("second");
  EXPECT_EQ(receiver.Receive(), "second");
}

TEST(SyslogSenderTest, UnresolvableReceiverRaises) {
  SyslogSender sender;
  sender.SetTarget("not an address", 514, 0);
  EXPECT_ANY_THROW(sender.Send("x"));
}

}  // namespace
}  // namespace kx
