/*
 * Exercises the XML form, copying and key handling of a database entry. The XML tests either save
 * an object and load the element into a second one, or parse a literal into an object filled
 * beforehand, which shows what a load keeps, resets or replaces. Malformed input must raise and
 * leave the earlier values in place. The last two tests work without the XML fixture: one copies
 * an entry and then changes the copy, the other looks for the key block in a component stream and
 * feeds in blocks of the wrong length.
 */
#include "core/model/file_object.h"

#include <gtest/gtest.h>

#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "core/model/settings_stream.h"
#include "core/storage/classlib/component_stream.h"
#include "tests/support/german_locale.h"
#include "tests/support/xml_fixture.h"

namespace kx {
namespace {

class FileObjectXmlTest : public test::GermanLocaleTest, protected test::XmlFixture {
protected:
  FileObjectXmlTest() : XmlFixture("FileObject") {}
};

TEST_F(FileObjectXmlTest, LargeSizeRoundTrips) {
  TKVLFileObject file;
  // Above 2,147,483,647, so a signed 32-bit step on the way out or back would lose the value. The
  // expected text also rules out digit grouping.
  file.Size = 3'000'000'000LL;
  auto node = Element();
  file.SaveToXML(node);
  EXPECT_EQ(*node.Attribute("Size"), "3000000000");
  TKVLFileObject read;
  read.LoadFromXML(node);
  EXPECT_EQ(read.Size, 3'000'000'000LL);
}

TEST_F(FileObjectXmlTest, PlainDatabaseWritesBaseAttributesOnly) {
  TKVLFileObject file;
  file.SetName("Sales");
  auto node = Element();
  file.SaveToXML(node);
  for (const auto& name : node.AttributeNames()) {
    // Each of these still has its initial value of zero or false, which the writer leaves out.
    EXPECT_TRUE(name != "Size" && name != "EntriesCount" && name != "LogAccess" && name != "ReasonDelete" &&
                name != "KeyType")
        << name;
  }
  EXPECT_FALSE(node.HasChildNodes());
}

TEST_F(FileObjectXmlTest, EverySwitchRoundTrips) {
  TKVLFileObject file;
  file.SetName("Sales");
  file.Size = 42;
  file.EntriesCount = 7;
  file.LogAccess = true;
  file.ReasonDelete = true;
  file.KeyType = kDatabaseKeyOwn;
  file.RWUsers.Add("U1=45000.5");
  file.RWUsers.Add("U2=45001");
  auto node = Element();
  file.SaveToXML(node);
  EXPECT_EQ(*node.Attribute("LogAccess"), "true");
  // The whole line goes into the ID attribute, user and time together, without being split at the
  // equals sign.
  EXPECT_EQ(*node.ChildNode("RWUsers").ChildNodes().at(0).Attribute("ID"), "U1=45000.5");

  TKVLFileObject read;
  read.LoadFromXML(node);
  // The objects' own comparison is deleted, so the field structs are compared. LockedBy and
  // BasicAccess take part too and match because neither object sets them.
  EXPECT_EQ(static_cast<const TKVLFileFields&>(read), static_cast<const TKVLFileFields&>(file));
  EXPECT_EQ(read.RWUsers, file.RWUsers);
  EXPECT_EQ(read.Name(), "Sales");
}

TEST_F(FileObjectXmlTest, AbsentAttributesFollowTheTable) {
  TKVLFileObject file;
  // Every field starts away from its initial value; otherwise keep and reset would give the same
  // result.
  file.Size = 10;
  file.EntriesCount = 3;
  file.LogAccess = true;
  file.ReasonDelete = true;
  file.KeyType = 1;
  file.RWUsers.Add("U1=1");
  file.LoadFromXML(Parse(R"(<FileObject Name="x" ID="F1"/>)"));
  EXPECT_EQ(file.Size, 10);         // keep
  EXPECT_EQ(file.EntriesCount, 3);  // keep
  EXPECT_FALSE(file.LogAccess);     // reset
  EXPECT_FALSE(file.ReasonDelete);  // reset
  EXPECT_EQ(file.KeyType, 0);       // reset
  EXPECT_EQ(file.RWUsers.Count(), 0u);
}

TEST_F(FileObjectXmlTest, PermissionsAreReplacedOnlyByAnAccessRightsChild) {
  TKVLFileObject file;
  file.AccessUsers.Add().UserID = "U1";
  file.LoadFromXML(Parse(R"(<FileObject Name="x" ID="F1"/>)"));
  EXPECT_EQ(file.AccessUsers.Count(), 1u);

  // The child is present but empty, so the staged list exists with no entries and replaces the one
  // holding U1.
  file.LoadFromXML(Parse(R"(<FileObject Name="x" ID="F1"><AccessRights/></FileObject>)"));
  EXPECT_EQ(file.AccessUsers.Count(), 0u);

  // The children are called A and B because the reader takes them whatever their element name. The
  // second User has no ID and becomes an empty line.
  file.LoadFromXML(Parse(R"(<FileObject Name="x" ID="F1"><AccessRights><A UserID="U7" Attr="3"/><B UserID="U8"/></AccessRights>
      <RWUsers><User ID="U7=1"/><User/></RWUsers></FileObject>)"));
  ASSERT_EQ(file.AccessUsers.Count(), 2u);
  EXPECT_EQ(file.AccessUsers.Items(0).UserID, "U7");
  EXPECT_EQ(file.AccessUsers.Items(0).Attr, 3u);
  EXPECT_EQ(file.RWUsers.Lines, (std::vector<std::string>{"U7=1", ""}));
}

// The first four texts fail on an attribute. The last fails inside a permission entry, after the
// attributes were staged, so it also covers an error late in the reading phase.
TEST_F(FileObjectXmlTest, MalformedAttributeLeavesTheObjectUnchanged) {
  const char* cases[] = {
      R"(<FileObject Name="new" Size="big"/>)",
      R"(<FileObject Name="new" EntriesCount="1.5"/>)",
      R"(<FileObject Name="new" KeyType="x"/>)",
      R"(<FileObject Name="new" LogAccess="maybe"/>)",
      R"(<FileObject Name="new"><AccessRights><A Attr="x"/></AccessRights></FileObject>)",
  };
  for (const char* xml : cases) {
    TKVLFileObject file;
    file.SetName("old");
    file.Size = 5;
    file.AccessUsers.Add().UserID = "U1";
    // None of the texts has an RWUsers child, so a commit would empty this list; a count of 1
    // afterwards shows that none took place.
    file.RWUsers.Add("U1=1");
    EXPECT_ANY_THROW(file.LoadFromXML(Parse(xml))) << xml;
    EXPECT_EQ(file.Name(), "old") << xml;
    EXPECT_EQ(file.Size, 5) << xml;
    EXPECT_EQ(file.AccessUsers.Count(), 1u) << xml;
    EXPECT_EQ(file.RWUsers.Count(), 1u) << xml;
  }
}

TEST(FileObjectTest, AssignToCopiesPermissionsDeeplyAndLeavesRunTimeState) {
  TKVLFileObject file;
  file.SetName("Sales");
  file.Size = 9;
  file.EntriesCount = 2;
  file.LogAccess = true;
  file.ReasonDelete = true;
  file.KeyType = 1;
  // Set on the source so that copying the whole field struct, instead of field by field, would
  // show up in the copy.
  file.LockedBy = "U9";
  file.BasicAccess = true;
  file.RWUsers.Add("U1=1");
  file.AccessUsers.Add().UserID = "U1";
  TKey256 key{};
  key[0] = 0xAB;
  file.SetKey(key);

  TKVLFileObject copy;
  file.AssignTo(copy);
  EXPECT_EQ(copy.Name(), "Sales");
  EXPECT_EQ(copy.Size, 9);
  EXPECT_EQ(copy.EntriesCount, 2);
  EXPECT_TRUE(copy.LogAccess);
  EXPECT_TRUE(copy.ReasonDelete);
  EXPECT_EQ(copy.KeyType, 1);
  EXPECT_EQ(copy.Key(), key);
  EXPECT_EQ(copy.RWUsers, file.RWUsers);
  EXPECT_EQ(copy.LockedBy, "");
  EXPECT_FALSE(copy.BasicAccess);

  // If both objects shared one list, these two changes would appear in the source as U2 and a
  // second entry.
  copy.AccessUsers.Items(0).UserID = "U2";
  copy.AccessUsers.Add();
  EXPECT_EQ(file.AccessUsers.Count(), 1u);
  EXPECT_EQ(file.AccessUsers.Items(0).UserID, "U1");
}

TEST(FileObjectTest, KeyBlockIsStreamedForEveryDatabaseAndNeverOverflows) {
  TFileObjectStreamItems items;
  // This database has no key, yet its block must still be written, as 32 zero bytes.
  auto zero = std::make_shared<TKVLFileObject>();
  items.BindAll(std::vector<std::shared_ptr<TKVLFileObject>>{zero});
  MemoryStream stream;
  WriteComponentStream(stream, items.At(0));
  const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
  // The length 9 is given because the text contains zero bytes; without it the string would end
  // after six characters. The 0x20 is the block length, 32, lowest byte first.
  const std::string key_block = std::string("\x03Key\x0A\x20\x00\x00\x00", 9) + std::string(32, '\0');
  EXPECT_NE(bytes.find(key_block), std::string::npos);

  TKVLFileObject file;
  std::vector<Byte> long_block(40, 0x11);
  file.SetKeyBytes(long_block);
  EXPECT_EQ(file.Key()[31], 0x11);
  // The short block goes into the object that already holds 32 bytes of 0x11, so a zero at
  // position 4 proves that the old tail was cleared.
  std::vector<Byte> short_block(4, 0x22);
  file.SetKeyBytes(short_block);
  EXPECT_EQ(file.Key()[3], 0x22);
  EXPECT_EQ(file.Key()[4], 0);
  EXPECT_FALSE(TKVLFileObject().HasKey());
  EXPECT_TRUE(file.HasKey());
}

}  // namespace
}  // namespace kx
