/*
 * Checks the mail encoders and the message builder by taking their output apart again. One helper
 * cuts a text at CR LF so that line lengths and folding can be tested, the other turns encoded
 * words back into UTF-8. Short inputs are compared with exact results, long ones by rules that
 * their output lines must keep.
 */
#include "platform/mail/mime_message.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/base/base64.h"
#include "core/base/code_page.h"
#include "core/base/exceptions.h"

namespace kx {
namespace {

using namespace std::chrono_literals;

// Keeps the empty rest after a final CR LF, so "a\r\n" gives "a" and "". A lone CR or LF stays
// inside its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// The text of RFC 2047 words "=?UTF-8?B?...?=" separated by folding, decoded.
std::string DecodeWords(const std::string& header) {
  static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
  std::string text;
  for (auto it = std::sregex_iterator(header.begin(), header.end(), word); it != std::sregex_iterator(); ++it) {
    const auto bytes = Base64Decode((*it)[1].str());
    const std::string part(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Each word is decoded by itself: with C3 at the end of one word and BC at the start of the
    // next, the joined text would still be right, but this check fails.
    EXPECT_TRUE(IsValidUtf8(part)) << "a word splits a character";
    text += part;
  }
  return text;
}

TEST(MimeMessageTest, QuotedPrintableKeepsLinesShortAndBreaksHard) {
  // A blank at the end becomes =20 because mail transport may strip trailing white space; inner
  // blanks and tabs stay. A leading dot is kept, since doubling it belongs to the SMTP transfer.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a=b", "a=3Db"},
      {"trailing blank ", "trailing blank=20"},
      {"tab\tinside", "tab\tinside"},
      {"Grüße", "Gr=C3=BC=C3=9Fe"},
      {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"lone\nfeed", "lone\r\nfeed"},
      {".dot", ".dot"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeQuotedPrintable(c.in), c.out) << c.in;

  // 100 plain characters, ä as two escapes (6 characters) and 80 times =3D (240) make 346. With 75
  // and the soft break's = on a line, that takes at least five lines.
  const std::string long_line = std::string(100, 'x') + "ä" + std::string(80, '=');
  const std::string encoded = EncodeQuotedPrintable(long_line);
  const auto lines = Lines(encoded);
  ASSERT_GT(lines.size(), 2u);
  // Once the soft break's = is taken off, an escape cut in two would leave = or =3 at the end of
  // the line, which neither branch matches.
  const std::regex whole_escapes(R"(([^=]|=[0-9A-F]{2})*)");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    EXPECT_LE(line.size(), 76u) << line;
    if (i + 1 < lines.size()) {
      ASSERT_EQ(line.back(), '=') << "every break of one long line is soft";
      line.pop_back();
    }
    EXPECT_TRUE(std::regex_match(line, whole_escapes)) << "an escape is split: " << line;
  }
}

TEST(MimeMessageTest, HeaderTextIsEncodedOnlyWhenNotAscii) {
  EXPECT_EQ(EncodeHeaderText("Kelvane notification", 9), "Kelvane notification");
  const std::string german =
      "Kelvane Enterprise Server Benachrichtigung - Die Standard-Sicherheitsrichtlinien des Servers wurden geändert."
      " Über Größe, Maße und Grüße";
  // The 9 is the length of "Subject: ", which shares the first line. A word spends 12 characters
  // on its frame, so 75 leave room for 60 of Base64, which is 45 bytes.
  const std::string encoded = EncodeHeaderText(german, 9);
  EXPECT_EQ(DecodeWords(encoded), german);
  const auto lines = Lines(encoded);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_LE(9 + lines[0].size(), 76u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i][0], ' ') << "continuation lines are folded";
    EXPECT_LE(lines[i].size(), 76u);
  }
  for (const auto& line : lines) EXPECT_LE(line.size() - (line[0] == ' ' ? 1 : 0), 75u);
}

