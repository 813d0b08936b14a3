/*
 * Checks the parsing of the second-factor request: a table covers how members of different JSON
 * types turn into text and into the trust flag, and a second test covers the length limit and
 * texts that are not objects. The check of the codes themselves is not exercised here.
 */
#include "server/core/login/two_factor.h"

#include <gtest/gtest.h>

#include "platform/os_error_text.h"

namespace kx {
namespace {

struct RequestCase {
  const char* text;
  const char* token;
  const char* code;
  const char* description;
  bool trust;
};

class TwoFactorRequest : public testing::TestWithParam<RequestCase> {};

TEST_P(TwoFactorRequest, MembersAreReadAsTextAndMissingOnesAreEmpty) {
  const RequestCase c = GetParam();
  const TTwoFactorRequest request = ParseTwoFARequest(c.text, 1);
  EXPECT_EQ(request.token, c.token);
  EXPECT_EQ(request.code, c.code);
  EXPECT_EQ(request.description, c.description);
  EXPECT_EQ(request.trust, c.trust);
}

// The rows to watch are those with other types than strings: a numeric code arrives as its digits,
// null and an array count as empty, and "yes" is not a form of true.
INSTANTIATE_TEST_SUITE_P(
    Table, TwoFactorRequest,
    testing::Values(RequestCase{"{}", "", "", "", false},
                    RequestCase{R"({"token":"t","code":"123456","description":"laptop","trust":"TRUE"})", "t", "123456",
                                "laptop", true},
                    RequestCase{R"({"trust":"false"})", "", "", "", false},
                    RequestCase{R"({"trust":"2"})", "", "", "", true}, RequestCase{R"({"trust":"0"})", "", "", "", false},
                    RequestCase{R"({"trust":"yes"})", "", "", "", false}, RequestCase{R"({"trust":true})", "", "", "", true},
                    RequestCase{R"({"trust":1,"code":123456})", "", "123456", "", true},
                    RequestCase{R"({"token":null,"code":["1"]})", "", "", "", false}));

TEST(TwoFactorRequest, RefusesLongTextsAndWhatIsNotAnObject) {
  // The opening part has 10 characters and the closing part 2, so 1,012 letters give exactly 1,024
  // bytes, the longest text that is accepted.
  const std::string at_limit = R"({"token":")" + std::string(1012, 't') + R"("})";
  ASSERT_EQ(at_limit.size(), 1024u);
  EXPECT_EQ(ParseTwoFARequest(at_limit, 1).token.size(), 1012u);
  try {
    // A trailing blank is valid JSON, so only the length can be the reason for the refusal.
    // Language 2 shows that the message follows the argument.
    ParseTwoFARequest(at_limit + " ", 2);
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Code(), ERROR_BAD_LENGTH);
    EXPECT_EQ(std::string(e.what()), SysErrorMessage(ERROR_BAD_LENGTH, 2));
  }
  // Three of these are valid JSON of another type (an array, a string, a number) and three cannot
  // be parsed; all must raise the same code.
  for (const char* text : {"[]", "", "code", "\"x\"", "{", "12"}) {
    try {
      ParseTwoFARequest(text, 1);
      FAIL() << text;
    } catch (const EOSError& e) {
      EXPECT_EQ(e.Code(), ERROR_INVALID_ACCESS) << text;
    }
  }
}

}  // namespace
}  // namespace kx
