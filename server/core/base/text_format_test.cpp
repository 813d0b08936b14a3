#include "server/core/base/text_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

struct FormatCase {
  const char* pattern;
  std::vector<std::string> args;
  const char* expected;
};

TEST(FormatText, FillsPlaceholdersInOrder) {
  const FormatCase cases[] = {
      {"Invalid stream size: %d bytes", {"7"}, "Invalid stream size: 7 bytes"},
      {"Failed to send email to \"%s\". Error: %s", {"a@b", "x"}, "Failed to send email to \"a@b\". Error: x"},
      {"100%% of %s", {"it"}, "100% of it"},
      // Missing arguments leave the rest empty; extra ones are ignored.
      {"%s and %s", {"one"}, "one and "},
      {"only %s", {"one", "two"}, "only one"},
      // Arguments are never read as patterns.
      {"user %s said %s", {"%s%d%%", "hi"}, "user %s%d%% said hi"},
      // What is not a placeholder stays as written.
      {"50% done, %x, ends with %", {"unused"}, "50% done, %x, ends with %"},
      {"", {"a"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string result;
    switch (c.args.size()) {
      case 1:
        result = FormatText(c.pattern, {c.args[0]});
        break;
      case 2:
        result = FormatText(c.pattern, {c.args[0], c.args[1]});
        break;
      default:
        FAIL() << "add an arity";
    }
    EXPECT_EQ(result, c.expected);
  }
}

}  // namespace
}  // namespace kx
