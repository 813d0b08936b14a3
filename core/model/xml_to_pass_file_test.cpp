/*
 * Checks XMLToPassFile on one well-formed document and on texts that lack the expected structure.
 * The first test follows a group, its nested entry and a top-level entry through to the resulting
 * items; the second expects null instead of an exception.
 */
#include <gtest/gtest.h>

#include "core/model/model_utils.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"

namespace kx {
namespace {

TEST(XMLToPassFile, ReadsFoldersAndEntriesWithTheirStructure) {
  // The Mail entry carries a type that is no number and a fingerprint that unescapes to text with
  // quotes and angle brackets, to exercise both fallbacks.
  const auto document = XMLToPassFile(R"(<database><data><passwords>
      <folder name="Servers" fingerprint="11111111-2222-3333-4444-555555555555">
        <entry><description>db01</description><type>8</type><username>root</username>
          <url>ssh://db01</url><fingerprint>AAAAAAAA-2222-3333-4444-555555555555</fingerprint></entry>
      </folder>
      <entry><description>Mail</description><type>x</type><fingerprint>a"&gt;&lt;x</fingerprint></entry>
    </passwords></data></database>)");
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->Passwords.Count(), 2u);
  const TInfo2Item& folder = document->Passwords.Items(0);
  EXPECT_TRUE(folder.IsGroup);
  EXPECT_EQ(folder.ID, "Servers");
  EXPECT_EQ(folder.FingerPrint, "11111111-2222-3333-4444-555555555555");
  ASSERT_EQ(folder.SubItems().Count(), 1u);
  const TInfo2Item& entry = folder.SubItems().Items(0);
  EXPECT_EQ(entry.ID, "db01");
  EXPECT_EQ(entry.InfoClass(), static_cast<TInfoClass>(8));
  EXPECT_EQ(entry.Login, "root");
  EXPECT_EQ(entry.URL, "ssh://db01");
  const TInfo2Item& mail = document->Passwords.Items(1);
  EXPECT_EQ(mail.InfoClass(), icPassword);  // a kind that is no number reads as 0
  EXPECT_EQ(mail.FingerPrint, "");          // not an identifier: left empty
}

TEST(XMLToPassFile, TextsThatAreNoSuchDocumentGiveNothing) {
  // The texts fail at different points: the second has a root without children, the third and
  // fourth have data but no passwords element.
  for (const char* text : {"", "<database/>", "<database><data/></database>",
                           "<database><data><entries/></data></database>", "not xml at all"}) {
    EXPECT_EQ(XMLToPassFile(text), nullptr) << text;
  }
}

}  // namespace
}  // namespace kx
