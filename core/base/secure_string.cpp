#include "core/base/secure_string.h"

#include <algorithm>

namespace kx {

namespace {

// Zeroes a std::string's current buffer up to its capacity and empties it. Resizing to the
// capacity never moves the buffer; it makes every character up to there writable.
template <class String>
void WipeWholeBuffer(String& text) noexcept {
  text.resize(text.capacity());
  SecureZero(text.data(), text.size());
  text.clear();
}

}  // namespace

void SecureString::WipeBuffer(Storage& text) noexcept { WipeWholeBuffer(text); }

SecureString::SecureString(std::string&& text) {
  assign(text);
  WipeWholeBuffer(text);
}

SecureString::SecureString(SecureString&& other) noexcept : text_(std::move(other.text_)) {
  // A short text was copied out of other's inline buffer, which still holds it.
  WipeBuffer(other.text_);
}

SecureString& SecureString::operator=(const SecureString& other) {
  if (this != &other) assign(other.view());
  return *this;
}

SecureString& SecureString::operator=(SecureString&& other) noexcept {
  if (this != &other) {
    WipeBuffer(text_);
    text_ = std::move(other.text_);
    WipeBuffer(other.text_);
  }
  return *this;
}

SecureString::~SecureString() { WipeBuffer(text_); }

void SecureString::clear() noexcept { WipeBuffer(text_); }

SecureString& SecureString::assign(std::string_view text) {
  if (text.size() > text_.capacity()) {
    Storage bigger;
    bigger.reserve(text.size());
    bigger.assign(text.data(), text.size());
    WipeBuffer(text_);
    text_ = std::move(bigger);
  } else {
    text_.assign(text.data(), text.size());
  }
  return *this;
}

SecureString& SecureString::append(std::string_view text) {
  const std::size_t needed = text_.size() + text.size();
  if (needed > text_.capacity()) {
    Storage bigger;
    bigger.reserve(std::max(needed, 2 * text_.capacity()));
    bigger.append(text_.data(), text_.size());
    bigger.append(text.data(), text.size());  // text may point into text_, which is still intact
    WipeBuffer(text_);
    text_ = std::move(bigger);
  } else {
    text_.append(text.data(), text.size());
  }
  return *this;
}

void SecureString::reserve(std::size_t capacity) {
  if (capacity <= text_.capacity()) return;
  Storage bigger;
  bigger.reserve(capacity);
  bigger.assign(text_.data(), text_.size());
  WipeBuffer(text_);
  text_ = std::move(bigger);
}

}  // namespace kx