TEST(MimeMessageTest, RecipientListsAreSplitAndCheckedAddressByAddress) {
  EXPECT_EQ(ParseRecipientList("a@x.test,b@y.test"), (std::vector<std::string>{"a@x.test", "b@y.test"}));
  EXPECT_EQ(ParseRecipientList(" a@x.test , ,b@y.test "), (std::vector<std::string>{"a@x.test", "b@y.test"}));
  // A line feed at the end is refused, not trimmed like a blank, and a semicolon does not separate
  // addresses.
  for (const char* refused : {"", " , ", "a@x.test\r\nBcc: c@z.test", "a@x.test\n", "a\t@x.test", "a b@x.test",
                              "<a@x.test>", "a@x.test>", "no-at-sign", "@x.test", "a@", "\"a\"@x.test",
                              "a@x.test; b@y.test"}) {
    EXPECT_THROW(ParseRecipientList(refused), Exception) << refused;
  }
}

TEST(MimeMessageTest, MessageHasTheHeadersAndRefusesControlCharacters) {
  TMailMessageParts parts;
  parts.sender_name = "Kelvane \"Mail\" Server";
  parts.sender_address = "server@kx.test";
  parts.recipients = {"a@x.test", "b@y.test"};
  parts.subject = "Hello";
  parts.body = "line one\r\nline two\r\n";
  const auto now = std::chrono::system_clock::now();
  const std::string message = BuildMimeMessage(parts, now, "<id@kx.test>");
  const std::size_t blank = message.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  const auto headers = Lines(message.substr(0, blank));
  ASSERT_EQ(headers.size(), 8u);
  EXPECT_EQ(headers[0], "From: \"Kelvane \\\"Mail\\\" Server\" <server@kx.test>");
  EXPECT_EQ(headers[1], "To: a@x.test, b@y.test");
  EXPECT_EQ(headers[2], "Subject: Hello");
  EXPECT_EQ(headers[3], "Date: " + MailDate(now));
  EXPECT_EQ(headers[4], "Message-ID: <id@kx.test>");
  EXPECT_EQ(headers[5], "MIME-Version: 1.0");
  EXPECT_EQ(headers[6], "Content-Type: text/plain; charset=utf-8");
  EXPECT_EQ(headers[7], "Content-Transfer-Encoding: quoted-printable");
  EXPECT_EQ(message.substr(blank + 4), "line one\r\nline two\r\n");

  struct Bad {
    const char* what;
    void (*spoil)(TMailMessageParts&);
  } bad[] = {
      {"subject", [](TMailMessageParts& p) { p.subject = "Hi\r\nBcc: evil@z.test"; }},
      {"sender name", [](TMailMessageParts& p) { p.sender_name = "Server\nX-Evil: 1"; }},
      {"sender address", [](TMailMessageParts& p) { p.sender_address = "s@kx.test\r\n"; }},
      {"recipient", [](TMailMessageParts& p) { p.recipients.push_back("c@z.test\rRCPT TO:<d@z.test>"); }},
      {"no recipient", [](TMailMessageParts& p) { p.recipients.clear(); }},
  };
  for (const auto& b : bad) {
    // Each case spoils a fresh copy of the parts accepted above, so the exception comes from that
    // one field.
    TMailMessageParts spoilt = parts;
    b.spoil(spoilt);
    EXPECT_THROW(BuildMimeMessage(spoilt, now, "<id@kx.test>"), Exception) << b.what;
  }
}

TEST(MimeMessageTest, DateAndMessageIdHaveTheirMailForms) {
  const std::regex date(R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                        R"(\d{4} \d{2}:\d{2}:\d{2} [+-]\d{4})");
  EXPECT_TRUE(std::regex_match(MailDate(std::chrono::system_clock::now()), date));
  // 36 characters are the 32 hex digits and 4 hyphens of a GUID.
  EXPECT_TRUE(std::regex_match(NewMessageID("server@mail.kx.test"), std::regex(R"(<[0-9A-F-]{36}@mail\.kx\.test>)")));
  EXPECT_TRUE(std::regex_match(NewMessageID("not an address"), std::regex(R"(<[0-9A-F-]{36}@localhost>)")));
  EXPECT_NE(NewMessageID("s@kx.test"), NewMessageID("s@kx.test"));
}

}  // namespace
}  // namespace kx
