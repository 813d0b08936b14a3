/*
 * Checks the one-time codes against published vectors, and the secrets, their text form and the
 * provisioning link against fixed expectations. Tests that depend on the current step set a fake
 * clock first, so their results do not change with the time of the run. Most of them share one RFC
 * key, which lets a code from one test confirm another path to the same step.
 */
#include "core/model/otp_authenticator.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace kx {
namespace {

using Otp = TkxOTPAuthenticator;

// RFC 4226 appendix D: the ASCII key "12345678901234567890".
constexpr const char* kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

TEST(OtpTest, Rfc4226Vectors) {
  const std::int32_t expected[] = {755224, 287082, 359152, 969429, 338314,
                                   254676, 287922, 162583, 399871, 520489};
  for (std::int32_t counter = 0; counter < 10; ++counter) {
    EXPECT_EQ(Otp::CalculateOTP(kRfcSecret, counter), expected[counter]) << counter;
  }
}

TEST(OtpTest, Rfc6238Sha1VectorsThroughTheClock) {
  struct Case {
    std::int64_t unix_time;
    const char* code;  // the last six of the RFC's eight digits
  };
  // Second 59 lies in step 1, so its code is the one that counter 1 gives in the test above. Two
  // of the codes start with a zero and so check the padding too.
  const Case cases[] = {
      {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
      {1234567890, "005924"}, {2000000000, "279037"},
  };
  for (const auto& c : cases) {
    test::ScopedFakeClock clock;
    clock->SetUnixSeconds(c.unix_time);
    EXPECT_EQ(Otp::GetOTP(kRfcSecret, -1), c.code) << c.unix_time;
    EXPECT_EQ(Otp::GetOTP(kRfcSecret, static_cast<std::int32_t>(c.unix_time / 30)), c.code);
    // The token is a number, so "081804" is passed as 81804; a delta of 0 admits the current step
    // alone.
    EXPECT_TRUE(Otp::ValidateTOPT(kRfcSecret, std::stoi(c.code), 0)) << c.unix_time;
  }
  // The year 2603 lies beyond the system clock's range; its step still fits the counter.
  EXPECT_EQ(Otp::GetOTP(kRfcSecret, 20000000000 / 30), "353130");
}

TEST(OtpTest, WindowEdges) {
  test::ScopedFakeClock clock;
  clock->SetUnixSeconds(1234567890);
  const std::int32_t now = static_cast<std::int32_t>(Otp::CurrentTimeStep());
  struct Case {
    std::int32_t offset;
    bool accepted;
  };
  // With a delta of 4 both edges still belong to the window, and the first step beyond on either
  // side does not.
  const Case cases[] = {{-5, false}, {-4, true}, {0, true}, {4, true}, {5, false}};
  for (const auto& c : cases) {
    const std::int32_t code = Otp::CalculateOTP(kRfcSecret, now + c.offset);
    EXPECT_EQ(Otp::ValidateTOPT(kRfcSecret, code, 4), c.accepted) << c.offset;
  }
  const std::int32_t next = Otp::CalculateOTP(kRfcSecret, now + 1);
  EXPECT_FALSE(Otp::ValidateTOPT(kRfcSecret, next, 0));
  // The code is right for the current step, so the refusal must come from the negative delta.
  EXPECT_FALSE(Otp::ValidateTOPT(kRfcSecret, Otp::CalculateOTP(kRfcSecret, now), -1));
}

TEST(OtpTest, BlanksAreRemovedByGetOTPOnly) {
  test::ScopedFakeClock clock;
  clock->SetUnixSeconds(1234567890);
  const std::string spaced = "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ";
  EXPECT_EQ(Otp::GetOTP(spaced, -1), Otp::GetOTP(kRfcSecret, -1));
  // The code itself is correct; it is refused because ValidateTOPT passes the blanks on to
  // Base32Decode, which does not know them.
  EXPECT_FALSE(Otp::ValidateTOPT(spaced, std::stoi(Otp::GetOTP(kRfcSecret, -1)), 4));
  EXPECT_EQ(Otp::GetOTP("", -1), "");
}

TEST(OtpTest, Base32Rfc4648Vectors) {
  struct Case {
    const char* text;
    const char* base32;
  };
  // The lengths 0 to 6 cover each possible size of the last group and the step into a second one.
  const Case cases[] = {
      {"", ""},           {"f", "MY======"},         {"fo", "MZXQ===="},
      {"foo", "MZXW6==="}, {"foob", "MZXW6YQ="},     {"fooba", "MZXW6YTB"},
      {"foobar", "MZXW6YTBOI======"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Otp::Base32Encode(c.text), c.base32) << c.text;
    const auto bytes = Otp::Base32Decode(c.base32);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.text) << c.base32;
  }
}

TEST(OtpTest, LowerCaseSecretDecodesLikeUpperCase) {
  EXPECT_EQ(Otp::Base32Decode("gezdgnbvgy3tqojq"), Otp::Base32Decode("GEZDGNBVGY3TQOJQ"));
  // The value is the RFC code for counter 1, so the small letters must decode to the same key.
  EXPECT_EQ(Otp::CalculateOTP("gezdgnbvgy3tqojqgezdgnbvgy3tqojq", 1), 287082);
}

TEST(OtpTest, ForeignCharactersAreRefused) {
  // The digit 1 is not in the alphabet, and a '=' counts as padding at the end alone.
  EXPECT_THROW(Otp::Base32Decode("AB1C"), EBase32Error);
  EXPECT_THROW(Otp::Base32Decode("AB=C"), EBase32Error);
  EXPECT_FALSE(Otp::ValidateTOPT("AB!C", 0, 4));
}

TEST(OtpTest, GeneratedSecretsAreBase32OfAlphabetLetters) {
  for (const std::int32_t length : {0, -1, 20}) {
    const std::string secret = Otp::GenerateOTPSecret(length);
    ASSERT_EQ(secret.size(), 32u) << length;
    // No '=' is among the allowed characters, so this also proves that the secret has no padding.
    EXPECT_EQ(secret.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos) << secret;
    // Decoding gives the drawn letters back, which is why each key byte must itself be in the
    // alphabet.
    const auto key = Otp::Base32Decode(secret);
    ASSERT_EQ(key.size(), 20u);
    for (const Byte b : key) {
      EXPECT_NE(std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567").find(static_cast<char>(b)), std::string::npos);
    }
  }
  EXPECT_EQ(Otp::GenerateOTPSecret(5).size(), 8u);
  EXPECT_NE(Otp::GenerateOTPSecret(0), Otp::GenerateOTPSecret(0));
}

TEST(OtpTest, ProvisioningLinkKeepsTheIssuer) {
  EXPECT_EQ(Otp::ProvisioningLink("John Smith", "ABC"),
            "otpauth://totp/Kelvane:John%20Smith?secret=ABC&issuer=Kelvane");
  // The '&' and '=' of the user name arrive as %26 and %3D, so the link keeps a single issuer
  // parameter.
  const std::string link = Otp::ProvisioningLink("x&issuer=Evil", "ABC");
  EXPECT_EQ(link, "otpauth://totp/Kelvane:x%26issuer%3DEvil?secret=ABC&issuer=Kelvane");
  EXPECT_EQ(Otp::ProvisioningLink("a:b?c#d", "ABC"), "otpauth://totp/Kelvane:a%3Ab%3Fc%23d?secret=ABC&issuer=Kelvane");
  // Text beyond ASCII is encoded byte by byte, while the four unreserved marks stay as they are.
  EXPECT_EQ(PercentEncode("\xC3\xA4-._~"), "%C3%A4-._~");
}

}  // namespace
}  // namespace kx
