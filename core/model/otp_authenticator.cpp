/*
 * Computes and checks one-time codes and makes the secrets behind them. A secret passes through
 * Base32Decode to a key, and Hotp turns the key and a step number into a code; CalculateOTP,
 * GetOTP and ValidateTOPT all end there. The step is either given by the caller or taken from the
 * clock by CurrentTimeStep. GenerateOTPSecret and ProvisioningLink serve the setup of an account,
 * and decoded keys are wiped when their KeyBytes holder goes out of scope.
 */
#include "core/model/otp_authenticator.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>

#include "core/base/date_time.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/secure_random.h"

namespace kx {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The reverse of an index into kAlphabet, with small letters accepted too: 'A' is 0, '2' is 26 and
// '7' is 31.
int Base32Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

std::int32_t Hotp(const std::vector<Byte>& key, std::int64_t counter) {
  std::array<Byte, 8> message{};
  auto value = static_cast<std::uint64_t>(counter);
  // The counter goes in as eight bytes with the highest first, so the loop fills the array from
  // its end: counter 1 becomes seven zero bytes and a 1.
  for (int i = 7; i >= 0; --i) {
    message[static_cast<std::size_t>(i)] = static_cast<Byte>(value & 0xFF);
    value >>= 8;
  }
  std::array<Byte, EVP_MAX_MD_SIZE> mac{};
  unsigned int mac_len = 0;
  // data() of an empty vector may be null, so a key of length 0 gets the address of a real byte.
  const Byte empty = 0;
  if (HMAC(EVP_sha1(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()), message.data(),
           message.size(), mac.data(), &mac_len) == nullptr ||
      mac_len != 20) {
    throw Exception("HMAC-SHA1 failed");
  }
  // The low four bits of the last byte choose where to read. The offset is at most 15, so the four
  // bytes end at index 18 or before, within the 20 bytes of the MAC. The mask 0x7F clears the top
  // bit, which keeps the number positive.
  const unsigned offset = mac[19] & 0x0F;
  const std::uint32_t v = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                          (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                          (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
  SecureZero(mac.data(), mac.size());
  return static_cast<std::int32_t>(v % 1'000'000);
}

// The decoded key, wiped when it goes out of scope.
struct KeyBytes {
  std::vector<Byte> bytes;
  ~KeyBytes() { SecureZero(bytes.data(), bytes.size()); }
};

}  // namespace

std::int64_t TkxOTPAuthenticator::CurrentTimeStep() {
  const auto since_epoch = CurrentClock().SystemNow().time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  // Division in C++ rounds towards zero, so times before 1970 are shifted first to round down: -1
  // gives (-1 - 29) / 30 = -1, and -30 also gives -1. Second 59 gives step 1.
  return seconds >= 0 ? seconds / kStepSeconds : (seconds - (kStepSeconds - 1)) / kStepSeconds;
}

std::int32_t TkxOTPAuthenticator::CalculateOTP(std::string_view secret, std::int32_t counter) {
  const std::int64_t step = counter == -1 ? CurrentTimeStep() : counter;
  const KeyBytes key{Base32Decode(secret)};
  return Hotp(key.bytes, step);
}

std::string TkxOTPAuthenticator::GetOTP(std::string_view secret, std::int32_t counter) {
  if (secret.empty()) return {};
  std::string compact;
  for (const char c : secret) {
    if (c != ' ') compact.push_back(c);
  }
  std::string text = std::to_string(CalculateOTP(compact, counter));
  WipeString(compact);
  // A code is below 1'000'000 and so has at most kDigits digits, which keeps the subtraction from
  // wrapping. The code 5924 gets two zeros and becomes "005924".
  return std::string(static_cast<std::size_t>(kDigits) - text.size(), '0') + text;
}

bool TkxOTPAuthenticator::ValidateTOPT(std::string_view secret, std::int32_t token, std::int32_t delta) {
  if (delta < 0) return false;
  KeyBytes key;
  try {
    key.bytes = Base32Decode(secret);
  } catch (const EBase32Error&) {
    // A bad secret counts as a mismatch; a failure of the HMAC itself still reaches the caller.
    return false;
  }
  const std::int64_t now = CurrentTimeStep();
  bool match = false;
  // Every step of the window is computed, so the time taken does not tell which one matched.
  for (std::int64_t s = now - delta; s <= now + delta; ++s) {
    match |= Hotp(key.bytes, s) == token;
  }
  return match;
}

std::string TkxOTPAuthenticator::GenerateOTPSecret(std::int32_t length) {
  if (length <= 0) length = kDefaultSecretLength;
  std::string letters;
  letters.reserve(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i) {
    letters.push_back(kAlphabet[RandomBelow(static_cast<std::uint32_t>(kAlphabet.size()))]);
  }
  // The letters themselves are the key bytes, and this encodes them once more. Twenty letters fill
  // four groups of five and give 32 characters without padding; other lengths may end in '='.
  std::string secret = Base32Encode(letters);
  WipeString(letters);
  return secret;
}

std::string TkxOTPAuthenticator::ProvisioningLink(std::string_view user_name, std::string_view secret) {
  const std::string issuer = PercentEncode(kIssuer);
  // The colon between issuer and user is written plainly, while one inside the user name becomes
  // %3A, so the two cannot be confused.
  return "otpauth://totp/" + issuer + ":" + PercentEncode(user_name) + "?secret=" + PercentEncode(secret) +
         "&issuer=" + issuer;
}

std::string TkxOTPAuthenticator::Base32Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 4) / 5 * 8);
  for (std::size_t i = 0; i < bytes.size(); i += 5) {
    const std::size_t n = std::min<std::size_t>(5, bytes.size() - i);
    std::uint64_t group = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      // A short last group is filled with zero bytes, so the group has 40 bits in every case.
      group = (group << 8) | (j < n ? static_cast<Byte>(bytes[i + j]) : 0);
    }
    // Indexed by the number of real bytes in the group, it gives the characters that carry data;
    // the rest of the eight are '='. The single byte "f" (0x66) gives the values 12 and 24, thus
    // "MY" and six '='.
    static constexpr std::size_t kChars[] = {0, 2, 4, 5, 7, 8};
    for (std::size_t k = 0; k < 8; ++k) {
      if (k < kChars[n]) {
        out.push_back(kAlphabet[(group >> (35 - 5 * k)) & 0x1F]);
      } else {
        out.push_back('=');
      }
    }
  }
  return out;
}

std::vector<Byte> TkxOTPAuthenticator::Base32Decode(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  std::vector<Byte> out;
  out.reserve(end * 5 / 8);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const int value = Base32Value(text[i]);
    if (value < 0) throw EBase32Error();
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    // At most 7 bits wait here before 5 more arrive, so one character completes one byte at most.
    // For "MY" the buffer is 12 * 32 + 24 = 408 with 10 bits; 408 >> 2 is 102, the letter 'f', and
    // two bits are left over. Older bits stay in the buffer until they are shifted out, and the
    // mask hides them.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<Byte>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and give a wrong index into
    // kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace kx
