#include "core/base/secure_string.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kx {
namespace {

// A SecureString built in storage of this test's own, so that the bytes of the string object
// (its inline buffer) can be read while it lives and after it was destroyed without reading
// anything freed. Heap buffers go back through WipingAllocator and are not read here.
class InStorage {
public:
  InStorage() : text_(std::construct_at(reinterpret_cast<SecureString*>(storage_.data()))) {}
  ~InStorage() { Destroy(); }
  InStorage(const InStorage&) = delete;
  InStorage& operator=(const InStorage&) = delete;

  SecureString& operator*() { return *text_; }
  SecureString* operator->() { return text_; }
  void Destroy() {
    if (text_ != nullptr) std::destroy_at(std::exchange(text_, nullptr));
  }
  bool Holds(std::string_view text) const {
    return std::string_view(reinterpret_cast<const char*>(storage_.data()), storage_.size()).find(text) !=
           std::string_view::npos;
  }

private:
  alignas(SecureString) std::array<unsigned char, sizeof(SecureString)> storage_{};
  SecureString* text_;
};

// Short enough for the inline buffer of every common library; its tail lies past the part of
// the buffer a heap-allocated string reuses for its capacity.
constexpr std::string_view kShort = "ABCDEFGHIJKLMNO";
constexpr std::string_view kTail = "JKLMNO";

TEST(SecureString, ReadsLikeAString) {
  SecureString text = "pass";
  text += "word";
  text.push_back('!');
  text.append(std::string_view(" and more than fits inline"));
  EXPECT_EQ(text, "password! and more than fits inline");
  EXPECT_EQ(text.size(), 35u);
  EXPECT_EQ(std::string_view(text).substr(0, 8), "password");
  EXPECT_EQ(std::string(text.c_str()), text.view());
  EXPECT_FALSE(text.empty());
  text.append(text.view());  // appending itself while the buffer grows
  EXPECT_EQ(text.view(), "password! and more than fits inlinepassword! and more than fits inline");
  text.assign("x");
  EXPECT_EQ(text, "x");
  text.clear();
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(SecureString(std::string_view("a\0b", 3)).size(), 3u);

  static_assert(!std::is_convertible_v<std::string, SecureString>, "copying a plain string into one shows");
  static_assert(!std::is_convertible_v<std::string_view, SecureString>, "so does copying a view");
  static_assert(std::is_convertible_v<const char*, SecureString>, "literals are no secret in memory");
}

TEST(SecureString, DestructionWipesTheInlineBuffer) {
  InStorage text;
  text->assign(kShort);
  ASSERT_TRUE(text.Holds(kShort)) << "the text is expected inline for this test to mean anything";
  text.Destroy();
  EXPECT_FALSE(text.Holds(kTail));
}

TEST(SecureString, GrowingOntoTheHeapWipesTheInlineBuffer) {
  InStorage text;
  text->assign(kShort);
  ASSERT_TRUE(text.Holds(kShort));
  text->append(std::string(100, 'z'));
  EXPECT_EQ(text->view().substr(0, kShort.size()), kShort);
  EXPECT_FALSE(text.Holds(kTail));

  InStorage reserved;
  reserved->assign(kShort);
  reserved->reserve(64);
  EXPECT_EQ(*reserved, kShort);
  EXPECT_FALSE(reserved.Holds(kTail));

  InStorage assigned;
  assigned->assign(kShort);
  assigned->assign(std::string(100, 'y'));
  EXPECT_FALSE(assigned.Holds(kTail));
}

TEST(SecureString, MovingWipesTheSource) {
  InStorage source;
  source->assign(kShort);
  const SecureString moved(std::move(*source));
  EXPECT_EQ(moved, kShort);
  EXPECT_TRUE(source->empty());
  EXPECT_FALSE(source.Holds(kTail));

  InStorage other;
  other->assign(kShort);
  SecureString target = "previous";
  target = std::move(*other);
  EXPECT_EQ(target, kShort);
  EXPECT_TRUE(other->empty());
  EXPECT_FALSE(other.Holds(kTail));

  SecureString copy = target;
  copy = target;  // assigning an equal text keeps it
  EXPECT_EQ(copy, target);
}

TEST(SecureString, TakingAPlainStringWipesAndEmptiesIt) {
  for (const std::string& plain : {std::string(kShort), std::string(200, 'p')}) {
    std::string source = plain;
    const SecureString secure(std::move(source));
    EXPECT_EQ(secure, plain);
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the documented state
  }
}

}  // namespace
}  // namespace kx
