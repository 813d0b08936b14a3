/*
 * Checks the error texts in both languages, the fallback for unknown codes and the exception that
 * carries a code with its text.
 */
#include "platform/os_error_text.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(OsErrorTextTest, KnownCodesInBothLanguagesAndUnknownCodes) {
  EXPECT_EQ(SysErrorMessage(ERROR_ACCESS_DENIED), "Access denied.");
  EXPECT_EQ(SysErrorMessage(ERROR_ACCESS_DENIED, 2), "Zugriff verweigert.");
  EXPECT_EQ(SysErrorMessage(ERROR_PATH_NOT_FOUND, 3), "The path cannot be found.");
  EXPECT_EQ(SysErrorMessage(4242), "System error 4242.");
  EXPECT_EQ(SysErrorMessage(4242, 2), "Systemfehler 4242.");
  // rfind with position 0 looks only at the start of the text, so a result of 0 would mean that
  // the code has no row and fell back to the generic sentence.
  for (std::uint32_t code : {2u, 3u, 5u, 12u, 24u, 50u, 87u, 1317u, 1326u, 1331u, 1371u, 1380u, 1765u, 1821u}) {
    EXPECT_NE(SysErrorMessage(code).rfind("System error", 0), 0u) << code;
    EXPECT_NE(SysErrorMessage(code, 2).rfind("Systemfehler", 0), 0u) << code;
  }
}

TEST(OsErrorTextTest, ExceptionCarriesCodeAndText) {
  try {
    throw EOSError(ERROR_NOT_SUPPORTED);
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Code(), ERROR_NOT_SUPPORTED);
    EXPECT_STREQ(e.what(), "This request is not supported.");
  }
}

}  // namespace
}  // namespace kx
