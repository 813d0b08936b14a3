#pragma once
// Base64 over streams: the standard alphabet ("+", "/"), "=" padding, no line breaks. The
// decoder is strict, and its strictness is part of the stored formats: every character outside
// the 64-letter alphabet (line breaks and blanks included), "=" in the first two places of a
// group, and a group cut short by the end of the input raise "Invalid Base64 Character".

#include <span>
#include <string>
#include <string_view>

#include "core/base/exceptions.h"
#include "core/base/key_types.h"
#include "core/base/wipe.h"

namespace kx {

class Stream;

// Encodes the bytes from source's position to its end and writes the ASCII text at dest's
// position.
void Base64EncodeStream(Stream& source, Stream& dest);
// Decodes the ASCII text from source's position to its end into dest. A bad character raises
// kx::Exception "Invalid Base64 Character"; the bytes decoded before it stay in dest. A group
// whose third character is "=" gives one byte, one whose fourth is "=" gives two.
void Base64DecodeStream(Stream& source, Stream& dest);

// The same over memory.
std::string Base64Encode(std::span<const Byte> bytes);
SecureBytes Base64Decode(std::string_view text);

}  // namespace kx
