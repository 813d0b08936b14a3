#pragma once
// SecureString: a plaintext password (or another text secret) that wipes every buffer it ever
// held before the buffer is released.
//
// The text lives in a std::basic_string whose allocator (WipingAllocator) zeroes heap blocks on
// their way back. What the allocator cannot reach is the string's own short-text buffer inside
// the object: a short password sits there, and it stays there after the string has grown onto
// the heap or has been moved from. SecureString therefore (1) grows only through Reserve, which
// zeroes the old buffer while it is still the current one, (2) zeroes a moved-from source and
// (3) zeroes its current buffer, up to the capacity, when it is destroyed. Every operation that
// can change the buffer goes through one of these, so the class offers only a small,
// string-like surface; reading goes through std::string_view.
//
// Conversions from std::string and std::string_view are explicit, so that a copy of a password
// into a secure one shows in the code; a string rvalue is wiped after it was copied. String
// literals convert implicitly (they are not secrets in memory).

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/wipe.h"

namespace kx {

class SecureString {
public:
  using Storage = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
  using size_type = std::size_t;
  using value_type = char;
  using iterator = const char*;
  using const_iterator = const char*;

  SecureString() noexcept = default;
  SecureString(const char* text) { assign(std::string_view(text)); }  // NOLINT: literals
  explicit SecureString(std::string_view text) { assign(text); }
  // Copies the text, then wipes the source's buffer and empties it.
  explicit SecureString(std::string&& text);
  SecureString(const SecureString& other) { assign(other.view()); }
  SecureString(SecureString&& other) noexcept;
  SecureString& operator=(const SecureString& other);
  SecureString& operator=(SecureString&& other) noexcept;
  ~SecureString();

  std::string_view view() const noexcept { return {text_.data(), text_.size()}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reading is free
  const char* data() const noexcept { return text_.data(); }
  const char* c_str() const noexcept { return text_.c_str(); }
  std::size_t size() const noexcept { return text_.size(); }
  std::size_t length() const noexcept { return text_.size(); }
  std::size_t capacity() const noexcept { return text_.capacity(); }
  bool empty() const noexcept { return text_.empty(); }
  const char* begin() const noexcept { return text_.data(); }
  const char* end() const noexcept { return text_.data() + text_.size(); }
  char operator[](std::size_t i) const noexcept { return text_[i]; }

  // Zeroes the characters in place (the whole buffer) and empties the string; the buffer stays.
  void clear() noexcept;
  SecureString& assign(std::string_view text);
  SecureString& append(std::string_view text);
  SecureString& operator+=(std::string_view text) { return append(text); }
  SecureString& operator+=(char c) { return append(std::string_view(&c, 1)); }
  void push_back(char c) { append(std::string_view(&c, 1)); }
  // Room for at least capacity characters, moving to a larger buffer only through here.
  void reserve(std::size_t capacity);

  friend bool operator==(const SecureString& a, const SecureString& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SecureString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SecureString& a, const char* b) noexcept { return a.view() == std::string_view(b); }

private:
  // Zeroes the current buffer of text up to its capacity.
  static void WipeBuffer(Storage& text) noexcept;

  Storage text_;
};

}  // namespace kx
