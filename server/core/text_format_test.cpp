#include "server/core/text_format.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(FormatText, FillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatText("Invalid stream size: %d bytes", {"7"}), "Invalid stream size: 7 bytes");
  EXPECT_EQ(FormatText("Failed to send email to \"%s\". Error: %s", {"a@b", "x"}),
            "Failed to send email to \"a@b\". Error: x");
  EXPECT_EQ(FormatText("100%% of %s", {"it"}), "100% of it");
  EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and ");
}

}  // namespace
}  // namespace kx
