/*
 * Checks the defaults of new mail settings and the mapping from a stored SSLVersion to the TLS
 * range offered, for each named value and for one number on either side of them.
 */
#include "core/model/smtp_settings.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(SMTPSettingsTest, NewSettingsUsePort25AndStoredTls11) {
  const TSMTPSettings settings;
  EXPECT_EQ(settings.SMTPPort, 25);
  EXPECT_EQ(settings.SSLVersion, sslvTLSv1_1);
  // The literal pins the stored number: renumbering the enum would still pass the line above but
  // change what saved settings mean.
  EXPECT_EQ(settings.SSLVersion, 3);
  EXPECT_EQ(settings.AuthenticationType, 0);
  EXPECT_FALSE(settings.UseSSL);
  EXPECT_EQ(settings.UseTLS, utNoTLSSupport);
}

TEST(SMTPSettingsTest, StoredVersionIsTheLowestAllowedRaisedToTls12) {
  using V = TTLSProtocolVersion;
  struct Case {
    std::int32_t stored;
    V min;
    V max;
  };
  const Case cases[] = {
      {sslvUndefined, V::TLSv1_2, V::TLSv1_3},
      {sslvSSLv3, V::TLSv1_2, V::TLSv1_3},
      {sslvTLSv1, V::TLSv1_2, V::TLSv1_3},
      {sslvTLSv1_1, V::TLSv1_2, V::TLSv1_3},  // the default: must not pin TLS 1.1
      {sslvTLSv1_2, V::TLSv1_2, V::TLSv1_3},
      {sslvTLSv1_3, V::TLSv1_3, V::TLSv1_3},
      {-1, V::TLSv1_2, V::TLSv1_3},  // outside the setting's range
      {6, V::TLSv1_2, V::TLSv1_3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SMTPTLSVersions(c.stored), (TSMTPTLSVersions{c.min, c.max})) << c.stored;
  }
}

TEST(SMTPSettingsTest, MappingLeavesTheStoredValueAlone) {
  TSMTPSettings settings;
  settings.SSLVersion = sslvSSLv3;
  // The defaulted operator== compares whole structs, so a change to any field fails the test, not
  // only one to SSLVersion.
  const TSMTPSettings before = settings;
  (void)SMTPTLSVersions(settings.SSLVersion);
  EXPECT_EQ(settings, before);
}

}  // namespace
}  // namespace kx
