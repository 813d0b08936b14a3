/*
 * Checks the component stream's writer and reader against hand-written byte strings, mostly on one
 * test component that has a property of nearly each type. Small helpers build the expected bytes,
 * and the tests wrap a single property in a fixed header and tail, so a difference points at that
 * property's encoding. Table tests cover the kinds chosen on writing, the kinds accepted on
 * reading and the values refused with their offset. Later tests cover whole structures:
 * collections, permissions, device tokens, truncated and altered streams. The expected strings
 * depend on the order in which the test classes publish their properties, so reordering those
 * descriptors changes the golden bytes.
 */
#include "core/storage/classlib/component_stream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>

#include "core/base/byte_order.h"
#include "core/base/stream.h"
#include "tests/support/component_stream_test_classes.h"

namespace kx {
namespace {

using namespace std::string_literals;
using test::TKindComponent;
using test::TKindMode;
using test::TSyncFileContainer;
using test::TSyncFileObject;

// The length is cast to one byte, so text must be at most 255 bytes: 256 would give a length byte
// of 0. The 256-byte texts in the tables below are therefore built with a four-byte length
// instead.
std::string Short(std::string_view text) { return std::string(1, static_cast<char>(text.size())) + std::string(text); }

std::string Written(const TPersistent& object) {
  MemoryStream stream;
  WriteComponentStream(stream, object);
  return stream.ToString();
}

// The bytes start at position 0 of a fresh stream, so an error's offset is also an index into
// bytes. The offset tests rely on this.
void ReadInto(const std::string& bytes, TPersistent& object) {
  MemoryStream stream(bytes);
  ReadComponentStream(stream, object);
}

// Gives the ten bytes without a kind byte; callers put "\x05" in front. It calls the code under
// test, so expectations built with it prove where a float is placed, while the literal bytes in
// the ExtendedForms table prove the encoding itself.
std::string Ext(double value) {
  const auto bytes = DoubleToExtended(value);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// An integer, or a float by its bits, as the stream stores it.
template <class T>
std::string LE(T value) {
  std::string out;
  // A float goes through an unsigned integer of its own size, so its bits are appended unchanged:
  // 0.25f becomes 0x3E800000 and is stored as 00 00 80 3E. Converting by value instead would store
  // 0.
  if constexpr (std::is_floating_point_v<T>) {
    AppendLE(out, std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>(value));
  } else {
    AppendLE(out, value);
  }
  return out;
}

// What a TKindComponent writes around its properties: the stream header, and the two
// collections (always written) with the end bytes.
std::string KindHeader() { return "TPF0"s + Short("TKindComponent") + Short(""); }
// Each collection is its name, kind 0x0E and an immediate 0 that ends it; the last two zeros end
// the properties and the child list. The s suffix is needed throughout, because a plain literal
// turned into a std::string would stop at the first zero byte.
std::string KindTail() { return Short("Items") + "\x0E\x00"s + Short("AccessUsers") + "\x0E\x00"s + "\x00\x00"s; }
// A stream that holds one property, for the reader's tests.
std::string OneProperty(std::string_view name, const std::string& value) {
  // The header is 20 bytes long (4 for the signature, 15 for the class name, 1 for the empty
  // name), so the property's name starts at offset 20. The collections are left out, which the
  // reader must accept as absent properties.
  return KindHeader() + Short(name) + value + "\x00\x00"s;
}

// ---- golden bytes ---------------------------------------------------------------------------

TEST(ComponentStream, GoldenSynchronisationListOfOneItem) {
  TSyncFileContainer list;
  list.Add("Data\\kvl_srv.cfg", 45000.5, 0, 0);
  // The float 45000.5 is 0xAFC8.8 in hexadecimal, which gives the mantissa bytes 80 C8 AF at the
  // top. Its exponent is 15, stored as 16383 + 15 = 0x400E. Action and Type_ appear although they
  // are 0, so 0 must not count as a default for them.
  const std::string expected = "TPF0"s + Short("TSyncFileContainer") + Short("") + Short("SyncFileObjects") +
                               "\x0E\x01"s + Short("Name") + "\x06"s + Short("Data\\kvl_srv.cfg") +
                               Short("Modified") + "\x05\x00\x00\x00\x00\x00\x80\xC8\xAF\x0E\x40"s +
                               Short("Action") + "\x02\x00"s + Short("Type_") + "\x02\x00"s +
                               "\x00\x00\x00\x00"s;  // item, collection, properties, children
  const std::string bytes = Written(list);
  // The size is checked before the content, so a missing or extra byte shows up as a plain number
  // in the failure message.
  EXPECT_EQ(bytes.size(), 106u);
  EXPECT_EQ(bytes, expected);

  TSyncFileContainer back;
  // Shows that the empty component name in the stream overwrites an existing Name, unlike an
  // absent property, which would leave its old value.
  back.Name = "was set";
  ReadInto(bytes, back);
  EXPECT_EQ(back.Name, "");
  ASSERT_EQ(back.SyncFileObjects.Count(), 1u);
  const auto& item = back.SyncFileObjects.ItemAs<TSyncFileObject>(0);
  EXPECT_EQ(item.Name, "Data\\kvl_srv.cfg");
  EXPECT_EQ(item.Modified, 45000.5);
  EXPECT_EQ(item.Action, 0);
  EXPECT_EQ(item.Type_, 0);
}

TEST(ComponentStream, EmptyListStillWritesItsCollection) {
  // An empty collection still costs its name, the kind byte and one end byte, so the three zeros
  // end the collection, the properties and the child list in that order.
  TSyncFileContainer list;
  EXPECT_EQ(Written(list), "TPF0"s + Short("TSyncFileContainer") + Short("") + Short("SyncFileObjects") +
                               "\x0E\x00\x00\x00"s);
}

// ---- writer: integer, text and other kinds --------------------------------------------------

struct IntegerCase {
  const char* property;
  std::int64_t value;
  // Kind byte and value bytes together, without the property's name.
  std::string encoded;
};

class IntegerKinds : public ::testing::TestWithParam<IntegerCase> {};

// Sets or gets an integer property through its descriptor.
void SetInteger(TPersistent& object, const char* name, std::int64_t value) {
  // The result is used without a check, so name must be a published property of the object's
  // class. A misspelt name in the table would crash the test rather than fail it.
  const TPropInfo* prop = object.ClassInfo().FindProperty(name);
  // A descriptor offers 64-bit access only for some properties; the rest go through the ordinal
  // accessor. GetInteger makes the same choice, so a value is set and read back by the same route.
  if (prop->set_int64) {
    prop->set_int64(object, value);
  } else {
    prop->set_ordinal(object, value);
  }
}
// A 32-bit unsigned property comes back as a positive number: Bits at 0xFFFFFFFF must return
// 4294967295 here, although the stream holds it as -1.
std::int64_t GetInteger(const TPersistent& object, const char* name) {
  const TPropInfo* prop = object.ClassInfo().FindProperty(name);
  return prop->get_int64 ? prop->get_int64(object) : prop->get_ordinal(object);
}

// The kind follows from the value and not from the property's declared type, so a 64-bit property
// holding -5 takes one byte. The values in the table must differ from the property's default,
// otherwise nothing would be written and the comparison would fail.
TEST_P(IntegerKinds, SmallestKindThatHoldsTheValueAndBack) {
  TKindComponent c;
  SetInteger(c, GetParam().property, GetParam().value);
  const std::string bytes = Written(c);
  EXPECT_EQ(bytes, KindHeader() + Short(GetParam().property) + GetParam().encoded + KindTail());
  TKindComponent back;
  ReadInto(bytes, back);
  EXPECT_EQ(GetInteger(back, GetParam().property), GetParam().value);
}

// The rows sit on both sides of each limit: 127 fits one signed byte, 128 needs two. All stored
// integers are signed, so a byte property at 255 needs the two-byte kind and a 16-bit one at 65535
// the four-byte kind. Bits is written as the signed number with the same 32 bits: 0xFFFFFFFF is -1
// and takes one byte, 2^31 becomes the lowest 32-bit integer. Big at 2^31 keeps its value and so
// needs eight bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, IntegerKinds,
    ::testing::Values(IntegerCase{"Int", -128, "\x02\x80"s}, IntegerCase{"Int", 127, "\x02\x7F"s},
                      IntegerCase{"Int", 128, "\x03\x80\x00"s}, IntegerCase{"Int", -129, "\x03\x7F\xFF"s},
                      IntegerCase{"Int", 32767, "\x03\xFF\x7F"s}, IntegerCase{"Int", 32768, "\x04\x00\x80\x00\x00"s},
                      IntegerCase{"Int", -32769, "\x04\xFF\x7F\xFF\xFF"s},
                      IntegerCase{"Int", std::numeric_limits<std::int32_t>::min(), "\x04\x00\x00\x00\x80"s},
                      IntegerCase{"Big", std::int64_t{1} << 31, "\x13\x00\x00\x00\x80\x00\x00\x00\x00"s},
                      IntegerCase{"Big", -(std::int64_t{1} << 31) - 1, "\x13\xFF\xFF\xFF\x7F\xFF\xFF\xFF\xFF"s},
                      IntegerCase{"Big", -5, "\x02\xFB"s},
                      IntegerCase{"Bits", std::int64_t{1} << 31, "\x04\x00\x00\x00\x80"s},
                      IntegerCase{"Bits", 0xFFFFFFFF, "\x02\xFF"s}, IntegerCase{"Bits", 200, "\x03\xC8\x00"s},
                      IntegerCase{"Small", 255, "\x03\xFF\x00"s}, IntegerCase{"Medium", 65535, "\x04\xFF\xFF\x00\x00"s}));

struct TextCase {
  const char* label;
  std::string text;
  std::string encoded;
};

class TextKinds : public ::testing::TestWithParam<TextCase> {};

// Lines of a text list are texts like any other; unlike a text property, an empty line is
// written, which shows the empty text's kind.
TEST_P(TextKinds, ShortestFormAndBack) {
  TKindComponent c;
  c.Lines.Add(GetParam().text);
  const std::string bytes = Written(c);
  // The one line stands between the list kind 0x01 and its end byte 0. The expected position
  // before the collections holds because Lines is published ahead of Items.
  EXPECT_EQ(bytes, KindHeader() + Short("Lines.Strings") + "\x01"s + GetParam().encoded + "\x00"s + KindTail());
  TKindComponent back;
  ReadInto(bytes, back);
  ASSERT_EQ(back.Lines.Count(), 1u);
  EXPECT_EQ(back.Lines.Lines[0], GetParam().text);
}

// ASCII up to 255 bytes takes the one-byte length, 256 the four-byte one. For other text the rows
// show the smaller of UTF-8 and UTF-16 winning, with UTF-16 on a tie: the name with an umlaut is 7
// bytes against 12, the single umlaut 2 against 2, the euro sign 3 against 2. UTF-16 lengths count
// code units, so the surrogate pair has length 2. Literals are split before letters such as "abc"
// because a hex escape would swallow following hex digits.
INSTANTIATE_TEST_SUITE_P(
    Table, TextKinds,
    ::testing::Values(TextCase{"ascii", "abc", "\x06\x03"s "abc"},
                      TextCase{"empty", "", "\x12\x00\x00\x00\x00"s},
                      TextCase{"umlaut_name", "M\xC3\xBCller", "\x14\x07\x00\x00\x00M\xC3\xBCller"s},
                      TextCase{"one_umlaut", "\xC3\xA4", "\x12\x01\x00\x00\x00\xE4\x00"s},
                      TextCase{"euro", "\xE2\x82\xAC", "\x12\x01\x00\x00\x00\xAC\x20"s},
                      TextCase{"surrogate_pair", "\xF0\x9F\x98\x80", "\x12\x02\x00\x00\x00\x3D\xD8\x00\xDE"s},
                      TextCase{"ascii_255", std::string(255, 'a'), "\x06\xFF"s + std::string(255, 'a')},
                      TextCase{"ascii_256", std::string(256, 'a'), "\x0C\x00\x01\x00\x00"s + std::string(256, 'a')}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

struct WriteCase {
  const char* label;
  // Changes a fresh component, so that only the properties touched here may appear in the output.
  std::function<void(TKindComponent&)> set;
  std::string properties;  // what appears between the header and the collections
};

class WriteKinds : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteKinds, BytesAndARoundTripThatWritesThemAgain) {
  TKindComponent c;
  GetParam().set(c);
  const std::string bytes = Written(c);
  EXPECT_EQ(bytes, KindHeader() + GetParam().properties + KindTail());
  TKindComponent back;
  ReadInto(bytes, back);
  // Writing the copy again compares all written properties at once, without a check per field. It
  // can't show a loss in what is never written: Hidden set to "secret" gives the same bytes before
  // and after, although the copy's Hidden is empty.
  EXPECT_EQ(Written(back), bytes);
}

// A set is written as the names of its bits from the lowest up, so 0b110 gives kmOn and kmAuto. A
// null Variant is a single 0 in the value's place; it doesn't end the properties, because the
// reader takes it as a value after having read a name. OnByDefault is written when false because
// its declared default is true, and a Variant integer uses the same smallest kinds as a property:
// 300 is 0x012C, stored as 03 2C 01.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteKinds,
    ::testing::Values(
        WriteCase{"fresh_object", [](TKindComponent&) {}, ""},
        WriteCase{"tag", [](TKindComponent& c) { c.Tag = -7; }, Short("Tag") + "\x02\xF9"s},
        WriteCase{"true", [](TKindComponent& c) { c.Flag = true; }, Short("Flag") + "\x09"s},
        WriteCase{"false_unlike_default", [](TKindComponent& c) { c.OnByDefault = false; },
                  Short("OnByDefault") + "\x08"s},
        WriteCase{"enumeration", [](TKindComponent& c) { c.Mode = TKindMode::kmAuto; },
                  Short("Mode") + "\x07"s + Short("kmAuto")},
        WriteCase{"set", [](TKindComponent& c) { c.Modes = 0b110; },
                  Short("Modes") + "\x0B"s + Short("kmOn") + Short("kmAuto") + "\x00"s},
        WriteCase{"char", [](TKindComponent& c) { c.Letter = u'A'; }, Short("Letter") + "\x06\x01"s "A"},
        WriteCase{"wide_char", [](TKindComponent& c) { c.Letter = u'\u00E4'; },
                  Short("Letter") + "\x12\x01\x00\x00\x00\xE4\x00"s},
        WriteCase{"double", [](TKindComponent& c) { c.Ratio = 0.5; }, Short("Ratio") + "\x05"s + Ext(0.5)},
        WriteCase{"date", [](TKindComponent& c) { c.Stamp = 45000.25; }, Short("Stamp") + "\x05"s + Ext(45000.25)},
        WriteCase{"text", [](TKindComponent& c) { c.Title = "abc"; }, Short("Title") + "\x06\x03"s "abc"},
        WriteCase{"stored_predicate_false", [](TKindComponent& c) { c.Hidden = "secret"; }, ""},
        WriteCase{"stored_predicate_true", [](TKindComponent& c) { c.Hidden = "x"; }, Short("Hidden") + "\x06\x01x"s},
        WriteCase{"never_stored", [](TKindComponent& c) { c.Legacy = "old"; }, ""},
        WriteCase{"variant_null", [](TKindComponent& c) { c.Value = TVarNull{}; }, Short("Value") + "\x00"s},
        WriteCase{"variant_true", [](TKindComponent& c) { c.Value = true; }, Short("Value") + "\x09"s},
        WriteCase{"variant_integer", [](TKindComponent& c) { c.Value = std::int64_t{300}; },
                  Short("Value") + "\x03\x2C\x01"s},
        WriteCase{"variant_text", [](TKindComponent& c) { c.Value = std::string("on"); },
                  Short("Value") + "\x06\x02"s "on"},
        WriteCase{"variant_float", [](TKindComponent& c) { c.Value = 2.5; }, Short("Value") + "\x05"s + Ext(2.5)},
        WriteCase{"sub_object_by_path", [](TKindComponent& c) { c.Sub.Depth = 1, c.Sub.Notes.Add("n"); },
                  Short("Sub.Depth") + "\x02\x01"s + Short("Sub.Notes.Strings") + "\x01\x06\x01n\x00"s}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// Note is expected after both collections, even though they are empty, because the class streams
// it itself after all its published properties. The shared tail can't be used here, since its end
// bytes would come before Note.
TEST(ComponentStream, DefinedPropertiesFollowThePublishedOnes) {
  TKindComponent c;
  c.Title = "t";
  c.Note = "hi";
  const std::string bytes = Written(c);
  EXPECT_EQ(bytes, KindHeader() + Short("Title") + "\x06\x01t"s + Short("Items") + "\x0E\x00"s +
                       Short("AccessUsers") + "\x0E\x00"s + Short("Note") + "\x06\x02hi"s + "\x00\x00"s);
  TKindComponent back;
  ReadInto(bytes, back);
  EXPECT_EQ(back.Note, "hi");
}

TEST(ComponentStream, CollectionItemsAndTheirByteBlocks) {
  TKindComponent c;
  // Gives the first item key bytes while its Secret stays false. They must not reach the stream,
  // and the copy's key is checked to confirm it.
  c.AddItem("plain").Key.fill(0x11);
  auto& secret = c.AddItem("");
  secret.Secret = true;
  // The bytes count up from 0 to 31, so a shifted, reversed or shortened block would not compare
  // equal.
  for (std::size_t i = 0; i < secret.Key.size(); ++i) secret.Key[i] = static_cast<Byte>(i);
  std::string key(32, '\0');
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i);
  // The first item's key is not written (no data), the second's follows its published ones.
  EXPECT_EQ(Written(c), KindHeader() + Short("Items") + "\x0E"s + "\x01"s + Short("Caption") + "\x06\x05plain"s +
                            "\x00"s + "\x01"s + Short("Secret") + "\x09"s + Short("Key") + "\x0A\x20\x00\x00\x00"s +
                            key + "\x00"s + "\x00"s + Short("AccessUsers") + "\x0E\x00"s + "\x00\x00"s);

  TKindComponent back;
  ReadInto(Written(c), back);
  ASSERT_EQ(back.Items.Count(), 2u);
  EXPECT_EQ(back.Items.ItemAs<test::TKeyItem>(0).Caption, "plain");
  EXPECT_EQ(back.Items.ItemAs<test::TKeyItem>(0).Key, TKey256{});
  EXPECT_EQ(back.Items.ItemAs<test::TKeyItem>(1).Key, secret.Key);
}

// ---- 80-bit extended ------------------------------------------------------------------------

struct ExtendedCase {
  double value;
  std::string bytes;
};

class ExtendedForms : public ::testing::TestWithParam<ExtendedCase> {};

// Both directions are checked against the same literal bytes. A round trip alone would also pass
// if encoder and decoder shared the same mistake.
TEST_P(ExtendedForms, EncodesAndDecodes) {
  EXPECT_EQ(Ext(GetParam().value), GetParam().bytes);
  TExtended80 raw;
  std::memcpy(raw.data(), GetParam().bytes.data(), raw.size());
  EXPECT_EQ(ExtendedToDouble(raw), GetParam().value);
}

// The first eight bytes are the mantissa with its leading 1 stored explicitly, so 1.0 ends in
// 0x80; the last two hold the sign in the top bit and the exponent plus 16383. For -2.0 the
// exponent is 1, giving 0x4000, and the sign makes it 0xC000. Zero has no leading 1 and is all
// zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtendedForms,
    ::testing::Values(ExtendedCase{45000.25, "\x00\x00\x00\x00\x00\x40\xC8\xAF\x0E\x40"s},
                      ExtendedCase{1.0, "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x3F"s},
                      ExtendedCase{0.5, "\x00\x00\x00\x00\x00\x00\x00\x80\xFE\x3F"s},
                      ExtendedCase{-2.0, "\x00\x00\x00\x00\x00\x00\x00\x80\x00\xC0"s},
                      ExtendedCase{0.0, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"s}));

TEST(ComponentStream, ExtendedRoundTripsEveryDoubleExactly) {
  // Chosen for the ends of the range: both infinities, the largest values and the smallest
  // denormal, which becomes a normal number in the wider exponent range and has to turn back into
  // a denormal.
  std::vector<double> values = {1.0 / 3,
                                -0.0,
                                45000.999999988426,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::epsilon(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  // The fixed seed gives the same values in each run, so a failure can be repeated.
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 10000; ++i) {
    double d = std::bit_cast<double>(random());
    // NaNs are left out because the loop compares bits, and a NaN need not keep its bits through
    // the conversion. One is tested separately below, only for still being a NaN.
    if (!std::isnan(d)) values.push_back(d);
  }
  for (const double d : values) {
    const double back = ExtendedToDouble(DoubleToExtended(d));
    // Compares bits and not values, because -0.0 == 0.0 would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << d;
  }
  EXPECT_TRUE(std::isnan(ExtendedToDouble(DoubleToExtended(std::numeric_limits<double>::quiet_NaN()))));
}

TEST(ComponentStream, ExtendedWiderThanADoubleRoundsToNearest) {
  // 1 + 2^-60: the extra mantissa bits are below a double's precision.
  TExtended80 raw = DoubleToExtended(1.0);
  // Bit 63 of the mantissa stands for 1, so bit k stands for 2^(k-63). Setting bit 3 adds 2^-60,
  // far less than half the step of 2^-52 between 1.0 and the next double, and it rounds away.
  raw[0] = 0x08;
  EXPECT_EQ(ExtendedToDouble(raw), 1.0);
  // 1 + 2^-53 + 2^-63 lies just above the half-way point and rounds up.
  raw = DoubleToExtended(1.0);
  // Bit 2 of the second byte is mantissa bit 10, worth 2^-53, exactly half a step. Alone it would
  // be a tie and go to the even neighbour 1.0; the lowest bit set next adds 2^-63 and tips it
  // upwards. The test thus fails if the decoder ignores the lowest bits when it rounds.
  raw[1] = 0x04;
  raw[0] = 0x01;
  EXPECT_EQ(ExtendedToDouble(raw), 1.0 + std::numeric_limits<double>::epsilon());
}

// ---- reader: every kind that suits a property -----------------------------------------------

struct ReadCase {
  const char* label;
  const char* property;
  std::string value;
  // Receives the whole component, so a row can also look into held objects and collection items.
  std::function<bool(const TKindComponent&)> check;
};

class ReaderAccepts : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderAccepts, KindForProperty) {
  TKindComponent c;
  ReadInto(OneProperty(GetParam().property, GetParam().value), c);
  EXPECT_TRUE(GetParam().check(c));
}

// The rows use kinds the writer wouldn't choose for the value, such as a 64-bit integer for a
// small number. Currency counts ten-thousandths, so 450002500 reads as 45000.25. Bytes above 0x7F
// in a short text are read as Windows-1252, where 0xE4 is an umlaut and 0x80 the euro sign. In the
// damaged UTF-8 row the two bytes ED A0 together give one replacement character. Legacy is never
// written but still read, because the stored rule applies to writing only.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderAccepts,
    ::testing::Values(
        ReadCase{"int_from_int8", "Int", "\x02\xFF"s, [](const TKindComponent& c) { return c.Int == -1; }},
        ReadCase{"int_from_int16", "Int", "\x03\x00\x01"s, [](const TKindComponent& c) { return c.Int == 256; }},
        ReadCase{"int_from_int32", "Int", "\x04\x01\x00\x00\x00"s, [](const TKindComponent& c) { return c.Int == 1; }},
        ReadCase{"int_from_int64", "Int", "\x13"s + LE<std::int64_t>(-40000),
                 [](const TKindComponent& c) { return c.Int == -40000; }},
        ReadCase{"cardinal_from_int64", "Bits", "\x13"s + LE<std::int64_t>(0xFFFFFFFE),
                 [](const TKindComponent& c) { return c.Bits == 0xFFFFFFFEu; }},
        ReadCase{"cardinal_from_negative_int32", "Bits", "\x04\x00\x00\x00\x80"s,
                 [](const TKindComponent& c) { return c.Bits == 0x80000000u; }},
        ReadCase{"int64_from_int16", "Big", "\x03\x00\x80"s, [](const TKindComponent& c) { return c.Big == -32768; }},
        ReadCase{"date_from_extended", "Stamp", "\x05"s + Ext(45000.5), [](const TKindComponent& c) { return c.Stamp == 45000.5; }},
        ReadCase{"date_from_single", "Stamp", "\x0F"s + LE<float>(0.25f), [](const TKindComponent& c) { return c.Stamp == 0.25; }},
        ReadCase{"date_from_currency", "Stamp", "\x10"s + LE<std::int64_t>(450002500),
                 [](const TKindComponent& c) { return c.Stamp == 45000.25; }},
        ReadCase{"date_from_date", "Stamp", "\x11"s + LE<double>(45001.75),
                 [](const TKindComponent& c) { return c.Stamp == 45001.75; }},
        ReadCase{"date_from_double", "Stamp", "\x15"s + LE<double>(-1.5), [](const TKindComponent& c) { return c.Stamp == -1.5; }},
        ReadCase{"float_from_integer", "Ratio", "\x02\x03"s, [](const TKindComponent& c) { return c.Ratio == 3.0; }},
        ReadCase{"text_from_short", "Title", "\x06\x02"s "ok", [](const TKindComponent& c) { return c.Title == "ok"; }},
        ReadCase{"text_from_long", "Title", "\x0C\x02\x00\x00\x00"s "ok", [](const TKindComponent& c) { return c.Title == "ok"; }},
        ReadCase{"text_from_utf16", "Title", "\x12\x02\x00\x00\x00o\x00k\x00"s,
                 [](const TKindComponent& c) { return c.Title == "ok"; }},
        ReadCase{"text_from_utf8", "Title", "\x14\x02\x00\x00\x00\xC3\xA4"s,
                 [](const TKindComponent& c) { return c.Title == "\xC3\xA4"; }},
        // Damaged UTF-8 reads with U+FFFD for each invalid sequence, so it never reaches JSON or XML.
        ReadCase{"utf8_with_invalid_sequences", "Title", "\x14\x07\x00\x00\x00" "a\xFF" "b\xC3" "c\xED\xA0"s,
                 [](const TKindComponent& c) { return c.Title == "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD"; }},
        ReadCase{"utf8_replacement_character_kept", "Title", "\x14\x03\x00\x00\x00\xEF\xBF\xBD"s,
                 [](const TKindComponent& c) { return c.Title == "\xEF\xBF\xBD"; }},
        ReadCase{"ansi_short_text_of_older_writers", "Title", "\x06\x02\xE4\x80"s,
                 [](const TKindComponent& c) { return c.Title == "\xC3\xA4\xE2\x82\xAC"; }},
        ReadCase{"unpaired_surrogate", "Title", "\x12\x01\x00\x00\x00\x00\xD8"s,
                 [](const TKindComponent& c) { return c.Title == "\xEF\xBF\xBD"; }},
        ReadCase{"boolean_from_true", "OnByDefault", "\x09"s, [](const TKindComponent& c) { return c.OnByDefault; }},
        ReadCase{"boolean_from_false", "OnByDefault", "\x08"s, [](const TKindComponent& c) { return !c.OnByDefault; }},
        ReadCase{"boolean_from_ident", "Flag", "\x07"s + Short("True"), [](const TKindComponent& c) { return c.Flag; }},
        ReadCase{"enum_ident_any_case", "Mode", "\x07"s + Short("KMON"),
                 [](const TKindComponent& c) { return c.Mode == TKindMode::kmOn; }},
        ReadCase{"set_names", "Modes", "\x0B"s + Short("kmOff") + Short("kmAuto") + "\x00"s,
                 [](const TKindComponent& c) { return c.Modes == 0b101u; }},
        ReadCase{"char_from_utf16", "Letter", "\x12\x01\x00\x00\x00\xE4\x00"s,
                 [](const TKindComponent& c) { return c.Letter == u'\u00E4'; }},
        ReadCase{"variant_null", "Value", "\x00"s,
                 [](const TKindComponent& c) { return std::holds_alternative<TVarNull>(c.Value); }},
        ReadCase{"variant_nil", "Value", "\x0D"s,
                 [](const TKindComponent& c) { return std::holds_alternative<std::monostate>(c.Value); }},
        ReadCase{"variant_false", "Value", "\x08"s, [](const TKindComponent& c) { return c.Value == TVariantValue{false}; }},
        ReadCase{"variant_int64", "Value", "\x13"s + LE<std::int64_t>(1) ,
                 [](const TKindComponent& c) { return c.Value == TVariantValue{std::int64_t{1}}; }},
        ReadCase{"variant_utf8", "Value", "\x14\x01\x00\x00\x00x"s,
                 [](const TKindComponent& c) { return c.Value == TVariantValue{std::string("x")}; }},
        ReadCase{"variant_double", "Value", "\x15"s + LE<double>(0.75),
                 [](const TKindComponent& c) { return c.Value == TVariantValue{0.75}; }},
        ReadCase{"sub_object_path_any_case", "sub.DEPTH", "\x02\x02"s, [](const TKindComponent& c) { return c.Sub.Depth == 2; }},
        ReadCase{"never_stored_property_of_older_files", "Legacy", "\x06\x01L"s,
                 [](const TKindComponent& c) { return c.Legacy == "L"; }},
        ReadCase{"defined_text", "Note", "\x12\x01\x00\x00\x00n\x00"s, [](const TKindComponent& c) { return c.Note == "n"; }},
        ReadCase{"collection_item_after_its_index", "Items", "\x0E\x02\x07\x01"s + Short("Caption") + "\x06\x01z\x00\x00"s,
                 [](const TKindComponent& c) { return c.Items.Count() == 1 && c.Items.ItemAs<test::TKeyItem>(0).Caption == "z"; }},
        ReadCase{"key_longer_than_32_is_cut", "Items",
                 "\x0E\x01"s + Short("Key") + "\x0A\x28\x00\x00\x00"s + std::string(40, '\x5A') + "\x00\x00"s,
                 [](const TKindComponent& c) {
                   // The block is 0x28 = 40 bytes long and the key takes 32. The reader must still
                   // consume the other 8: left in the stream, the next 0x5A would be taken for the
                   // length of a property name.
                   TKey256 expected;
                   expected.fill(0x5A);
                   return c.Items.ItemAs<test::TKeyItem>(0).Key == expected;
                 }},
        ReadCase{"key_shorter_than_32_is_zero_filled", "Items",
                 "\x0E\x01"s + Short("Key") + "\x0A\x01\x00\x00\x00\x5A"s + "\x00\x00"s,
                 [](const TKindComponent& c) {
                   // The braces set all bytes to zero before the first is changed, so the
                   // comparison also checks the 31 bytes the stream didn't supply.
                   TKey256 expected{};
                   expected[0] = 0x5A;
                   return c.Items.ItemAs<test::TKeyItem>(0).Key == expected;
                 }}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// ---- reader: errors carry the offset --------------------------------------------------------

struct RejectCase {
  const char* label;
  const char* property;
  std::string value;
};

class ReaderRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ReaderRejects, UnsuitableValueAtTheOffsetOfItsKind) {
  TKindComponent c;
  // Points at the kind byte, after the header, the name's length byte and the name: for Int that
  // is 20 + 1 + 3 = 24. The same offset is expected when the fault lies deeper in the value, as
  // with the second name of a set.
  const std::uint64_t value_offset = KindHeader().size() + 1 + std::strlen(GetParam().property);
  try {
    ReadInto(OneProperty(GetParam().property, GetParam().value), c);
    // Reached only when the value was accepted without an exception.
    FAIL() << "accepted";
  } catch (const EComponentStreamError& e) {
    EXPECT_EQ(e.Offset(), value_offset) << e.what();
    // The message must carry the offset as text too, for callers that show or log only what().
    EXPECT_NE(std::string(e.what()).find("offset " + std::to_string(value_offset)), std::string::npos);
  }
}

// The rows fall into two groups: a kind that never suits the property, and a suitable kind with an
// impossible value. 0x0100 is 256, one more than a byte property can hold; 2^31 is one more than
// Int can hold; kind 0x16 is one above the last known kind.
INSTANTIATE_TEST_SUITE_P(
    Table, ReaderRejects,
    ::testing::Values(RejectCase{"text_for_integer", "Int", "\x06\x01" "1"s},
                      RejectCase{"integer_beyond_32_bits", "Int", "\x13"s + LE<std::int64_t>(std::int64_t{1} << 31)},
                      RejectCase{"byte_out_of_range", "Small", "\x03\x00\x01"s},
                      RejectCase{"integer_for_text", "Title", "\x02\x01"s},
                      RejectCase{"text_for_date", "Stamp", "\x06\x01x"s},
                      RejectCase{"unknown_enum_name", "Mode", "\x07"s + Short("kmNope")},
                      RejectCase{"unknown_set_element", "Modes", "\x0B"s + Short("kmOn") + Short("zz") + "\x00"s},
                      RejectCase{"two_characters_for_a_char", "Letter", "\x06\x02" "ab"s},
                      RejectCase{"list_for_a_collection", "Items", "\x01\x00"s},
                      RejectCase{"unknown_kind_byte", "Int", "\x16\x00"s},
                      RejectCase{"list_for_a_variant", "Value", "\x01\x00"s},
                      RejectCase{"byte_block_for_a_defined_text", "Note", "\x0A\x00\x00\x00\x00"s}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(ComponentStream, UnknownPropertyFailsAtItsName) {
  // Covers the ways a path can fail: an unknown plain name, an unknown name inside a held object,
  // an unknown holder, a text list with a suffix other than Strings, and Strings on a property
  // that is not a list.
  for (const char* name : {"Nope", "Sub.Nope", "Nope.Depth", "Lines.Other", "Title.Strings"}) {
    TKindComponent c;
    const std::string bytes = KindHeader() + Short("Int") + "\x02\x05"s + Short(name) + "\x02\x01\x00\x00"s;
    // The valid Int property before it takes 4 bytes for its name and 2 for its value, so the bad
    // name's length byte is at 20 + 6 = 26.
    const std::uint64_t offset = KindHeader().size() + 4 + 2;
    try {
      ReadInto(bytes, c);
      FAIL() << name << " accepted";
    } catch (const EComponentStreamError& e) {
      EXPECT_EQ(e.Offset(), offset) << name;
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    // Reading is not undone on failure. A caller that needs all or nothing has to read into a
    // fresh object and take it over only on success.
    EXPECT_EQ(c.Int, 5) << "what was read before the error stays";
  }
}

TEST(ComponentStream, OffsetsAreStreamPositions) {
  TKindComponent c;
  MemoryStream stream("junk!" + OneProperty("Nope", "\x02\x00"s));
  // Starts behind five foreign bytes. The expected offset is 5 + 20 = 25, counted from the start
  // of the stream and not from where reading began.
  stream.SetPosition(5);
  try {
    ReadComponentStream(stream, c);
    FAIL();
  } catch (const EComponentStreamError& e) {
    EXPECT_EQ(e.Offset(), 5 + KindHeader().size());
  }
}

TEST(ComponentStream, StructuralErrors) {
  struct Case {
    std::string bytes;
    std::uint64_t offset;
  };
  // A wrong signature is reported at its own start. In the second case the first 0 ends the
  // properties and the next byte, at offset 21, should end the child list; it is the length byte
  // of a name instead, so a stream with child components is refused there.
  const Case cases[] = {
      {"TPF1"s + Short("TKindComponent") + Short("") + "\x00\x00"s, 0},
      {KindHeader() + "\x00"s + Short("Child") + "\x00"s, KindHeader().size() + 1},
  };
  for (const auto& test_case : cases) {
    TKindComponent c;
    try {
      ReadInto(test_case.bytes, c);
      FAIL();
    } catch (const EComponentStreamError& e) {
      EXPECT_EQ(e.Offset(), test_case.offset) << e.what();
    }
  }
}

// ---- reader: structure ----------------------------------------------------------------------

TEST(ComponentStream, ReaderTakesTheNameCallsLoadedAndStopsAfterTheStream) {
  TKindComponent source;
  source.Name = "Main";
  source.Int = 9;
  MemoryStream stream;
  WriteComponentStream(stream, source);
  // Taken before the extra bytes are added. They make a reader that goes too far visible, since at
  // the real end of the stream it could not move on.
  const auto end = stream.Position();
  stream.WriteBuffer("tail", 4);
  stream.Rewind();

  TKindComponent c;
  c.Title = "kept";
  ReadComponentStream(stream, c);
  EXPECT_EQ(stream.Position(), end);
  EXPECT_EQ(c.Name, "Main");
  EXPECT_EQ(c.Int, 9);
  EXPECT_EQ(c.Title, "kept") << "absent properties keep their values";
  // Exactly one call is expected: none would leave the component without its final step, and a
  // second would repeat it.
  EXPECT_EQ(c.LoadedCalls, 1);
}

// The flag byte stands where the length of the class name is otherwise expected. The reader has to
// recognise it and then consume the position, here 3 as a one-byte integer, or the class name
// would be read from the wrong place.
TEST(ComponentStream, ReaderSkipsFilerFlagsBeforeTheClassName) {
  // Flags 0xF2 (child position follows) and the position as an integer.
  const std::string bytes = "TPF0\xF2\x02\x03"s + Short("TKindComponent") + Short("") + Short("Int") + "\x02\x04"s +
                            "\x00\x00"s;
  TKindComponent c;
  ReadInto(bytes, c);
  EXPECT_EQ(c.Int, 4);
}

TEST(ComponentStream, CollectionWithItemsReplacesAnEmptyOneKeeps) {
  TKindComponent c;
  c.AddItem("old");
  // A collection value without items is no command to clear, so the old item stays. A caller that
  // wants the stream's state exactly must start from an empty collection.
  ReadInto(OneProperty("Items", "\x0E\x00"s), c);
  ASSERT_EQ(c.Items.Count(), 1u);
  // Two items without properties, each just a list kind and its end. A count of 2 and an empty
  // first caption show that the old item was removed; appending would give 3.
  ReadInto(OneProperty("Items", "\x0E\x01\x00\x01\x00\x00"s), c);
  ASSERT_EQ(c.Items.Count(), 2u);
  EXPECT_EQ(c.Items.ItemAs<test::TKeyItem>(0).Caption, "");
}

TEST(ComponentStream, TextListIsReplaced) {
  TKindComponent c;
  c.Lines.Add("old");
  // The list holds a short ASCII text and an empty UTF-16 text. The empty one must count as a line
  // of its own and not as the end of the list, which is the last value byte, 0.
  ReadInto(OneProperty("Lines.Strings", "\x01\x06\x01" "a\x12\x00\x00\x00\x00\x00"s), c);
  EXPECT_EQ(c.Lines.Lines, (std::vector<std::string>{"a", ""}));
}

// ---- permissions ----------------------------------------------------------------------------

TEST(ComponentStream, PermissionWritesItsRulesAndAnEmptyIssuerReadsBackAsTheAdministrator) {
  TKindComponent c;
  auto& p = c.AccessUsers.Add();
  p.ID = "P1";
  p.Attr = 0;
  // An empty text is not written, so the reader leaves the Issuer that a new permission starts
  // with. An empty Issuer therefore doesn't survive a round trip, while Attr, AttrDeny and
  // SealStatus are written even at 0 and do.
  p.Issuer.clear();
  const std::string expected = KindHeader() + Short("Items") + "\x0E\x00"s + Short("AccessUsers") + "\x0E\x01"s +
                               Short("ID") + "\x06\x02P1"s + Short("Attr") + "\x02\x00"s + Short("AttrDeny") +
                               "\x02\x00"s + Short("SealStatus") + "\x02\x00"s + "\x00\x00"s + "\x00\x00"s;
  EXPECT_EQ(Written(c), expected);

  TKindComponent back;
  ReadInto(expected, back);
  ASSERT_EQ(back.AccessUsers.Count(), 1u);
  const auto& q = back.AccessUsers.Items(0);
  EXPECT_EQ(q.ID, "P1");
  EXPECT_EQ(q.Issuer, kAdminUserID);
  EXPECT_EQ(q.Attr, 0u);
}

TEST(ComponentStream, FullPermissionRoundTrips) {
  TKindComponent c;
  auto& p = c.AccessUsers.Add();
  p.UserID = "5B1E0C7A-2F44-4D0B-9C1E-AA11BB22CC33";
  // Has the top bit set, so the value passes through the stream as a negative 32-bit integer and
  // must come back unsigned. The deny mask below, with all bits set, travels as -1 in a single
  // byte.
  p.Attr = 0x80002003;
  p.AttrDeny = 0xFFFFFFFF;
  p.ItemAllowRights.Lines = {"11111111-1111-1111-1111-111111111111=8193"};
  p.ItemDenyRights.Lines = {"33333333-3333-3333-3333-333333333333=8"};
  p.Issuer = "7C0D3F21-9E5A-4B6C-8D7E-1F2A3B4C5D6E";
  p.ValidFrom = 46000;
  p.ExpiryDate = 46100.5;
  p.SealStatus = 200;
  p.Approvers.Lines = {"A", "B"};
  // A second permission left as created, so that starting values are compared as well as changed
  // ones.
  c.AccessUsers.Add();

  TKindComponent back;
  // An old entry in the target: the count of 2 below shows that reading replaced it and did not
  // append.
  back.AccessUsers.Add();
  ReadInto(Written(c), back);
  ASSERT_EQ(back.AccessUsers.Count(), 2u);
  EXPECT_EQ(back.AccessUsers.Items(0), c.AccessUsers.Items(0));
  EXPECT_EQ(back.AccessUsers.Items(1), c.AccessUsers.Items(1));
}

// A remembered device as users hold them: Created when not 0, its texts when not empty.
class TDeviceToken : public TCollectionItem {
public:
  // The descriptor is built on the first call and shared by all objects of the class. The order of
  // the list is the order in which the properties are written. The class name given here does not
  // appear in the stream, because items are stored without one.
  static const TClassInfo& StaticClassInfo() {
    using C = TDeviceToken;
    static const TClassInfo info("TKVLTwoFactorDeviceToken", &TCollectionItem::StaticClassInfo(),
                                 {props::DateTime("Created", &C::Created), props::String("Value", &C::Value),
                                  props::String("Description", &C::Description)},
                                 props::Factory<C>());
    return info;
  }
  // The virtual call lets code that holds only a base reference find the descriptors of the actual
  // class; without it the item's own properties would not be streamed.
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // Starts at 0, which the writer skips for a float, so an untouched token is written as an item
  // without properties.
  TDateTime Created = 0;
  std::string Value;
  std::string Description;
};

class TTokenHolder : public TComponent {
public:
  static const TClassInfo& StaticClassInfo() {
    static const TClassInfo info("TTokenHolder", &TComponent::StaticClassInfo(),
                                 {props::Object("TwoFactorTokens", "TKVLTwoFactorDeviceTokens", &TTokenHolder::Tokens)},
                                 props::Factory<TTokenHolder>());
    return info;
  }
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  // The collection is given the item class's descriptor, whose factory lets Add and the reader
  // create tokens without knowing their type. The casts to TDeviceToken in the test below depend
  // on this.
  TCollection Tokens{TDeviceToken::StaticClassInfo()};
};

TEST(ComponentStream, DeviceTokenWritesCreatedWhenNotZeroAndTextsWhenNotEmpty) {
  TTokenHolder holder;
  // Left untouched on purpose: it is written as an empty item, 01 00, and so keeps its place,
  // which is why the filled token is found at index 1 after reading.
  holder.Tokens.Add();
  auto& token = static_cast<TDeviceToken&>(holder.Tokens.Add());
  token.Created = 45000.5;
  token.Value = "T";
  const std::string bytes = Written(holder);
  EXPECT_EQ(bytes, "TPF0"s + Short("TTokenHolder") + Short("") + Short("TwoFactorTokens") + "\x0E"s + "\x01\x00"s +
                       "\x01"s + Short("Created") + "\x05"s + Ext(45000.5) + Short("Value") + "\x06\x01T"s +
                       "\x00"s + "\x00"s + "\x00\x00"s);
  TTokenHolder back;
  ReadInto(bytes, back);
  ASSERT_EQ(back.Tokens.Count(), 2u);
  EXPECT_EQ(back.Tokens.ItemAs<TDeviceToken>(1).Created, 45000.5);
  EXPECT_EQ(back.Tokens.ItemAs<TDeviceToken>(1).Value, "T");
  EXPECT_EQ(back.Tokens.ItemAs<TDeviceToken>(1).Description, "");
}

// ---- damaged streams ------------------------------------------------------------------------

// An object that uses every kind, collections with items, a byte block and a permission.
std::string RichStream() {
  TKindComponent c;
  c.Name = "Rich";
  c.Tag = 1LL << 40;
  c.Int = -70000;
  c.Bits = 0xFFFFFFF0;
  c.Small = 200;
  c.Letter = u'\u00E4';
  c.Flag = true;
  c.Mode = TKindMode::kmOn;
  c.Modes = 3;
  c.Ratio = 1.0 / 3;
  c.Stamp = 45000.25;
  c.Title = "M\xC3\xBCller";
  c.Value = std::string(300, 'v');
  c.Lines.Add("");
  c.Lines.Add("\xC3\xA4");
  c.Sub.Label = "sub";
  c.Sub.Notes.Add("n");
  auto& item = c.AddItem("item");
  item.Secret = true;
  item.Key.fill(0xA5);
  auto& p = c.AccessUsers.Add();
  p.Approvers.Add("A");
  p.ValidFrom = 46000;
  c.Note = "note";
  return Written(c);
}

TEST(ComponentStream, TruncationAtEveryOffsetIsAnError) {
  const std::string bytes = RichStream();
  {
    // The undamaged stream must read and write back identically first. Otherwise the errors
    // expected below could come from the stream itself and not from the cut.
    TKindComponent whole;
    ReadInto(bytes, whole);
    EXPECT_EQ(Written(whole), bytes);
  }
  // Covers each proper prefix, from nothing at all to all but the last byte. That last byte ends
  // the child list, so the reader must really read it and may not stop after the properties.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    TKindComponent c;
    MemoryStream stream(std::string_view(bytes).substr(0, length));
    EXPECT_THROW(ReadComponentStream(stream, c), EComponentStreamError) << "length " << length;
  }
}

TEST(ComponentStream, DamagedBytesGiveAnErrorOrAValueNeverACrash) {
  const std::string bytes = RichStream();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The values hit different roles: 0 ends lists early, 0x01 and 0x0E pose as list and
    // collection, 0x7F and 0xFF give large or negative lengths and numbers. Flipping 0x20 changes
    // the case of a letter, which property names tolerate, so some of the altered streams are read
    // without an error.
    for (const int replacement : {0x00, 0x01, 0x0E, 0x7F, 0xFF, bytes[i] ^ 0x20}) {
      std::string damaged = bytes;
      damaged[i] = static_cast<char>(replacement);
      // A new component for each change, because a failed read leaves its partial result behind
      // and would influence the next one.
      TKindComponent c;
      try {
        ReadInto(damaged, c);
      } catch (const EComponentStreamError&) {
      }
    }
  }
}

// ---- writer errors --------------------------------------------------------------------------

TEST(ComponentStream, NameLongerThanAShortTextCannotBeWritten) {
  TKindComponent c;
  // One byte more than the length byte can express. The writer must refuse it, since a length cut
  // down to 0 would give a stream that can't be read back.
  c.Name = std::string(256, 'n');
  MemoryStream stream;
  EXPECT_THROW(WriteComponentStream(stream, c), EWriteError);
}

}  // namespace
}  // namespace kx
