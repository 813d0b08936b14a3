/*
 * Converts text between UTF-8 and single-byte windows-1252, and checks or repairs UTF-8. Both
 * directions go through a code point: DecodeUtf8 reads one and UnicodeToCp1252 finds its byte,
 * while Cp1252ToUnicode maps a byte and AppendUtf8 writes the result. DecodeSequence holds the
 * rules of well-formedness for both DecodeUtf8 and IsValidUtf8, so the two agree on what is
 * malformed.
 */
#include "core/base/code_page.h"

#include <array>
#include <atomic>
#include <cstring>

#include "core/base/exceptions.h"

namespace kx {

namespace {

// Relaxed access is enough: the value stands alone and no other data is published through it.
std::atomic<unsigned> g_code_page{kDefaultAnsiCodePage};

// windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as Windows maps them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return byte;
}

// The inverse of Cp1252ToUnicode, or -1 when no byte stands for cp. U+20AC sits at index 0 and
// gives 0x80; U+0080 skips the direct range, is not in the table and gives -1.
int UnicodeToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == cp) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace

unsigned AnsiCodePage() { return g_code_page.load(std::memory_order_relaxed); }

void SetAnsiCodePage(unsigned code_page) {
  // The check comes before the store, so a refused value leaves the setting as it was.
  if (code_page != 1252) throw Exception("Unsupported ANSI code page " + std::to_string(code_page) + ".");
  g_code_page.store(code_page, std::memory_order_relaxed);
}

// The caller must pass a real code point: surrogates and values past U+10FFFF are not checked
// here.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC splits into 0x2, 0x02 and 0x2C, which gives E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Decodes the multi-byte sequence whose lead byte is text[pos]. Returns its length, or 0 when it
// is malformed (bad lead, cut short, overlong, a surrogate or past U+10FFFF).
std::size_t DecodeSequence(std::string_view text, std::size_t pos, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t extra;
  // C0 and C1 could only start overlong forms of ASCII, and F5 upwards only values past U+10FFFF,
  // so neither counts as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
  } else {
    return 0;
  }
  // The difference includes the lead byte, so a sequence needs more than extra bytes here.
  if (text.size() - pos <= extra) return 0;
  for (std::size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // These faults show only in the assembled value: E0 80 80 is overlong, ED A0 80 gives U+D800 and
  // F4 90 80 80 gives 0x110000.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return extra + 1;
}

}  // namespace

// Needs pos < text.size(). It moves pos by at least one byte even on bad input, which is what ends
// the callers' loops.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  char32_t cp = 0;
  const std::size_t length = DecodeSequence(text, pos, cp);
  if (length == 0) {
    // One malformed character: the lead and the continuation bytes it announced, as far as
    // they are there.
    const std::size_t announced = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    // E4 B8 at the end of the text is skipped as one character, but C0 AF takes two calls, because
    // C0 announces nothing.
    ++pos;
    for (std::size_t i = 0; i < announced && pos < text.size() &&
                            (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;
         ++i) {
      ++pos;
    }
    return 0xFFFD;
  }
  pos += length;
  return cp;
}

std::string DecodeUtf8Text(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    const char32_t cp = DecodeUtf8(bytes, pos);
    // U+FFFD marks a failure unless the input itself spells it as EF BF BD; those bytes are copied
    // like other well-formed ones.
    if (cp == 0xFFFD && bytes.substr(start, pos - start) != "\xEF\xBF\xBD") {
      AppendUtf8(text, cp);
    } else {
      text.append(bytes.substr(start, pos - start));
    }
  }
  return text;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // ASCII eight bytes at a time.
    while (bytes.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + pos, 8);
      // A set high bit means a non-ASCII byte somewhere in the word, whatever the byte order;
      // ASCII bytes before it are then passed singly.
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= bytes.size()) break;
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t cp = 0;
    const std::size_t length = DecodeSequence(bytes, pos, cp);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

namespace {

template <class String>
void AppendAnsi(std::string_view utf8, String& out) {
  // Each pass reads at least one byte and appends exactly one, so the output cannot outgrow this.
  // Malformed input arrives as U+FFFD, which has no byte and becomes '?'.
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const int byte = UnicodeToCp1252(DecodeUtf8(utf8, pos));
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  AppendAnsi(utf8, out);
  return out;
}

void Utf8ToAnsi(std::string_view utf8, SecureString& ansi) {
  // AppendAnsi only appends, so old content has to go first.
  ansi.clear();
  AppendAnsi(utf8, ansi);
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 2);
  // Where char is signed, 0xE4 would be negative without the cast and miss its code point.
  for (char c : ansi) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace kx
