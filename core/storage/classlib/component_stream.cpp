/*
 * Saves the published and defined properties of a TPersistent as a binary component stream and
 * reads such a stream back into an existing object. Each direction has a short-lived worker,
 * ComponentWriter or ComponentReader, with its own buffer, and both are driven by the class info
 * of the objects. A property is a length-prefixed name, dotted for held objects, then a kind byte
 * and the value; a vaNull byte ends a property list. The reader accepts more kinds than the writer
 * produces, and its errors carry a stream offset. Floats travel in the 80-bit form that the last
 * two functions convert.
 */
#include "core/storage/classlib/component_stream.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

#include "core/base/byte_order.h"
#include "core/base/code_page.h"
#include "core/base/stream.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/classlib/property_descriptors.h"

namespace kx {

namespace {

// Objects held by objects (sub-objects, collection items) deeper than this are refused, so a
// crafted stream cannot exhaust the stack through self-nesting classes.
constexpr int kMaxDepth = 64;
// Buffer size of both the writer and the reader; longer pieces of data are still handled, see
// WriteBytes and ReadBytes.
constexpr std::size_t kBufferSize = 8192;

bool IsStringKind(TTypeKind kind) {
  return kind == TTypeKind::tkString || kind == TTypeKind::tkLString || kind == TTypeKind::tkWString ||
         kind == TTypeKind::tkUString;
}

// An unsigned 32-bit type travels as the signed integer with the same bits.
bool IsUnsigned32(const TOrdinalType* type) {
  // 4294967295 is written as -1, which takes a single value byte; ReadOrdinalOf adds 2^32 back for
  // the same types.
  return type != nullptr && type->min == 0 && type->max == std::numeric_limits<std::uint32_t>::max();
}

// ---- text forms ----------------------------------------------------------------------------

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// UTF-16 code units of a UTF-8 text (malformed sequences count as one U+FFFD).
std::size_t Utf16Length(std::string_view utf8) {
  // DecodeUtf8 moves pos forward itself, so the loop has no step of its own. The count must agree
  // with what AppendUtf16LE produces, because WriteText stores it as the length.
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    units += DecodeUtf8(utf8, pos) > 0xFFFF ? 2 : 1;
  }
  return units;
}

void AppendUtf16LE(std::string& out, std::string_view utf8) {
  auto unit = [&out](std::uint32_t u) { AppendLE16(out, static_cast<std::uint16_t>(u)); };
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = DecodeUtf8(utf8, pos);
    if (cp > 0xFFFF) {
      // Code points above 0xFFFF become a surrogate pair. U+1F600 leaves 0xF600 here, whose upper
      // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(cp);
    }
  }
}

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16LEToUtf8(std::span<const Byte> bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  // Counts whole units; an odd last byte would be ignored.
  const std::size_t count = bytes.size() / 2;
  auto unit = [&bytes](std::size_t i) { return static_cast<char32_t>(LoadLE16(bytes.data() + 2 * i)); };
  for (std::size_t i = 0; i < count; ++i) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // Reverses the split in AppendUtf16LE: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200,
      // which is U+1F600. The extra step of i then skips the low half.
      u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

// ---- writer --------------------------------------------------------------------------------

class ComponentWriter {
public:
  explicit ComponentWriter(Stream& stream) : stream_(stream) {}
  // Property values pass through the buffer, so it is wiped. Nothing is flushed here: WriteRoot
  // does that at its end, and after an exception the bytes still buffered are dropped.
  ~ComponentWriter() { SecureZero(buffer_.data(), buffer_.size()); }
  ComponentWriter(const ComponentWriter&) = delete;
  ComponentWriter& operator=(const ComponentWriter&) = delete;

  // Order of the parts: signature, class name, component name, properties, two end marks. A root
  // that is not a TComponent gets an empty name, since the reader expects the field in any case.
  void WriteRoot(const TPersistent& root) {
    WriteBytes(kComponentStreamSignature.data(), kComponentStreamSignature.size());
    WriteShortText(root.ClassName());
    const auto* component = dynamic_cast<const TComponent*>(&root);
    WriteShortText(component != nullptr ? std::string_view(component->Name) : std::string_view());
    WriteProperties(root, {}, 0);
    WriteKind(TValueType::vaNull);  // end of the properties
    WriteKind(TValueType::vaNull);  // end of the (empty) child list
    // The tail of the stream is still in the buffer until this call.
    Flush();
  }

private:
  void Flush() {
    if (used_ > 0) stream_.WriteBuffer(buffer_.data(), used_);
    used_ = 0;
  }
  void WriteBytes(const void* data, std::size_t count) {
    // An empty text may come without storage (a default string_view).
    if (count == 0) return;
    // Compared against the free space, which cannot wrap because used_ stays within the buffer
    // size. With 8190 bytes used, 10 more do not fit the 2 that are free, so the buffer is emptied
    // and the 10 start at its front.
    if (count > buffer_.size() - used_) {
      Flush();
      // Data larger than the whole buffer goes straight to the stream. The flush above must come
      // first to keep the bytes in order.
      if (count > buffer_.size()) {
        stream_.WriteBuffer(data, count);
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, data, count);
    used_ += count;
  }
  void WriteByte(std::uint8_t b) {
    if (used_ == buffer_.size()) Flush();
    buffer_[used_++] = b;
  }
  void WriteKind(TValueType kind) { WriteByte(static_cast<std::uint8_t>(kind)); }
  template <class T>
  void WriteLE(T value) {
    Byte bytes[sizeof(T)];
    StoreLE(bytes, value);
    WriteBytes(bytes, sizeof(T));
  }
  void WriteLength(std::size_t length) {
    // The length field has 32 bits; a longer value is refused instead of being cut to its low
    // bits.
    if (length > std::numeric_limits<std::uint32_t>::max()) throw EWriteError("Value too long for a component stream");
    WriteLE(static_cast<std::uint32_t>(length));
  }

  void WriteShortText(std::string_view text) {
    // The length is a single byte, so 255 is the limit. The message quotes at most 64 bytes of the
    // name.
    if (text.size() > 255) throw EWriteError("Name too long for a component stream: " + std::string(text.substr(0, 64)));
    WriteByte(static_cast<std::uint8_t>(text.size()));
    WriteBytes(text.data(), text.size());
  }

  // The smallest of the 8, 16 and 32-bit kinds that holds the value, else 64 bits.
  void WriteInteger(std::int64_t value) {
    // 200 is past 127 and takes vaInt16, 3 bytes with the kind; 40000 takes vaInt32, 5 bytes.
    if (value >= -128 && value <= 127) {
      WriteKind(TValueType::vaInt8);
      WriteLE(static_cast<std::int8_t>(value));
    } else if (value >= -32768 && value <= 32767) {
      WriteKind(TValueType::vaInt16);
      WriteLE(static_cast<std::int16_t>(value));
    } else if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
      WriteKind(TValueType::vaInt32);
      WriteLE(static_cast<std::int32_t>(value));
    } else {
      WriteKind(TValueType::vaInt64);
      WriteLE(value);
    }
  }

  // UTF-8 when that is the shorter non-ASCII form, the byte kinds for non-empty ASCII, UTF-16
  // otherwise (the empty text included).
  void WriteText(std::string_view text) {
    const bool ascii = IsAscii(text);
    const std::size_t units = ascii ? text.size() : Utf16Length(text);
    // Compares UTF-8 bytes with UTF-16 bytes. A lone "é" has 2 against 2 and goes out as UTF-16,
    // "aé" has 3 against 4 and stays UTF-8. Non-empty ASCII passes, the empty text does not.
    if (text.size() < 2 * units) {
      if (!ascii) {
        WriteKind(TValueType::vaUTF8String);
        WriteLength(text.size());
      } else if (text.size() < 256) {
        WriteKind(TValueType::vaString);
        WriteByte(static_cast<std::uint8_t>(text.size()));
      } else {
        WriteKind(TValueType::vaLString);
        WriteLength(text.size());
      }
      WriteBytes(text.data(), text.size());
      return;
    }
    WriteKind(TValueType::vaWString);
    // Counts 16-bit units, not bytes; the reader doubles it through ReadLength(2).
    WriteLength(units);
    std::string utf16;
    // Reserving the full size keeps the string from growing by reallocation, which would leave
    // copies that the wipe below does not reach.
    utf16.reserve(units * 2);
    AppendUtf16LE(utf16, text);
    WriteBytes(utf16.data(), utf16.size());
    SecureZero(utf16.data(), utf16.size());
  }

  void WriteFloat(double value) {
    // Floats go out in the 10-byte form whatever their value, even whole numbers.
    WriteKind(TValueType::vaExtended);
    const auto bytes = DoubleToExtended(value);
    WriteBytes(bytes.data(), bytes.size());
  }

  void WriteVariant(const TVariantValue& value) {
    if (std::holds_alternative<TVarNull>(value)) {
      WriteKind(TValueType::vaNull);
    } else if (const auto* b = std::get_if<bool>(&value)) {
      WriteKind(*b ? TValueType::vaTrue : TValueType::vaFalse);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
      WriteInteger(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
      WriteFloat(*d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      WriteText(*s);
    } else {
      // What remains is the empty state; it gets vaNil so that it stays distinct from Null, which
      // is vaNull.
      WriteKind(TValueType::vaNil);
    }
  }

  void WriteOrdinal(const TPropInfo& prop, std::int64_t value) {
    switch (prop.kind) {
      case TTypeKind::tkEnumeration: {
        // Booleans are recognised by the address of the shared descriptor, so a property with a
        // descriptor of its own is written by name even if its names are the same.
        if (prop.ordinal_type == &ordinal_types::Boolean()) {
          WriteKind(value != 0 ? TValueType::vaTrue : TValueType::vaFalse);
          return;
        }
        const std::string name = GetEnumName(*prop.ordinal_type, value);
        // A value without a name is still kept, as a plain integer; the reader accepts either
        // form.
        if (name.empty()) {
          WriteInteger(value);
        } else {
          WriteKind(TValueType::vaIdent);
          WriteShortText(name);
        }
        return;
      }
      case TTypeKind::tkSet:
        WriteKind(TValueType::vaSet);
        // Bit i stands for names[i]: the value 5 writes the first and the third name. The limit of
        // 64 keeps the shift below the width of the integer.
        for (std::size_t i = 0; i < 64 && i < prop.ordinal_type->names.size(); ++i) {
          if ((static_cast<std::uint64_t>(value) >> i) & 1U) WriteShortText(prop.ordinal_type->names[i]);
        }
        // An empty short text ends the set, and the reader stops at it.
        WriteByte(0);
        return;
      case TTypeKind::tkChar:
      case TTypeKind::tkWChar: {
        std::string text;
        // A character travels as a text of one code point, so WriteText chooses its kind.
        AppendUtf8(text, static_cast<char32_t>(value));
        WriteText(text);
        return;
      }
      default:
        if (IsUnsigned32(prop.ordinal_type)) value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        WriteInteger(value);
    }
  }

  void WriteSimpleValue(const TPersistent& instance, const TPropInfo& prop) {
    switch (prop.kind) {
      case TTypeKind::tkInt64: WriteInteger(prop.get_int64(instance)); return;
      case TTypeKind::tkFloat: WriteFloat(prop.get_float(instance)); return;
      case TTypeKind::tkVariant: WriteVariant(prop.get_variant(instance)); return;
      default:
        if (IsStringKind(prop.kind)) {
          // This local copy of the value is wiped after writing, because strings may hold secrets.
          std::string text = prop.get_string(instance);
          WriteText(text);
          SecureZero(text.data(), text.size());
        } else {
          WriteOrdinal(prop, prop.get_ordinal(instance));
        }
    }
  }

  void WritePropName(const std::string& prefix, std::string_view name) {
    if (prefix.empty()) {
      WriteShortText(name);
    } else {
      // The prefix already ends in a dot, so "Font." and "Size" give "Font.Size". The 255-byte
      // limit of WriteShortText applies to the joined path.
      std::string path = prefix;
      path += name;
      WriteShortText(path);
    }
  }

  // Each item is a vaList mark, its properties and a vaNull; one more vaNull ends the collection.
  // An empty collection is therefore vaCollection followed directly by vaNull.
  void WriteCollection(const TCollection& items, int depth) {
    WriteKind(TValueType::vaCollection);
    for (std::size_t i = 0; i < items.Count(); ++i) {
      WriteKind(TValueType::vaList);
      // The prefix starts empty again, since names inside an item are relative to that item.
      WriteProperties(items.Items(i), {}, depth + 1);
      WriteKind(TValueType::vaNull);
    }
    WriteKind(TValueType::vaNull);
  }

  void WriteObjectProperty(const std::string& prefix, const TPropInfo& prop, const TPersistent& object, int depth) {
    if (const auto* lines = dynamic_cast<const TStrings*>(&object)) {
      // An empty list leaves no trace in the stream, so reading does not touch the target's lines.
      if (lines->Count() == 0) return;
      WritePropName(prefix, prop.name + ".Strings");
      WriteKind(TValueType::vaList);
      for (const auto& line : lines->Lines) WriteText(line);
      WriteKind(TValueType::vaNull);
    } else if (const auto* items = dynamic_cast<const TCollection*>(&object)) {
      WritePropName(prefix, prop.name);
      WriteCollection(*items, depth);
    } else {
      // Other held objects get no header or end mark: their properties join the owner's list under
      // dotted names, which ReadProperty resolves.
      WriteProperties(object, prefix + prop.name + ".", depth + 1);
    }
  }

  void WriteDefined(const TPersistent& instance, const std::string& prefix, const TDefinedProperty& defined) {
    // A property without a has_data test counts as having data.
    if (defined.has_data && !defined.has_data(instance)) return;
    if (defined.kind == TDefinedProperty::TKind::Binary) {
      // Tested before the name is written, as a name without a value would put the reader out of
      // step.
      if (!defined.get_bytes) return;
      const SecureBytes bytes = defined.get_bytes(instance);
      WritePropName(prefix, defined.name);
      WriteKind(TValueType::vaBinary);
      WriteLength(bytes.size());
      WriteBytes(bytes.data(), bytes.size());
    } else {
      if (!defined.get_text) return;
      std::string text = defined.get_text(instance);
      WritePropName(prefix, defined.name);
      WriteText(text);
      SecureZero(text.data(), text.size());
    }
  }

  void WriteProperties(const TPersistent& instance, const std::string& prefix, int depth) {
    // Depth grows with held objects and with collection items alike, so the limit also stops
    // objects that hold each other in a cycle.
    if (depth > kMaxDepth) throw EWriteError("Objects nested too deep for a component stream");
    const TClassInfo& info = instance.ClassInfo();
    for (const TPropInfo* prop : info.Properties()) {
      switch (prop->kind) {
        case TTypeKind::tkUnknown:
        case TTypeKind::tkMethod:
        case TTypeKind::tkInterface:
        case TTypeKind::tkArray:
        case TTypeKind::tkRecord:
        // These kinds have no form in the stream; continue moves the outer loop to the next
        // property.
        case TTypeKind::tkDynArray: continue;
        default: break;
      }
      if (!IsStoredProp(instance, *prop)) continue;
      if (prop->kind == TTypeKind::tkClass) {
        // A null object is left out altogether, so vaNil is not written for it.
        if (const TPersistent* object = GetObjectProp(instance, *prop)) {
          WriteObjectProperty(prefix, *prop, *object, depth);
        }
        continue;
      }
      // Applied to plain values but not to held objects, which decide property by property in the
      // nested call.
      if (IsSkippedProperty(instance, *prop)) continue;
      WritePropName(prefix, prop->name);
      WriteSimpleValue(instance, *prop);
    }
    // Defined properties follow the published ones and share the prefix, so those of a held object
    // get dotted names too.
    for (const TDefinedProperty* defined : info.DefinedProperties()) WriteDefined(instance, prefix, *defined);
  }

  Stream& stream_;
  std::array<Byte, kBufferSize> buffer_{};
  // Number of bytes waiting in buffer_, from 0 to its size.
  std::size_t used_ = 0;
};

// ---- reader --------------------------------------------------------------------------------

class ComponentReader {
public:
  // Starts at the stream's current position, so the component stream may lie inside a larger one.
  // The size is taken once, for the length checks.
  explicit ComponentReader(Stream& stream)
      : stream_(stream), base_(stream.Position()), size_(stream.Size()) {}
  ~ComponentReader() { SecureZero(buffer_.data(), buffer_.size()); }
  ComponentReader(const ComponentReader&) = delete;
  ComponentReader& operator=(const ComponentReader&) = delete;

  // Values are set on root as they are read, so an exception leaves root partly changed and Loaded
  // uncalled.
  void ReadRoot(TPersistent& root) {
    char signature[4];
    ReadBytes(signature, sizeof signature);
    if (std::memcmp(signature, kComponentStreamSignature.data(), sizeof signature) != 0) {
      throw EComponentStreamError("Invalid stream format", base_);
    }
    ReadPrefix();
    ReadShortText();  // the class name: the stream is read into an existing object
    std::string name = ReadShortText();
    // The name is read in any case to keep the position right; a root that is not a TComponent has
    // no use for it.
    if (auto* component = dynamic_cast<TComponent*>(&root)) component->Name = std::move(name);
    std::size_t cursor = 0;
    while (!EndOfList()) ReadProperty(root, 0, cursor);
    ReadEnd();
    // Right after the properties comes the child list, which has to be empty.
    if (!EndOfList()) throw EComponentStreamError("Child components are not supported", Offset());
    ReadEnd();
    // Leave the stream just past what was read, not past what was buffered.
    stream_.SetPosition(Offset());
    // Called last, when the properties are set and the stream position is final.
    if (auto* component = dynamic_cast<TComponent*>(&root)) component->Loaded();
  }

private:
  // ---- bytes

  std::uint64_t Offset() const { return base_ + pos_; }
  std::uint64_t RemainingBytes() const {
    const std::uint64_t at = Offset();
    // The test keeps the unsigned subtraction from wrapping if the position lies beyond the
    // recorded size.
    return at < size_ ? size_ - at : 0;
  }

  [[noreturn]] void Truncated(std::uint64_t offset) const {
    throw EComponentStreamError("Unexpected end of the component stream", offset);
  }

  // Refills the buffer; false at the end of the stream.
  bool Fill() {
    // Moves the window forward over the consumed bytes and keeps the unread ones at the front.
    // Both callers arrive with pos_ equal to len_, so nothing is left to move then and a full
    // buffer becomes free.
    base_ += pos_;
    std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    // The buffered bytes sit between base_ and base_ + len_ in the stream.
    stream_.SetPosition(base_ + len_);
    const std::size_t got = stream_.Read(buffer_.data() + len_, buffer_.size() - len_);
    len_ += got;
    return got > 0;
  }

  void ReadBytes(void* out, std::size_t count) {
    // Remembered so that a truncated value is reported where it starts, not where the bytes ran
    // out.
    const std::uint64_t start = Offset();
    auto* dest = static_cast<Byte*>(out);
    while (count > 0) {
      if (pos_ == len_ && !Fill()) Truncated(start);
      // Takes what the buffer holds and loops, so a value may straddle refills or be larger than
      // the buffer.
      const std::size_t n = std::min(count, len_ - pos_);
      std::memcpy(dest, buffer_.data() + pos_, n);
      pos_ += n;
      dest += n;
      count -= n;
    }
  }

  // Looks at the next byte without consuming it, which lets EndOfList and ReadPrefix decide what
  // follows.
  std::uint8_t PeekByte() {
    if (pos_ == len_ && !Fill()) Truncated(Offset());
    return buffer_[pos_];
  }
  std::uint8_t ReadByte() {
    const std::uint8_t b = PeekByte();
    ++pos_;
    return b;
  }

  template <class T>
  T ReadLE() {
    Byte bytes[sizeof(T)];
    ReadBytes(bytes, sizeof(T));
    return LoadLE<T>(bytes);
  }

  // A 4-byte length of units of unit_size bytes, checked against what the stream still holds
  // before anything is allocated for it.
  std::size_t ReadLength(std::size_t unit_size) {
    const std::uint64_t at = Offset();
    const std::uint64_t length = ReadLE<std::uint32_t>();
    // Both factors are 64-bit here or widened to it, so even the largest length, 4294967295 units
    // of 2 bytes, does not overflow the product.
    if (length * unit_size > RemainingBytes()) Truncated(at);
    return static_cast<std::size_t>(length);
  }

  std::string ReadShortText() {
    const std::size_t length = ReadByte();
    // At most 255 bytes, so this length needs no check against the stream before allocating.
    std::string text(length, '\0');
    ReadBytes(text.data(), length);
    return text;
  }
  // A short text into a buffer of the largest short text's size.
  std::string_view ReadShortText(std::array<char, 255>& buffer) {
    // One length byte cannot exceed 255, so the buffer is large enough. The view points into it
    // and is valid only while the caller keeps the buffer unchanged.
    const std::size_t length = ReadByte();
    ReadBytes(buffer.data(), length);
    return std::string_view(buffer.data(), length);
  }

  // ---- structure

  TValueType NextValue() { return static_cast<TValueType>(PeekByte()); }
  // Peeks without consuming. In a property list the byte is the length of the next name, in other
  // lists it is a kind.
  bool EndOfList() { return NextValue() == TValueType::vaNull; }
  // Consumes the mark without looking at it; the callers have just seen EndOfList return true.
  void ReadEnd() { ReadByte(); }

  // Streams of older writers may put filer flags (and a child position) before the class name.
  void ReadPrefix() {
    const std::uint8_t b = PeekByte();
    // A byte of 0xF0 or more holds flags. A lower one is the length of the class name and stays
    // unread.
    if ((b & 0xF0) != 0xF0) return;
    ReadByte();
    constexpr std::uint8_t kChildPos = 0x02;
    if ((b & kChildPos) != 0) {
      const std::uint64_t at = Offset();
      // The child position is read to get past it and then dropped; another kind means a damaged
      // header.
      if (!ReadIntegerOf(static_cast<TValueType>(ReadByte()))) {
        throw EComponentStreamError("Invalid stream format", at);
      }
    }
  }

  [[noreturn]] void Unknown(std::string_view path, std::uint64_t offset) const {
    throw EComponentStreamError("Property " + std::string(path) + " does not exist", offset);
  }

  [[noreturn]] void InvalidValue(std::uint64_t offset, std::string_view name) const {
    throw EComponentStreamError("Invalid property value of " + std::string(name), offset);
  }

  // ---- values

  // The value of an integer kind; nullopt for another kind.
  std::optional<std::int64_t> ReadIntegerOf(TValueType kind) {
    switch (kind) {
      case TValueType::vaInt8: return ReadLE<std::int8_t>();
      case TValueType::vaInt16: return ReadLE<std::int16_t>();
      case TValueType::vaInt32: return ReadLE<std::int32_t>();
      case TValueType::vaInt64: return ReadLE<std::int64_t>();
      // No payload byte is consumed for a foreign kind, so callers can offer the same kind to
      // another reader next.
      default: return std::nullopt;
    }
  }

  std::optional<double> ReadFloatOf(TValueType kind) {
    switch (kind) {
      case TValueType::vaExtended: {
        std::array<Byte, 10> bytes;
        ReadBytes(bytes.data(), bytes.size());
        return ExtendedToDouble(bytes);
      }
      case TValueType::vaSingle: return static_cast<double>(std::bit_cast<float>(ReadLE<std::uint32_t>()));
      // Currency is an integer count of ten-thousandths: 12345 gives 1.2345.
      case TValueType::vaCurrency: return static_cast<double>(ReadLE<std::int64_t>()) / 10000.0;
      case TValueType::vaDate:
      case TValueType::vaDouble: return std::bit_cast<double>(ReadLE<std::uint64_t>());
      default: {
        // Integer kinds are accepted for floats as well and converted.
        const auto integer = ReadIntegerOf(kind);
        if (!integer) return std::nullopt;
        return static_cast<double>(*integer);
      }
    }
  }

  // Texts of the byte kinds come from older writers in the ANSI code page when they are not
  // ASCII.
  std::optional<std::string> ReadTextOf(TValueType kind) {
    switch (kind) {
      case TValueType::vaString:
      case TValueType::vaLString: {
        const std::size_t length = kind == TValueType::vaString ? ReadByte() : ReadLength(1);
        std::string bytes(length, '\0');
        ReadBytes(bytes.data(), length);
        // ASCII bytes mean the same in either encoding, so they are returned without conversion.
        if (IsAscii(bytes)) return bytes;
        std::string text = AnsiToUtf8(bytes);
        SecureZero(bytes.data(), bytes.size());
        return text;
      }
      case TValueType::vaUTF8String: {
        std::string bytes(ReadLength(1), '\0');
        ReadBytes(bytes.data(), bytes.size());
        // Valid text is returned as it is; the original bytes of the converted form are wiped
        // below.
        if (IsValidUtf8(bytes)) return bytes;
        // Damaged text is read with U+FFFD in place of each invalid sequence.
        std::string text = DecodeUtf8Text(bytes);
        SecureZero(bytes.data(), bytes.size());
        return text;
      }
      case TValueType::vaWString: {
        // The length counts 16-bit units, the buffer bytes. ReadLength has checked the doubled
        // size already.
        SecureBytes units(ReadLength(2) * 2);
        ReadBytes(units.data(), units.size());
        return Utf16LEToUtf8(units);
      }
      default: return std::nullopt;
    }
  }

  // False for a kind that a Variant cannot hold.
  bool ReadVariantOf(TValueType kind, TVariantValue& out) {
    switch (kind) {
      case TValueType::vaNil: out.emplace<std::monostate>(); return true;
      case TValueType::vaNull: out.emplace<TVarNull>(); return true;
      case TValueType::vaFalse: out.emplace<bool>(false); return true;
      case TValueType::vaTrue: out.emplace<bool>(true); return true;
      default: break;
    }
    // Integers must be tried before floats, because ReadFloatOf accepts integer kinds too and
    // would turn 3 into 3.0. Trying is harmless: a reader that does not know the kind consumes
    // nothing.
    if (auto integer = ReadIntegerOf(kind)) {
      out.emplace<std::int64_t>(*integer);
    } else if (auto text = ReadTextOf(kind)) {
      out.emplace<std::string>(std::move(*text));
    } else if (auto number = ReadFloatOf(kind)) {
      out.emplace<double>(*number);
    } else {
      return false;
    }
    return true;
  }

  // Turns a value into the property's ordinal and checks it against the type's range. The caller
  // has made sure that ordinal_type is set; at is the offset used in errors.
  std::int64_t ReadOrdinalOf(TValueType kind, const TPropInfo& prop, std::uint64_t at) {
    const TOrdinalType& type = *prop.ordinal_type;
    std::optional<std::int64_t> value;
    switch (prop.kind) {
      case TTypeKind::tkEnumeration:
        if (kind == TValueType::vaFalse || kind == TValueType::vaTrue) {
          // The Boolean kinds are looked up by name, so they fit only an enumeration that has
          // those names.
          value = GetEnumValue(type, kind == TValueType::vaTrue ? "True" : "False");
        } else if (kind == TValueType::vaIdent) {
          value = GetEnumValue(type, ReadShortText());
        } else {
          value = ReadIntegerOf(kind);
        }
        break;
      case TTypeKind::tkSet: {
        // Leaving the switch without a value leads to the InvalidValue call at the end.
        if (kind != TValueType::vaSet) break;
        std::uint64_t bits = 0;
        for (std::string name = ReadShortText(); !name.empty(); name = ReadShortText()) {
          const auto element = GetEnumValue(type, name);
          // Also bounds the shift below, which would be undefined for 64 or more.
          if (element < 0 || element >= 64) InvalidValue(at, prop.name);
          bits |= std::uint64_t{1} << element;
        }
        // Returned directly: the range check at the end is meant for single ordinals, not for a
        // bit mask.
        return static_cast<std::int64_t>(bits);
      }
      case TTypeKind::tkChar:
      case TTypeKind::tkWChar: {
        if (auto text = ReadTextOf(kind)) {
          std::size_t pos = 0;
          const char32_t c = DecodeUtf8(*text, pos);
          // The text must be one character that fits 16 bits. "ab" stops with pos at 1 of 2, so no
          // value is set and the property is refused.
          if (pos == text->size() && c <= 0xFFFF) value = c;
        } else {
          value = ReadIntegerOf(kind);
        }
        break;
      }
      default:
        value = ReadIntegerOf(kind);
        // Undoes the signed form of IsUnsigned32 types: -1 becomes 4294967295. Values below the
        // 32-bit range are left alone and fail the range check.
        if (value && IsUnsigned32(&type) && *value < 0 && *value >= std::numeric_limits<std::int32_t>::min()) {
          *value += std::int64_t{1} << 32;
        }
    }
    if (!value || *value < type.min || *value > type.max) InvalidValue(at, prop.name);
    return *value;
  }

  // Runs a setter; a failure inside it is reported at the value's offset.
  template <class F>
  void Apply(std::uint64_t at, const std::string& name, F&& set) {
    // Errors that already carry an offset pass unchanged. Other errors of the Exception family
    // gain the property name and the offset; exceptions outside that family pass through as they
    // are.
    try {
      set();
    } catch (const EComponentStreamError&) {
      throw;
    } catch (const Exception& e) {
      throw EComponentStreamError("Error reading " + name + ": " + e.what(), at);
    }
  }

  void ReadStringList(TStrings& lines, std::string_view name) {
    const std::uint64_t at = Offset();
    if (static_cast<TValueType>(ReadByte()) != TValueType::vaList) InvalidValue(at, name);
    // The lines of the stream replace the present ones. This happens before they are read, so a
    // bad line leaves the list partly filled.
    lines.Clear();
    while (!EndOfList()) {
      // Kept per line, so that an error points at the bad line and not at the start of the list.
      const std::uint64_t line_at = Offset();
      auto text = ReadTextOf(static_cast<TValueType>(ReadByte()));
      if (!text) InvalidValue(line_at, name);
      lines.Add(std::move(*text));
    }
    ReadEnd();
  }

  void ReadCollection(TCollection& items, const std::string& name, int depth) {
    // Items in the stream replace the present ones, but an empty collection in the stream leaves
    // them in place.
    if (!EndOfList()) items.Clear();
    while (!EndOfList()) {
      const std::uint64_t at = Offset();
      const auto kind = static_cast<TValueType>(ReadByte());
      if (kind != TValueType::vaList) {
        // An item may be preceded by its index, which is not needed.
        if (!ReadIntegerOf(kind) || static_cast<TValueType>(ReadByte()) != TValueType::vaList) {
          InvalidValue(at, name);
        }
      }
      TCollectionItem& item = items.Add();
      // Each item starts its own search position, as the cursor belongs to one instance.
      std::size_t cursor = 0;
      while (!EndOfList()) ReadProperty(item, depth + 1, cursor);
      ReadEnd();
    }
    ReadEnd();
  }

  void ReadPropValue(TPersistent& instance, const TPropInfo& prop, int depth) {
    const std::uint64_t at = Offset();
    const auto kind = static_cast<TValueType>(ReadByte());
    if (prop.kind == TTypeKind::tkClass) {
      TPersistent* object = GetObjectProp(instance, prop);
      // vaNil carries no payload, so the property is simply passed over and the held object stays
      // as it is.
      if (kind == TValueType::vaNil) return;
      auto* items = dynamic_cast<TCollection*>(object);
      // The cast gives null for a null object too, so this one test covers a missing object and
      // one that is no collection.
      if (kind != TValueType::vaCollection || items == nullptr) InvalidValue(at, prop.name);
      ReadCollection(*items, prop.name, depth);
      return;
    }
    // Checked after the object branch, because a held collection is filled in place and needs no
    // setter.
    if (prop.IsReadOnly()) throw EComponentStreamError("Property " + prop.name + " is read-only", at);
    switch (prop.kind) {
      case TTypeKind::tkInt64: {
        const auto value = ReadIntegerOf(kind);
        if (!value) InvalidValue(at, prop.name);
        Apply(at, prop.name, [&] { prop.set_int64(instance, *value); });
        return;
      }
      case TTypeKind::tkFloat: {
        const auto value = ReadFloatOf(kind);
        if (!value) InvalidValue(at, prop.name);
        Apply(at, prop.name, [&] { prop.set_float(instance, *value); });
        return;
      }
      case TTypeKind::tkVariant: {
        TVariantValue value;
        if (!ReadVariantOf(kind, value)) InvalidValue(at, prop.name);
        Apply(at, prop.name, [&] { prop.set_variant(instance, std::move(value)); });
        return;
      }
      default: break;
    }
    if (IsStringKind(prop.kind)) {
      auto text = ReadTextOf(kind);
      if (!text) InvalidValue(at, prop.name);
      Apply(at, prop.name, [&] { prop.set_string(instance, std::move(*text)); });
      return;
    }
    // ReadOrdinalOf dereferences the type without a test of its own, so this check has to come
    // first.
    if (prop.ordinal_type == nullptr || !prop.set_ordinal) InvalidValue(at, prop.name);
    const std::int64_t value = ReadOrdinalOf(kind, prop, at);
    Apply(at, prop.name, [&] { prop.set_ordinal(instance, value); });
  }

  void ReadDefined(TPersistent& instance, const TDefinedProperty& defined) {
    const std::uint64_t at = Offset();
    const auto kind = static_cast<TValueType>(ReadByte());
    if (defined.kind == TDefinedProperty::TKind::Binary) {
      // Kind and setter are checked before the length is read, so nothing is allocated for a
      // property that cannot take the bytes.
      if (kind != TValueType::vaBinary || !defined.set_bytes) InvalidValue(at, defined.name);
      SecureBytes bytes(ReadLength(1));
      ReadBytes(bytes.data(), bytes.size());
      Apply(at, defined.name, [&] { defined.set_bytes(instance, bytes); });
      return;
    }
    auto text = ReadTextOf(kind);
    if (!text || !defined.set_text) InvalidValue(at, defined.name);
    Apply(at, defined.name, [&] { defined.set_text(instance, std::move(*text)); });
  }

  // cursor: where the instance's previous property was found; writers keep the declaration
  // order, so the next one is mostly the one after it.
  void ReadProperty(TPersistent& instance, int depth, std::size_t& cursor) {
    // Here the depth grows through collection items; a dotted path is walked in a loop and uses no
    // recursion.
    if (depth > kMaxDepth) throw EComponentStreamError("Objects nested too deep", Offset());
    const std::uint64_t at = Offset();
    // Holds the text behind path and rest, so it has to live until the end of the method. It also
    // saves an allocation per property.
    std::array<char, 255> buffer;
    const std::string_view path = ReadShortText(buffer);
    // Walk the dotted path through the held objects.
    TPersistent* object = &instance;
    std::string_view rest = path;
    // For "Font.Size" the loop looks up "Font" on the instance, moves object to what it holds and
    // leaves "Size" in rest. A part that is unknown, not an object or null is refused.
    for (auto dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
      const TPropInfo* prop = object->ClassInfo().FindProperty(rest.substr(0, dot));
      if (prop == nullptr || prop->kind != TTypeKind::tkClass) Unknown(path, at);
      object = GetObjectProp(*object, *prop);
      if (object == nullptr) Unknown(path, at);
      rest.remove_prefix(dot + 1);
    }
    if (object != &instance) {
      if (auto* lines = dynamic_cast<TStrings*>(object)) {
        // Strings has no descriptor to look up; it is the fixed suffix that WriteObjectProperty
        // adds for line lists.
        if (!SameTextAscii(rest, "Strings")) Unknown(path, at);
        ReadStringList(*lines, path);
        return;
      }
    }
    // The cursor refers to the instance's own class, so a property reached through a path is
    // searched without it.
    const TPropInfo* prop = object == &instance ? object->ClassInfo().FindProperty(rest, cursor)
                                                : object->ClassInfo().FindProperty(rest);
    if (prop != nullptr) {
      ReadPropValue(*object, *prop, depth);
    } else if (const TDefinedProperty* defined = object->ClassInfo().FindDefinedProperty(rest)) {
      ReadDefined(*object, *defined);
    } else {
      Unknown(path, at);
    }
  }

  Stream& stream_;
  std::uint64_t base_;  // stream position of buffer_[0]
  // Stream size at construction, the upper limit for RemainingBytes.
  std::uint64_t size_;
  std::array<Byte, kBufferSize> buffer_{};
  // Next unread byte in buffer_; it does not pass len_, the number of valid bytes.
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace

EComponentStreamError::EComponentStreamError(const std::string& message, std::uint64_t offset)
    : EReadError(message + " at offset " + std::to_string(offset)), reason_(message), offset_(offset) {}

void WriteComponentStream(Stream& stream, const TPersistent& root) {
  ComponentWriter writer(stream);
  writer.WriteRoot(root);
}

void ReadComponentStream(Stream& stream, TPersistent& root) {
  ComponentReader reader(stream);
  reader.ReadRoot(root);
}

// ---- 80-bit extended -----------------------------------------------------------------------

TExtended80 DoubleToExtended(double value) {
  // A double has 1 sign bit, 11 exponent bits and 52 fraction bits with a hidden leading 1. The
  // extended form has 15 exponent bits and a 64-bit mantissa in which the leading 1 is stored.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint16_t sign = (bits >> 63) != 0 ? 0x8000 : 0;
  std::int32_t exponent = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
  std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t mantissa = 0;
  std::uint16_t ext_exponent = 0;
  if (exponent == 0x7FF) {  // infinity or NaN (the quiet bit and payload move up)
    ext_exponent = 0x7FFF;
    mantissa = (std::uint64_t{1} << 63) | (fraction << 11);
  } else if (exponent == 0 && fraction == 0) {
    ext_exponent = 0;
  } else {
    if (exponent == 0) {  // subnormal double: normal in the wider exponent range
      exponent = 1;
      // Shifts the highest set bit up to the hidden-bit place, lowering the exponent by one each
      // time. The loop ends because the fraction is not 0 here. The smallest double, 2^-1074,
      // takes 52 shifts and ends with exponent -51.
      while ((fraction & (std::uint64_t{1} << 52)) == 0) {
        fraction <<= 1;
        --exponent;
      }
      // Drops the leading bit again, since the mantissa line below adds it explicitly.
      fraction &= (std::uint64_t{1} << 52) - 1;
    }
    // Swaps the bias 1023 for 16383. For 1.0 the exponent 1023 becomes 16383 and the mantissa is
    // just its top bit.
    ext_exponent = static_cast<std::uint16_t>(exponent - 1023 + 16383);
    mantissa = (std::uint64_t{1} << 63) | (fraction << 11);
  }
  TExtended80 out{};
  // The mantissa fills the first 8 bytes; sign and exponent share the last 2. Zero keeps its sign
  // this way.
  StoreLE64(out.data(), mantissa);
  StoreLE16(out.data() + 8, static_cast<std::uint16_t>(sign | ext_exponent));
  return out;
}

double ExtendedToDouble(std::span<const Byte, 10> bytes) {
  const std::uint64_t mantissa = LoadLE64(bytes.first<8>());
  const std::uint16_t top = LoadLE16(bytes.last<2>());
  const bool negative = (top & 0x8000) != 0;
  const int exponent = top & 0x7FFF;
  double value;
  if (exponent == 0x7FFF) {
    // The shift drops the stored leading bit; fraction bits left over mean NaN, none mean
    // infinity.
    const bool nan = (mantissa << 1) != 0;
    value = nan ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  } else if (mantissa == 0) {
    value = 0.0;
  } else {
    // The integer conversion rounds the 64 mantissa bits to 53 (to nearest); scaling is exact
    // unless the result falls into the subnormal range.
    value = std::ldexp(static_cast<double>(mantissa), (exponent == 0 ? 1 : exponent) - 16383 - 63);
  }
  // Negating at the end also preserves -0.0 and negative infinity.
  return negative ? -value : value;
}

}  // namespace kx
