#include "core/storage/crypto/ecdh.h"

#include <gtest/gtest.h>

#include <string>

#include "core/storage/crypto/key_derivation.h"

namespace kx {
namespace {

constexpr int kPrime256v1 = 415;

TECDH Initialized(int nid = kDefaultECDHNID) {
  TECDH side;
  side.SetNID(nid);
  side.Initialize();
  return side;
}

bool IsUpperHex(std::string_view text) {
  return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

template <class Fn>
std::string AssertionText(Fn&& fn) {
  try {
    fn();
  } catch (const EAssertionFailed& e) {
    return e.what();
  }
  return "(no assertion failure)";
}

struct CurveCase {
  int nid;
  std::size_t secret_chars;
};

class TECDHAgreement : public ::testing::TestWithParam<CurveCase> {};

TEST_P(TECDHAgreement, BothSidesAgreeOnSecretAndTransportKey) {
  TECDH server = Initialized(GetParam().nid);
  TECDH client = Initialized(GetParam().nid);
  server.SetPeerKey(client.GetPublicKey());
  client.SetPeerKey(server.GetPublicKey());

  const SecureString secret = server.GetCommonSecret();
  EXPECT_EQ(secret.size(), GetParam().secret_chars);
  EXPECT_TRUE(IsUpperHex(secret)) << secret.view();
  EXPECT_EQ(client.GetCommonSecret(), secret);

  const TKey256 server_key = TransportKeyFromSecret(secret);
  EXPECT_EQ(server_key, DeriveFileKey(client.GetCommonSecret(), nullptr, kdfLMD, "", 0));
  EXPECT_NE(server_key, TKey256{});
}

INSTANTIATE_TEST_SUITE_P(Curves, TECDHAgreement,
                         ::testing::Values(CurveCase{kDefaultECDHNID, 42}, CurveCase{kPrime256v1, 64}),
                         [](const ::testing::TestParamInfo<CurveCase>& param_info) {
                           return "Nid" + std::to_string(param_info.param.nid);
                         });

TEST(TECDH, DefaultsToC2pnb163v1) { EXPECT_EQ(TECDH().NID(), 684); }

TEST(TECDH, PublicKeyIsPemSubjectPublicKeyInfo) {
  TECDH side = Initialized();
  const std::string pem = side.GetPublicKey();
  EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u) << pem;
  EXPECT_NE(pem.find("-----END PUBLIC KEY-----"), std::string::npos);

  TECDH other = Initialized();
  other.SetPeerKey(pem);
  EXPECT_EQ(other.GetPeerKey(), pem);
}

TEST(TECDH, NoKeysGiveEmptyPem) {
  TECDH side;
  EXPECT_EQ(side.GetPublicKey(), "");
  EXPECT_EQ(side.GetPeerKey(), "");
}

TEST(TECDH, InitializeReplacesTheKeyPair) {
  TECDH side = Initialized();
  const std::string first = side.GetPublicKey();
  side.Initialize();
  EXPECT_NE(side.GetPublicKey(), first);
}

TEST(TECDH, SecretNeedsOwnKeyFirst) {
  TECDH peer = Initialized();
  TECDH side;
  side.SetPeerKey(peer.GetPublicKey());
  EXPECT_EQ(AssertionText([&] { side.GetCommonSecret(); }).rfind("Private key not available", 0), 0u);
}

TEST(TECDH, EmptyPeerKeyReleasesThePeer) {
  TECDH peer = Initialized();
  TECDH side = Initialized();
  side.SetPeerKey(peer.GetPublicKey());
  side.SetPeerKey("");
  EXPECT_EQ(side.GetPeerKey(), "");
  EXPECT_EQ(AssertionText([&] { side.GetCommonSecret(); }).rfind("Peer public key not available", 0), 0u);
}

TEST(TECDH, GarbagePeerKeyFailsAtDerivation) {
  TECDH side = Initialized();
  const std::string good = Initialized().GetPublicKey();
  std::string damaged = good;
  damaged[40] = damaged[40] == 'A' ? 'B' : 'A';
  for (const std::string& text : {std::string("not a key"), good.substr(0, good.size() / 2), damaged}) {
    side.SetPeerKey(text);  // does not raise
    EXPECT_ANY_THROW(side.GetCommonSecret()) << text;
  }
}

TEST(TECDH, SecondPeerKeyReplacesTheFirst) {
  TECDH side = Initialized();
  TECDH first = Initialized();
  TECDH second = Initialized();
  side.SetPeerKey(first.GetPublicKey());
  side.SetPeerKey("garbage");
  side.SetPeerKey(second.GetPublicKey());
  second.SetPeerKey(side.GetPublicKey());
  first.SetPeerKey(side.GetPublicKey());
  const SecureString secret = side.GetCommonSecret();
  EXPECT_EQ(secret, second.GetCommonSecret());
  EXPECT_NE(secret, first.GetCommonSecret());
}

TEST(TECDH, NidZeroRaisesSSLError) {
  TECDH side;
  side.SetNID(0);
  EXPECT_THROW(side.Initialize(), ESSLError);
  EXPECT_EQ(side.GetPublicKey(), "");
}

TEST(TECDH, PeerOnAnotherCurveRaisesSSLErrorWithOpenSSLText) {
  TECDH side = Initialized(kDefaultECDHNID);
  TECDH peer = Initialized(kPrime256v1);
  side.SetPeerKey(peer.GetPublicKey());
  try {
    side.GetCommonSecret();
    FAIL() << "keys on different curves agreed";
  } catch (const ESSLError& e) {
    EXPECT_NE(e.ErrorCode(), 0u);
    EXPECT_EQ(e.Msg().rfind("error:", 0), 0u) << e.Msg();
  }
}

TEST(ESSLError, CodeOnlyConstructorUsesOpenSSLText) {
  const ESSLError with_text(7, "custom");
  EXPECT_EQ(with_text.ErrorCode(), 7u);
  EXPECT_EQ(with_text.Msg(), "custom");
  const ESSLError from_code(0x0A000086);
  EXPECT_NE(from_code.Msg().find("0A000086"), std::string::npos) << from_code.Msg();
}

TEST(CheckOpenSSLLoaded, PassesOnTheDefaultCurve) { EXPECT_NO_THROW(CheckOpenSSLLoaded()); }

TEST(CheckOpenSSLLoaded, ReportsACurveThatCannotBeUsed) {
  try {
    CheckOpenSSLLoaded(0);
    FAIL() << "no error";
  } catch (const EOpenSSLLoadError& e) {
    EXPECT_STREQ(e.what(), "Failed to load OpenSSL");
  }
}

}  // namespace
}  // namespace kx
