#pragma once
// The system's ANSI code page. Key derivation hashes a password's bytes in this code page, so
// the mapping is part of the file formats: characters the code page cannot hold become '?'.
// Only windows-1252 is built in; the setting exists so that a deployment states it.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/secure_string.h"

namespace kx {

constexpr unsigned kDefaultAnsiCodePage = 1252;

unsigned AnsiCodePage();
// Raises kx::Exception for a code page that has no table here.
void SetAnsiCodePage(unsigned code_page);

// UTF-8 to ANSI bytes: one byte per code point, '?' for what the code page lacks and for
// malformed UTF-8.
std::string Utf8ToAnsi(std::string_view utf8);
// The same into a string that wipes itself, for passwords (replaces its content).
void Utf8ToAnsi(std::string_view utf8, SecureString& ansi);
// ANSI bytes to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);
// Decodes one code point at pos and advances pos; returns U+FFFD for malformed input.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
// The class library's UTF-8 decoding of bytes from a file or a peer: well-formed text as it is,
// each malformed sequence as U+FFFD, so that such text never carries invalid UTF-8 on into the
// JSON and XML writers.
std::string DecodeUtf8Text(std::string_view bytes);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

}  // namespace kx
