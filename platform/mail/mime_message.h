#pragma once
// The e-mails the server sends, as bytes on the wire: one text/plain part in UTF-8, quoted-
// printable, with the headers From, To, Subject, Date, Message-ID and MIME-Version; header
// texts that are not ASCII as RFC 2047 encoded words. Lines end with CR LF.
//
// Every text that goes into a header is checked first: a CR, LF or other control character in
// an address, the subject or the sender's name would let the text add headers of its own (or
// SMTP commands), so such a message is refused rather than cleaned.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct TMailMessageParts {
  std::string sender_name;     // may be empty
  std::string sender_address;  // the envelope sender too
  std::vector<std::string> recipients;
  std::string subject;
  std::string body;  // lines separated by CR LF (a lone LF counts as a line break too)
};

// The addresses of a comma-separated list, blanks around them removed and empty items skipped.
// Raises kx::Exception when the list names none or an address is not usable (see
// CheckMailAddress).
std::vector<std::string> ParseRecipientList(std::string_view list);
// Raises kx::Exception unless the text is an address that can stand in a header and an SMTP
// command: no control character, blank or any of <>()[],;:\" and a part on each side of the
// last '@'.
void CheckMailAddress(std::string_view address);
// Raises kx::Exception (naming what) when the text holds a control character (below 0x20, or
// 0x7F).
void CheckHeaderText(std::string_view what, std::string_view text);

// The text as it may stand in a header whose name and ": " take prefix_length characters: as it
// is when it is printable ASCII, else RFC 2047 encoded words (UTF-8, Base64) of at most 75
// characters each, folded onto continuation lines, never splitting a character.
std::string EncodeHeaderText(std::string_view text, std::size_t prefix_length);
// Quoted-printable (RFC 2045) with CR LF as the hard line breaks and soft breaks that keep every
// line within 76 characters.
std::string EncodeQuotedPrintable(std::string_view text);
// The date as a mail header gives it, in local time with its offset from UTC, locale-free:
// "Tue, 16 Dec 2026 09:30:05 +0100".
std::string MailDate(std::chrono::system_clock::time_point when);
// "<GUID@domain>": the domain of the sender's address, or "localhost".
std::string NewMessageID(std::string_view sender_address);

// The whole message. Raises kx::Exception when a header text or address is refused.
std::string BuildMimeMessage(const TMailMessageParts& parts, std::chrono::system_clock::time_point date,
                             std::string_view message_id);

}  // namespace kx
