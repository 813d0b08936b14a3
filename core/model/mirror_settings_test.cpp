/*
 * Checks both directions of the mirror settings document: one test writes settings and reads them
 * back, the other feeds the reader a table of documents that it must refuse. The refusals are told
 * apart by their message, so a document turned down for another reason than the expected one also
 * fails.
 */
#include "core/model/mirror_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/exceptions.h"

namespace kx {
namespace {

// Role 2 and port 1 lie on the edges of their ranges, so the reader must accept the limits
// themselves. Comparing the whole text also fixes the order of the members.
TEST(MirrorSettings, TheDocumentReadsBackAsTheSettingsItWasMadeOf) {
  TMirrorSettings settings;
  settings.MirrorRole = 2;
  settings.PrincipalAddress = "principal.example.org";
  settings.PrincipalPort = 15101;
  settings.MirrorAddress = "fe80::1";
  settings.MirrorPort = 1;
  const std::string json = MirrorSettingsJSON(settings);
  EXPECT_EQ(json, R"({"mirror_role":"2","principal_address":"principal.example.org","principal_port":"15101",)"
                  R"("mirror_address":"fe80::1","mirror_port":"1"})");
  const TMirrorSettings read = ParseMirrorSettings(json);
  EXPECT_EQ(read.MirrorRole, 2);
  EXPECT_EQ(read.PrincipalAddress, "principal.example.org");
  EXPECT_EQ(read.PrincipalPort, 15101);
  EXPECT_EQ(read.MirrorAddress, "fe80::1");
  EXPECT_EQ(read.MirrorPort, 1);
}

TEST(MirrorSettings, DocumentsOutsideTheRulesAreRefusedNamingTheMember) {
  // The valid rest of a document, without its opening brace, so that a case can put its own
  // mirror_role in front or leave it out.
  const std::string good_tail =
      R"("principal_address":"a","principal_port":"1","mirror_address":"b","mirror_port":"2"})";
  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {"[]", "no JSON object"},
      {"{", "no JSON object"},
      {R"({"mirror_role":"3",)" + good_tail, "\"mirror_role\" is not a valid number"},
      {R"({"mirror_role":2,)" + good_tail, "\"mirror_role\" is not a string"},
      {R"({"mirror_role":"x",)" + good_tail, "\"mirror_role\" is not a valid number"},
      {R"({)" + good_tail, "\"mirror_role\" is missing"},
      {R"({"mirror_role":"1","principal_address":"a","principal_port":"0","mirror_address":"b","mirror_port":"2"})",
       "\"principal_port\" is not a valid number"},
      {R"({"mirror_role":"1","principal_address":"a","principal_port":"1","mirror_address":"b",)"
       R"("mirror_port":"65536"})",
       "\"mirror_port\" is not a valid number"},
  };
  for (const Case& c : cases) {
    try {
      ParseMirrorSettings(c.json);
      // Reached when nothing was thrown; it records the failure and lets the remaining cases run.
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.json << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace kx
