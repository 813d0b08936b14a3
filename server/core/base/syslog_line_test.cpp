#include "server/core/base/syslog_line.h"

#include <gtest/gtest.h>

#include "server/core/base/server_texts.h"

namespace kx {
namespace {

const TDateTime kTime = EncodeDateTime({2022, 11, 24, 13, 5, 7, 123});

struct GoldenCase {
  SyslogEvent event;
  std::string expected;
};

TEST(SyslogLineTest, GoldenLines) {
  const ServerTexts en(kLanguageEnglish);
  const GoldenCase cases[] = {
      {{"alice", "192.168.1.5", 1, 6, 101},
       "<14>1 2022-11-24T13:05:07.123Z 10.0.0.1 vadora15 4242 101 [kx@2020 user=\"alice\" ip=\"192.168.1.5\" "
       "event=\"Log on with a client application.\" db=\"\" objectID=\"\" objectName=\"\" newObject=\"\" "
       "reason=\"\"]"},
      // An id without a description, the highest id, and every field filled.
      {{"bob", "::1", 4, 3, 65535, "Sales", "5B0C-11", "Web\\Mail", "New]Name", "why"},
       "<35>1 2022-11-24T13:05:07.123Z 10.0.0.1 vadora15 4242 65535 [kx@2020 user=\"bob\" ip=\"::1\" "
       "event=\"\" db=\"Sales\" objectID=\"5B0C-11\" objectName=\"Web\\\\Mail\" newObject=\"New\\]Name\" "
       "reason=\"why\"]"},
      // Empty fields and id 620 (no description).
      {{"", "", 1, 6, 620},
       "<14>1 2022-11-24T13:05:07.123Z 10.0.0.1 vadora15 4242 620 [kx@2020 user=\"\" ip=\"\" event=\"\" db=\"\" "
       "objectID=\"\" objectName=\"\" newObject=\"\" reason=\"\"]"},
      // Escapes in every value, the address included, and control characters as blanks.
      {{"a\"b\\c]d", "1.2.3.4\" user=\"root", 1, 6, 305, "", "", "", "", "line1\nline2\ttab\r"},
       "<14>1 2022-11-24T13:05:07.123Z 10.0.0.1 vadora15 4242 305 [kx@2020 user=\"a\\\"b\\\\c\\]d\" "
       "ip=\"1.2.3.4\\\" user=\\\"root\" event=\"Accessing an entry.\" db=\"\" objectID=\"\" objectName=\"\" "
       "newObject=\"\" reason=\"line1 line2 tab \"]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatSyslogLine(c.event, en.EventText(c.event.event_id), kTime, "10.0.0.1", 4242), c.expected);
  }
}

TEST(SyslogLineTest, NonAsciiTextIsCopiedAsUtf8) {
  EXPECT_EQ(EscapeSyslogValue("Grüße € \x7f"), "Grüße € \x7f");
  EXPECT_EQ(EscapeSyslogValue(std::string("a\0b", 3)), "a b");
}

}  // namespace
}  // namespace kx
