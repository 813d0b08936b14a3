/*
 * Runs key agreement between pairs of in-process TECDH objects and checks the secret, the derived
 * transport key, the PEM texts and the way each refusal surfaces. SetPeerKey does not raise on a
 * bad text, so the tests look for the failure in the later GetCommonSecret call. The second half
 * takes a valid PEM apart into DER, alters it and rebuilds it, then compares three results for the
 * same text: OpenSSL's decoder, PeerKeyFromCurvePem and the public TECDH path. Those cases rely on
 * curve forms shared by the whole process, so a key pair on the default curve has to exist before
 * FindCurveForm is asked.
 */
#include "core/storage/crypto/ecdh.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/storage/crypto/key_derivation.h"

namespace kx {
namespace {

constexpr int kPrime256v1 = 415;

// SetNID has to come before Initialize, which generates the pair on whatever curve is set at that
// moment. The object is handed out by move, since TECDH cannot be copied.
TECDH Initialized(int nid = kDefaultECDHNID) {
  TECDH side;
  side.SetNID(nid);
  side.Initialize();
  return side;
}

// An empty text passes as well, so callers check the length separately.
bool IsUpperHex(std::string_view text) {
  return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Gives the text of the EAssertionFailed that fn raises, or a fixed phrase that matches no
// expected message when fn returns normally. Any other exception type passes through and fails the
// test.
template <class Fn>
std::string AssertionText(Fn&& fn) {
  try {
    fn();
  } catch (const EAssertionFailed& e) {
    return e.what();
  }
  return "(no assertion failure)";
}

// The secret is one field element in hexadecimal: 163 bits need 21 bytes, so 42 characters, and
// 256 bits need 32 bytes, so 64 characters.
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

  // One key is derived from the server's secret by the wrapper and the other from the client's
  // secret by a direct DeriveFileKey call, so the comparison covers both the two ends and the
  // wrapper's parameters.
  const TKey256 server_key = TransportKeyFromSecret(secret);
  EXPECT_EQ(server_key, DeriveFileKey(client.GetCommonSecret(), nullptr, kdfLMD, "", 0));
  EXPECT_NE(server_key, TKey256{});
}

INSTANTIATE_TEST_SUITE_P(Curves, TECDHAgreement,
                         ::testing::Values(CurveCase{kDefaultECDHNID, 42}, CurveCase{kPrime256v1, 64}),
                         [](const ::testing::TestParamInfo<CurveCase>& param_info) {
                           // Test names may hold only letters, digits and underscores, hence a
                           // plain suffix such as Nid684.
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

// The peer key is set and valid here, so the missing own key is the only possible cause of the
// refusal.
TEST(TECDH, SecretNeedsOwnKeyFirst) {
  TECDH peer = Initialized();
  TECDH side;
  side.SetPeerKey(peer.GetPublicKey());
  // Searching with rfind from position 0 can match only at the start, which makes it a prefix
  // test; the message may carry more text after it.
  EXPECT_EQ(AssertionText([&] { side.GetCommonSecret(); }).rfind("Private key not available", 0), 0u);
}

TEST(TECDH, EmptyPeerKeyReleasesThePeer) {
  TECDH peer = Initialized();
  TECDH side = Initialized();
  side.SetPeerKey(peer.GetPublicKey());
  // The valid key set just before shows that the empty text really drops a peer and does not
  // merely leave an unset one unset.
  side.SetPeerKey("");
  EXPECT_EQ(side.GetPeerKey(), "");
  EXPECT_EQ(AssertionText([&] { side.GetCommonSecret(); }).rfind("Peer public key not available", 0), 0u);
}

TEST(TECDH, GarbagePeerKeyFailsAtDerivation) {
  TECDH side = Initialized();
  const std::string good = Initialized().GetPublicKey();
  std::string damaged = good;
  // The BEGIN line takes 27 characters with its newline, so index 40 is the 14th Base64 character.
  // It covers parts of DER bytes 9 and 10, inside the algorithm identifier and before the point.
  // Choosing between A and B guarantees that the character changes.
  damaged[40] = damaged[40] == 'A' ? 'B' : 'A';
  for (const std::string& text : {std::string("not a key"), good.substr(0, good.size() / 2), damaged}) {
    side.SetPeerKey(text);  // does not raise
    EXPECT_ANY_THROW(side.GetCommonSecret()) << text;
  }
}

// The unreadable text in the middle must not bring the first peer back or block the second one.
// Both peers receive side's public key, so each can compute its own secret with side, and only the
// second may match.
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
  // Zero is OpenSSL's undefined NID, so no curve can be found for it; the public key must stay
  // empty because a failed Initialize stores nothing.
  side.SetNID(0);
  EXPECT_THROW(side.Initialize(), ESSLError);
  EXPECT_EQ(side.GetPublicKey(), "");
}

TEST(TECDH, PeerOnAnotherCurveRaisesSSLErrorWithOpenSSLText) {
  TECDH side = Initialized(kDefaultECDHNID);
  TECDH peer = Initialized(kPrime256v1);
  // A well-formed key on a different curve is accepted here; the mismatch comes out only when the
  // secret is derived, as an OpenSSL error rather than an assertion.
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
  // OpenSSL's error text contains the code as eight upper-case hexadecimal digits, which holds
  // even when no reason text is loaded for it.
  EXPECT_NE(from_code.Msg().find("0A000086"), std::string::npos) << from_code.Msg();
}

TEST(CheckOpenSSLLoaded, PassesOnTheDefaultCurve) { EXPECT_NO_THROW(CheckOpenSSLLoaded()); }

TEST(CheckOpenSSLLoaded, ReportsACurveThatCannotBeUsed) {
  try {
    // The curve failure has to arrive as EOpenSSLLoadError; an ESSLError escaping from key
    // generation would not be caught below and would fail the test.
    CheckOpenSSLLoaded(0);
    FAIL() << "no error";
  } catch (const EOpenSSLLoadError& e) {
    EXPECT_STREQ(e.what(), "Failed to load OpenSSL");
  }
}

// ---- peer keys read from their curve point ----

struct BioFree {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using BioPtrForTest = std::unique_ptr<BIO, BioFree>;

// The marker lines are cut off by their length without being searched for, so the text must be in
// OpenSSL's exact layout with plain newlines and nothing after the END line.
std::vector<Byte> DerOfPem(std::string_view pem) {
  const std::string_view begin = "-----BEGIN PUBLIC KEY-----\n";
  const std::string_view end = "-----END PUBLIC KEY-----\n";
  std::string base64(pem.substr(begin.size(), pem.size() - begin.size() - end.size()));
  std::erase(base64, '\n');
  const SecureBytes der = Base64Decode(base64);
  return std::vector<Byte>(der.begin(), der.end());
}

// OpenSSL's layout: Base64 in lines of 64 characters.
std::string PemOfDer(const std::vector<Byte>& der) {
  const std::string base64 = Base64Encode(der);
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  // The last line may be shorter. A default-curve key has 69 bytes of DER, giving 92 Base64
  // characters in lines of 64 and 28.
  for (std::size_t at = 0; at < base64.size(); at += 64) pem += base64.substr(at, 64) + "\n";
  return pem + "-----END PUBLIC KEY-----\n";
}

// The point is the last 43 bytes of a c2pnb163v1 key (04, x, y); the DER around it is
// SEQUENCE { SEQUENCE { algorithm, curve }, BIT STRING { 00, point } } with short lengths.
constexpr std::size_t kPointSize = 43;

// The key with its point cut or grown by delta bytes, every length adjusted to match.
std::string ResizedPoint(const std::string& pem, int delta) {
  std::vector<Byte> der = DerOfPem(pem);
  // Three bytes stand before the point: the bit-string tag, its length and the count of unused
  // bits. With 69 bytes of DER the tag is at 69 - 43 - 3 = 23.
  const std::size_t bit_string = der.size() - kPointSize - 3;
  EXPECT_EQ(der[bit_string], 0x03);
  if (delta < 0) der.resize(der.size() - static_cast<std::size_t>(-delta));
  for (int i = 0; i < delta; ++i) der.push_back(0x5A);
  // Both lengths that enclose the point must follow its size, or the DER itself would be malformed
  // and the case would no longer test the point. For delta -1 the outer length goes from 67 to 66
  // and the bit string's from 44 to 43. One byte per length is enough because both stay below 128.
  der[1] = static_cast<Byte>(der[1] + delta);
  der[bit_string + 1] = static_cast<Byte>(der[bit_string + 1] + delta);
  return PemOfDer(der);
}

// Applies change to the raw DER and wraps the result again, so the Base64 stays valid. Lengths are
// not adjusted; a change that adds bytes leaves them outside the outer sequence.
std::string WithDer(const std::string& pem, const std::function<void(std::vector<Byte>&)>& change) {
  std::vector<Byte> der = DerOfPem(pem);
  change(der);
  return PemOfDer(der);
}

// What agreeing with a peer text gives: the secret, or the kind and text of the refusal.
std::string Answer(TECDH& side, const std::string& peer_text) {
  side.SetPeerKey(peer_text);
  try {
    return "secret " + std::string(side.GetCommonSecret().view());
  } catch (const EAssertionFailed& e) {
    const std::string text = e.what();
    // Cuts the message before its first " (", so that the result can be compared as a whole
    // string; a message without one is kept entire.
    return "assertion " + text.substr(0, text.find(" ("));
  } catch (const ESSLError& e) {
    return "ssl error " + e.Msg();
  }
}

// An answer of "secret" demands the peer's exact secret, while any other answer is matched as a
// prefix.
struct PeerKeyCase {
  const char* name;
  std::function<std::string(const std::string& peer_pem)> text;
  bool read_from_point;  // taken by the direct reader, not OpenSSL's decoder
  const char* answer;    // "secret" (the peer's), or how the agreement is refused
};

class PeerKeys : public ::testing::TestWithParam<PeerKeyCase> {};

// Each text gives what OpenSSL's PEM decoder gave: either the direct reader declines it and the
// decoder reads it as before, or both read the same key.
TEST_P(PeerKeys, GiveTheAnswersOfOpenSSLsDecoder) {
  const PeerKeyCase& c = GetParam();
  // Creating this pair also makes sure the default curve's form has been learnt, even when this
  // case runs alone.
  TECDH side = Initialized();
  TECDH peer = Initialized();
  peer.SetPeerKey(side.GetPublicKey());
  const std::string text = c.text(peer.GetPublicKey());

  // The BIO reads text in place without copying it, so text has to outlive bio.
  BioPtrForTest bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  EvpPkeyPtr decoded(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // A failed decode leaves codes in the thread's error queue. ESSLError reports the oldest one, so
  // a leftover would show up in the answer below.
  ERR_clear_error();
  const auto form = FindCurveForm(kDefaultECDHNID);
  ASSERT_NE(form, nullptr) << "the default curve's form is learnt by its first key pair";
  EvpPkeyPtr direct = PeerKeyFromCurvePem(text, *form);
  // Checks which path took the text, not only the result: a reader that declined everything would
  // still give correct answers through the decoder.
  EXPECT_EQ(direct != nullptr, c.read_from_point);
  if (direct != nullptr) {
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(direct.get(), decoded.get()), 1);
  }

  const std::string answer = Answer(side, text);
  if (std::string_view(c.answer) == "secret") {
    EXPECT_EQ(answer, "secret " + std::string(peer.GetCommonSecret().view()));
  } else {
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
  }
  // Holds in both directions: a text the decoder rejects must leave no peer key, and a text it
  // accepts must never be reported as a missing one. A key on another curve decodes, so its
  // refusal has to be a different one.
  EXPECT_EQ(decoded == nullptr, answer == "assertion Peer public key not available");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PeerKeys,
    ::testing::Values(
        PeerKeyCase{"Valid", [](const std::string& pem) { return pem; }, true, "secret"},
        PeerKeyCase{"ValidWithCrLf",
                    [](const std::string& pem) {
                      std::string crlf;
                      // The DER is unchanged, but the four line ends grow the text from 146 to 150
                      // characters, so the direct reader declines it on size alone.
                      for (const char ch : pem) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
                      return crlf;
                    },
                    false, "secret"},
        PeerKeyCase{"AnotherCurve", [](const std::string&) { return Initialized(kPrime256v1).GetPublicKey(); }, false,
                    "ssl error error:"},
        PeerKeyCase{"TruncatedPoint", [](const std::string& pem) { return ResizedPoint(pem, -1); }, false,
                    "assertion Peer public key not available"},
        PeerKeyCase{"TruncatedText", [](const std::string& pem) { return pem.substr(0, pem.size() - 40); }, false,
                    "assertion Peer public key not available"},
        PeerKeyCase{"PointNotOnTheCurve",
                    [](const std::string& pem) { return WithDer(pem, [](std::vector<Byte>& der) { der.back() ^= 0x01; }); },
                    false, "assertion Peer public key not available"},
        PeerKeyCase{"CompressedFormByte",
                    [](const std::string& pem) {
                      // Only the form byte changes; a real compressed point on this curve would
                      // have 22 bytes, not 43.
                      return WithDer(pem, [](std::vector<Byte>& der) { der[der.size() - kPointSize] = 0x02; });
                    },
                    false, "assertion Peer public key not available"},
        PeerKeyCase{"ExtraBytesInThePoint", [](const std::string& pem) { return ResizedPoint(pem, 1); }, false,
                    "assertion Peer public key not available"},
        PeerKeyCase{"ExtraBytesAfterTheKey",
                    [](const std::string& pem) { return WithDer(pem, [](std::vector<Byte>& der) { der.push_back(0); }); },
                    false, "secret"},
        PeerKeyCase{"ExtraTextAfterThePem", [](const std::string& pem) { return pem + "trailer\n"; }, false, "secret"}),
    [](const ::testing::TestParamInfo<PeerKeyCase>& param_info) { return std::string(param_info.param.name); });

// The own key's PEM is made from its point: byte for byte what OpenSSL writes, on both curves.
TEST(TECDH, OwnPemIsOpenSSLsPem) {
  // A curve's prefix is learnt from one key and reused for later ones, so several pairs per curve
  // show that it fits keys other than the one it came from.
  for (const int nid : {kDefaultECDHNID, kPrime256v1}) {
    for (int i = 0; i < 3; ++i) {
      TECDH side = Initialized(nid);
      TECDH reader = Initialized(nid);
      reader.SetPeerKey(side.GetPublicKey());
      // GetPeerKey writes the peer key with OpenSSL's encoder.
      EXPECT_EQ(reader.GetPeerKey(), side.GetPublicKey()) << nid;
    }
  }
}

}  // namespace
}  // namespace kx
