#include "platform/mail/mime_message.h"

#include <ctime>
#include <span>

#include "core/base/base64.h"
#include "core/base/exceptions.h"
#include "core/base/fingerprint.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"

namespace kx {

namespace {

constexpr std::string_view kCrLf = "\r\n";
// RFC 2045: encoded lines hold at most 76 characters.
constexpr std::size_t kMaxEncodedLine = 76;
// RFC 2047: an encoded word holds at most 75 characters.
constexpr std::size_t kMaxEncodedWord = 75;
constexpr std::string_view kWordStart = "=?UTF-8?B?";
constexpr std::string_view kWordEnd = "?=";

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsPrintableAscii(std::string_view text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// The length of the longest prefix of text that holds at most max_bytes and ends on a UTF-8
// character boundary (at least one character, so that progress is made).
std::size_t Utf8Prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  std::size_t end = max_bytes;
  // Continuation bytes are 10xxxxxx: step back to the start of the character that was cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  if (end > 0) return end;
  end = 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end;
}

std::string EncodedWord(std::string_view bytes) {
  const auto* data = reinterpret_cast<const Byte*>(bytes.data());
  return std::string(kWordStart) + Base64Encode(std::span<const Byte>(data, bytes.size())) + std::string(kWordEnd);
}

char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

// One line of text (no line break in it) in quoted-printable form, with soft breaks.
void EncodeQuotedPrintableLine(std::string_view line, std::string& out) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    std::string chunk;
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
      chunk.assign(1, static_cast<char>(c));
    } else {
      chunk = {'=', HexDigit(c >> 4), HexDigit(c)};
    }
    // A soft break ("=") needs one column of its own.
    const std::size_t room = last ? kMaxEncodedLine : kMaxEncodedLine - 1;
    if (column + chunk.size() > room) {
      out += "=";
      out += kCrLf;
      column = 0;
    }
    out += chunk;
    column += chunk.size();
  }
}

// Tokens of the domain part that a Message-ID may take over without quoting.
bool IsDomainText(std::string_view text) {
  if (text.empty()) return false;
  for (const unsigned char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string DisplayName(std::string_view name) {
  if (!IsPrintableAscii(name)) return EncodeHeaderText(name, 6);
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void CheckHeaderText(std::string_view what, std::string_view text) {
  for (const unsigned char c : text) {
    if (IsControl(c)) throw Exception("The " + std::string(what) + " of the e-mail holds a control character.");
  }
}

void CheckMailAddress(std::string_view address) {
  static constexpr std::string_view kRefused = "<>()[],;:\\\"";
  const std::string shown(address.substr(0, 100));
  for (const unsigned char c : address) {
    if (IsControl(c) || c == ' ' || kRefused.find(static_cast<char>(c)) != std::string_view::npos) {
      CheckHeaderText("address", address);  // names the control character when there is one
      throw Exception("The e-mail address \"" + shown + "\" is not valid.");
    }
  }
  const std::size_t at = address.rfind('@');
  if (address.size() > 254 || at == std::string_view::npos || at == 0 || at + 1 == address.size()) {
    throw Exception("The e-mail address \"" + shown + "\" is not valid.");
  }
}

std::vector<std::string> ParseRecipientList(std::string_view list) {
  // Before trimming, which would hide a line break at either end.
  CheckHeaderText("address", list);
  std::vector<std::string> recipients;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view item = TrimBlanksView(list.substr(start, comma - start));
    if (!item.empty()) {
      CheckMailAddress(item);
      recipients.emplace_back(item);
    }
    start = comma + 1;
  }
  if (recipients.empty()) throw Exception("The e-mail names no recipient.");
  return recipients;
}

std::string EncodeHeaderText(std::string_view text, std::size_t prefix_length) {
  if (IsPrintableAscii(text)) return std::string(text);
  std::string out;
  std::size_t line_used = prefix_length;
  while (!text.empty()) {
    // Room on this line for the word, then the bytes that fill it (three per four characters).
    const std::size_t room = std::min(kMaxEncodedWord, kMaxEncodedLine > line_used ? kMaxEncodedLine - line_used : 0);
    const std::size_t framing = kWordStart.size() + kWordEnd.size();
    const std::size_t max_bytes = room > framing + 4 ? (room - framing) / 4 * 3 : 3;
    const std::size_t take = Utf8Prefix(text, max_bytes);
    if (!out.empty()) {
      out += kCrLf;
      out += ' ';
    }
    out += EncodedWord(text.substr(0, take));
    text.remove_prefix(take);
    line_used = 1;  // continuation lines start with the blank
  }
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 + text.size() / 25 * 3 + 16);  // the worst case: no reallocation copies
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    EncodeQuotedPrintableLine(line, out);
    if (lf == std::string_view::npos) break;
    out += kCrLf;
    start = lf + 1;
  }
  return out;
}

std::string MailDate(std::chrono::system_clock::time_point when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) throw Exception("The date of the e-mail cannot be formatted.");
  const long offset_minutes = local.tm_gmtoff / 60;
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

std::string NewMessageID(std::string_view sender_address) {
  const std::size_t at = sender_address.rfind('@');
  std::string_view domain = at == std::string_view::npos ? std::string_view() : sender_address.substr(at + 1);
  if (!IsDomainText(domain)) domain = "localhost";
  std::string id = "<";
  id += CreateFingerPrint();
  id += '@';
  id += domain;
  id += '>';
  return id;
}

std::string BuildMimeMessage(const TMailMessageParts& parts, std::chrono::system_clock::time_point date,
                             std::string_view message_id) {
  CheckHeaderText("sender name", parts.sender_name);
  CheckMailAddress(parts.sender_address);
  CheckHeaderText("subject", parts.subject);
  if (parts.recipients.empty()) throw Exception("The e-mail names no recipient.");
  std::string to;
  for (const auto& recipient : parts.recipients) {
    CheckMailAddress(recipient);
    to += (to.empty() ? "" : ", ") + recipient;
  }
  std::string from = "<" + parts.sender_address + ">";
  if (!parts.sender_name.empty()) from = DisplayName(parts.sender_name) + " " + from;

  std::string message;
  // Room for the worst case of the encoding, so that no reallocation leaves copies of the body.
  message.reserve(parts.body.size() * 3 + parts.body.size() / 25 * 3 + 2048);
  auto header = [&message](std::string_view name, std::string_view value) {
    message += name;
    message += ": ";
    message += value;
    message += kCrLf;
  };
  header("From", from);
  header("To", to);
  header("Subject", EncodeHeaderText(parts.subject, 9));
  header("Date", MailDate(date));
  header("Message-ID", message_id);
  header("MIME-Version", "1.0");
  header("Content-Type", "text/plain; charset=utf-8");
  header("Content-Transfer-Encoding", "quoted-printable");
  message += kCrLf;
  // The body may carry a second-factor code: the encoded copy is wiped once it is in place.
  std::string encoded = EncodeQuotedPrintable(parts.body);
  message += encoded;
  WipeString(encoded);
  return message;
}

}  // namespace kx
